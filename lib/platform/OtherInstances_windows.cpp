/*
 * Holds both ends of the closing request: closeEvent makes the event this process waits for, and
 * closeOtherInstances opens and sets those of the others. The two meet only through
 * closeEventName, which builds the same name from a process id on either side.
 */
#include "platform/OtherInstances.h"

// windows.h first: tlhelp32.h needs its types.
#include <windows.h>

#include <tlhelp32.h>

#include <vector>

#include "platform/CloseEvent_windows.h"

namespace platform {

namespace {

// The file name of this program's executable ("recordbook.exe").
std::wstring ownFileName() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, length);
  const std::size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

}  // namespace

std::wstring closeEventName(DWORD id) { return L"Local\\recordbook-close-" + std::to_wstring(id); }

namespace {
bool refused = false;
}  // namespace

HANDLE closeEvent() {
  // Made at the first call and kept, so refuseCloseRequests has an effect only when it runs before
  // that call.
  static const HANDLE event =
      refused ? nullptr
              : CreateEventW(nullptr, TRUE, FALSE, closeEventName(GetCurrentProcessId()).c_str());
  return event;
}

void refuseCloseRequests() { refused = true; }

ClosingOutcome closeOtherInstances(std::chrono::milliseconds patience) {
  const std::wstring name = ownFileName();
  const DWORD self = GetCurrentProcessId();
  std::vector<HANDLE> processes;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in.
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot != INVALID_HANDLE_VALUE && Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self || _wcsicmp(entry.szExeFile, name.c_str()) != 0) continue;
    // Another user's process cannot be opened, nor its event.
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    // Kept even when the process has no event to set: it then counts as found, and as left if it
    // does not end by itself in time.
    processes.push_back(process);
    const HANDLE event =
        OpenEventW(EVENT_MODIFY_STATE, FALSE, closeEventName(entry.th32ProcessID).c_str());
    if (event) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
  if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);

  ClosingOutcome outcome;
  outcome.found = processes.size();
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(patience.count());
  for (HANDLE process : processes) {
    const ULONGLONG now = GetTickCount64();
    // All waits share one deadline: of 5000 ms, a first process that takes 3000 leaves 2000 for
    // the next. After the deadline a wait of 0 still notices a process that has ended.
    const DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(process, wait) != WAIT_OBJECT_0) ++outcome.left;
    CloseHandle(process);
  }
  return outcome;
}

}  // namespace platform
