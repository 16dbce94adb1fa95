#include "window/SingleInstance_linux.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <iostream>

namespace host {

namespace {

constexpr int kConnectMillis = 1000;
constexpr int kLockMillis = 5000;

}  // namespace

SingleInstance::SingleInstance(QString directory) {
  if (directory.isEmpty()) {
    directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  }
  path_ = QDir(directory).filePath(QString::fromUtf8(kInstanceMarker));
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      peer->disconnectFromServer();
      peer->deleteLater();
      Q_EMIT raiseRequested();
    }
  });
}

SingleInstance::Outcome SingleInstance::claimOrRaise() {
  // Two starts at the same moment take turns, so only one of them claims the marker. A lock
  // held too long (by a hung start) does not keep this one from running.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.tryLock(kLockMillis);

  QLocalSocket other;
  other.connectToServer(path_);
  if (other.waitForConnected(kConnectMillis)) {
    other.disconnectFromServer();
    return Outcome::raisedOther;
  }
  QLocalServer::removeServer(path_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path_)) {
    std::cerr << "recordbook: cannot register the single-instance marker " << path_.toStdString()
              << ": " << server_.errorString().toStdString() << "\n";
    return Outcome::unclaimed;
  }
  return Outcome::claimed;
}

}  // namespace host
