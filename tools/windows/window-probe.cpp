// Looks at and works recordbook's control window from outside, for tools/windows/window-test.sh
// under Wine: finds the window by its single-instance marker, reads what a user would see
// (shown, in front, which buttons are enabled), and acts as a user would. Exit status 0 when the
// step held.
//   window-probe wait-shown SECONDS   the window exists, is shown and has its title
//   window-probe state                prints "shown=0|1 front=0|1 start=0|1 stop=0|1"
//   window-probe expect STATE         waits up to 30 s for `state` to print STATE
//   window-probe hide | minimise      the title bar's close or minimise: the window hides
//   window-probe press TEXT           presses the window's button labelled TEXT
//   window-probe click X Y left|right a mouse click on the screen (the tray icon, say)
//   window-probe wait-menu            a pop-up menu is open
//   window-probe menu-open            chooses the first item of the open menu with the keyboard
//   window-probe answer TITLE         waits for a message box titled TITLE, prints its text in
//                                     UTF-8 and answers OK
//   window-probe exit                 presses Exit and answers OK; waits for the program's end
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* kMarker = L"RaVirEzurov";
constexpr DWORD kPollMillis = 100;

BOOL CALLBACK findMarked(HWND window, LPARAM found) {
  if (GetPropW(window, kMarker)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

HWND controlWindow() {
  HWND found = nullptr;
  EnumWindows(findMarked, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND button(HWND window, const wchar_t* text) {
  return FindWindowExW(window, nullptr, L"Button", text);
}

std::string state(HWND window) {
  auto flag = [](bool on) { return on ? "1" : "0"; };
  std::string text = "shown=";
  text += flag(IsWindowVisible(window));
  text += " front=";
  text += flag(GetForegroundWindow() == window);
  // Every button of the window: 启动, 打开, 停止, 退出.
  text += " start=";
  text += flag(IsWindowEnabled(button(window, L"启动网络服务")));
  text += " open=";
  text += flag(IsWindowEnabled(button(window, L"打开应用主页")));
  text += " stop=";
  text += flag(IsWindowEnabled(button(window, L"停止网络服务")));
  text += " exit=";
  text += flag(IsWindowEnabled(button(window, L"退出服务管理器")));
  return text;
}

// Waits up to `seconds` for `done`.
template <class Done>
bool waitFor(double seconds, Done done) {
  for (double waited = 0; waited < seconds; waited += kPollMillis / 1000.0) {
    if (done()) return true;
    Sleep(kPollMillis);
  }
  return done();
}

// The open pop-up menu, whose window class is the system's "#32768".
HWND openMenu() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}

void pressKey(WORD key) {
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

int fail(const char* what) {
  std::fprintf(stderr, "window-probe: %s\n", what);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return fail("no command");
  const std::wstring command = argv[1];
  if (command == L"wait-shown") {
    const double seconds = argc > 2 ? std::wcstod(argv[2], nullptr) : 60;
    if (!waitFor(seconds, [] { return controlWindow() && IsWindowVisible(controlWindow()); })) {
      return fail("no control window shown");
    }
    // The marked window is the one a user finds by its title.
    if (FindWindowW(nullptr, L"记录簿借还系统") != controlWindow()) {
      return fail("the shown window does not have the control window's title");
    }
    return 0;
  }
  if (command == L"answer" && argc > 2) {
    HWND box = nullptr;
    if (!waitFor(30, [&] { return (box = FindWindowW(L"#32770", argv[2])) != nullptr; })) {
      return fail("no such message box");
    }
    // A message box shows its text in the static control numbered 0xFFFF.
    wchar_t text[1024] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    char utf8[4096];
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (size > 1) std::fwrite(utf8, 1, static_cast<std::size_t>(size - 1), stdout);
    std::fputs("\n", stdout);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
  }
  HWND window = controlWindow();
  if (!window) return fail("no control window");
  if (command == L"state") {
    std::printf("%s\n", state(window).c_str());
    return 0;
  }
  if (command == L"expect" && argc > 2) {
    std::string expected;
    for (const wchar_t* c = argv[2]; *c; ++c) expected += static_cast<char>(*c);
    if (waitFor(30, [&] { return state(window) == expected; })) return 0;
    std::fprintf(stderr, "window-probe: state is \"%s\", not \"%s\"\n", state(window).c_str(),
                 expected.c_str());
    return 1;
  }
  if (command == L"hide" || command == L"minimise") {
    PostMessageW(window, WM_SYSCOMMAND, command == L"hide" ? SC_CLOSE : SC_MINIMIZE, 0);
    return waitFor(10, [&] { return !IsWindowVisible(window); }) ? 0 : fail("still shown");
  }
  if (command == L"press" && argc > 2) {
    HWND target = button(window, argv[2]);
    if (!target) return fail("no such button");
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(target), BN_CLICKED),
                 reinterpret_cast<LPARAM>(target));
    return 0;
  }
  if (command == L"click" && argc > 4) {
    SetCursorPos(_wtoi(argv[2]), _wtoi(argv[3]));
    const bool right = std::wstring(argv[4]) == L"right";
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
    return 0;
  }
  if (command == L"wait-menu") {
    return waitFor(10, [] { return openMenu() != nullptr; }) ? 0 : fail("no menu");
  }
  if (command == L"menu-open") {
    if (!openMenu()) return fail("no open menu");
    pressKey(VK_DOWN);
    pressKey(VK_RETURN);
    return waitFor(10, [&] { return !openMenu() && IsWindowVisible(window); })
               ? 0
               : fail("the menu's first item did not show the window");
  }
  if (command == L"exit") {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    HWND exitButton = button(window, L"退出服务管理器");
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(exitButton), BN_CLICKED),
                 reinterpret_cast<LPARAM>(exitButton));
    HWND question = nullptr;
    if (!waitFor(10, [&] { return (question = FindWindowW(L"#32770", L"退出确认")) != nullptr; })) {
      return fail("no exit question");
    }
    PostMessageW(question, WM_COMMAND, IDOK, 0);
    const bool ended = handle && WaitForSingleObject(handle, 30000) == WAIT_OBJECT_0;
    if (handle) CloseHandle(handle);
    return ended ? 0 : fail("the program did not end");
  }
  return fail("unknown command");
}
