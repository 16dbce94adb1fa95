#include "window/SingleInstance_windows.h"

#include <iostream>
#include <string>

#include "window/ControlWindow_windows.h"
#include "window/WindowTexts.h"

namespace host {

namespace {

// How long a later start waits for the window of an instance that is still starting.
constexpr DWORD kFindWindowMillis = 5000;
constexpr DWORD kFindPollMillis = 50;

const std::wstring& markerName() {
  static const std::wstring name = wide(kInstanceMarker);
  return name;
}

struct Search {
  HWND self;
  HWND found;
};

BOOL CALLBACK checkWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  if (window != search->self && GetPropW(window, markerName().c_str())) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

UINT raiseRequestMessage() {
  static const UINT message = RegisterWindowMessageW(markerName().c_str());
  return message;
}

HWND findMarkedWindow(HWND self) {
  Search search{self, nullptr};
  EnumWindows(checkWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

SingleInstance::~SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
}

SingleInstance::Outcome SingleInstance::claimOrRaise(HWND window) {
  const std::wstring name = L"Local\\" + markerName();
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex_) {
    std::cerr << "recordbook: cannot register the single-instance marker " << kInstanceMarker
              << " (error " << GetLastError() << ")\n";
    SetPropW(window, markerName().c_str(), window);
    return Outcome::unclaimed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // The other instance may still be building its window: give it a moment.
    for (DWORD waited = 0; waited < kFindWindowMillis; waited += kFindPollMillis) {
      if (HWND other = findMarkedWindow(window)) {
        DWORD otherProcess = 0;
        GetWindowThreadProcessId(other, &otherProcess);
        // This start is what the user just did, so it may hand the foreground on.
        AllowSetForegroundWindow(otherProcess);
        PostMessageW(other, raiseRequestMessage(), 0, 0);
        return Outcome::raisedOther;
      }
      Sleep(kFindPollMillis);
    }
    // A marker without a window: its holder hangs before showing anything. Run anyway.
  }
  SetPropW(window, markerName().c_str(), window);
  return Outcome::claimed;
}

}  // namespace host
