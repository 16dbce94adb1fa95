#include "platform/StopRequests.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
  SetEvent(stopEvent);
  // Closing the console or logging off ends the process once this returns: the main thread gets
  // a moment to stop the service first.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A parent may have had Ctrl-C ignored; the service still stops on it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool StopRequests::waitFor(std::chrono::milliseconds timeout) {
  return WaitForSingleObject(stopEvent, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

}  // namespace platform
