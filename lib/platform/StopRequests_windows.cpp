#include "platform/StopRequests.h"

#include <windows.h>

#include "platform/CloseEvent_windows.h"

namespace platform {

namespace {

// Made at the first use: the service manager's stop may come before StopRequests.
HANDLE stopEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onConsoleEvent(DWORD) {
  SetEvent(stopEvent());
  // Closing the console or logging off ends the process once this returns: the main thread gets
  // a moment to stop the service first.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void requestStop() { SetEvent(stopEvent()); }

StopRequests::StopRequests() {
  stopEvent();
  // A parent may have had Ctrl-C ignored; the service still stops on it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  closeEvent();
}

bool StopRequests::waitFor(std::chrono::milliseconds timeout) {
  // Also `recordbook --close` of another start, when this process's event could be made.
  const HANDLE events[2] = {stopEvent(), closeEvent()};
  const DWORD count = events[1] ? 2 : 1;
  const DWORD woken =
      WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(timeout.count()));
  return woken < WAIT_OBJECT_0 + count;  // WAIT_OBJECT_0 is 0
}

}  // namespace platform
