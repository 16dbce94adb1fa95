// The single-instance marker "RaVirEzurov": a local socket of that name in the user's own runtime
// directory (so another user can neither hold nor answer it). The running instance listens on
// it; a later start connects, which asks the running one to come forward, and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "window/WindowTexts.h"

namespace host {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    raisedOther,  // another instance runs and was asked to come forward: end this one
    claimed,      // this instance holds the marker now
    unclaimed,    // the marker could not be registered (said on standard error); run anyway
  };

  // The marker of the user's runtime directory, or of `directory` when given.
  explicit SingleInstance(QString directory = {});

  // Asks a running instance to come forward, or claims the marker, dropping a stale one (a
  // marker nobody listens on).
  Outcome claimOrRaise();

  const QString& markerPath() const { return path_; }

 Q_SIGNALS:
  // A later start asked this instance to come forward.
  void raiseRequested();

 private:
  QString path_;
  QLocalServer server_;
};

}  // namespace host
