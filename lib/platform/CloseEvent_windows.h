// How `recordbook --close` and the service manager reach a running process on Windows: a named
// event of each process, in the user's session, that the process waits for and the closing start
// sets; and the stop that the manager's control asks for.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The name of the event of process `id`.
std::wstring closeEventName(DWORD id);

// This process's event, made once (manual reset: a request stays until the process ends);
// nullptr when it cannot be made or requests are refused.
HANDLE closeEvent();

// From here on the process makes no event: a service, which only the service manager stops.
void refuseCloseRequests();

// Makes StopRequests::waitFor return true, as Ctrl-C does: the service manager's stop.
void requestStop();

}  // namespace platform
