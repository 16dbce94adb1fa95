// The single-instance marker "RaVirEzurov" on Windows: a named mutex of the user's session (so
// another session can neither hold nor answer it) and a window property of that name on the
// running instance's window. A later start finds the mutex, looks up the window that carries the
// property, asks it to come forward, and ends.
#pragma once

#include <windows.h>

namespace host {

// The registered message by which a later start asks the running instance to come forward.
UINT raiseRequestMessage();

class SingleInstance {
 public:
  enum class Outcome {
    raisedOther,  // another instance runs and was asked to come forward: end this one
    claimed,      // this instance holds the marker now
    unclaimed,    // the marker could not be registered (said on standard error); run anyway
  };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Asks a running instance to come forward, or claims the marker and attaches it to `window`.
  Outcome claimOrRaise(HWND window);

 private:
  HANDLE mutex_ = nullptr;
};

// The top-level window other than `self` that carries the marker, or nullptr.
HWND findMarkedWindow(HWND self);

}  // namespace host
