// Works the installer's and the uninstaller's pages from outside, for tools/windows/installer.sh
// under Wine, as a user would: reads what the shown dialogs say, types into their fields,
// ticks their choices and presses their buttons. It looks at every shown dialog window (class
// "#32770": the installer's window, its pages and its message boxes). Exit status 0 when the
// step held.
//   setup-probe wait TEXT           waits up to 60 s for a shown control whose text holds TEXT
//   setup-probe texts               prints the text of every shown control, one a line, in UTF-8
//   setup-probe type N TEXT         puts TEXT into the N-th shown edit field (from 0)
//   setup-probe click TEXT          ticks the check box or choice, or presses the button, whose
//                                   text holds TEXT ("下一步" for Next)
//   setup-probe checked TEXT        prints 1 when the choice or check box holding TEXT is ticked
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMillis = 100;
constexpr double kWaitSeconds = 60;

struct Control {
  HWND window;
  std::wstring className;
  std::wstring text;
};

std::wstring windowText(HWND window) {
  wchar_t text[2048] = L"";
  GetWindowTextW(window, text, 2048);
  return text;
}

std::wstring classOf(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

BOOL CALLBACK addChild(HWND window, LPARAM list) {
  if (IsWindowVisible(window)) {
    reinterpret_cast<std::vector<Control>*>(list)->push_back(
        {window, classOf(window), windowText(window)});
  }
  return TRUE;
}

BOOL CALLBACK addDialog(HWND window, LPARAM list) {
  if (IsWindowVisible(window) && classOf(window) == L"#32770") {
    reinterpret_cast<std::vector<Control>*>(list)->push_back(
        {window, L"#32770", windowText(window)});
    EnumChildWindows(window, addChild, list);
  }
  return TRUE;
}

// Every shown dialog and, after each, its shown controls, in the order the system keeps them.
std::vector<Control> controls() {
  std::vector<Control> list;
  EnumWindows(addDialog, reinterpret_cast<LPARAM>(&list));
  return list;
}

const Control* find(const std::vector<Control>& list, const std::wstring& text,
                    const wchar_t* className) {
  for (const Control& control : list) {
    if ((!className || control.className == className) &&
        control.text.find(text) != std::wstring::npos) {
      return &control;
    }
  }
  return nullptr;
}

bool waitFor(double seconds, const std::wstring& text) {
  for (double waited = 0; waited < seconds; waited += kPollMillis / 1000.0) {
    if (find(controls(), text, nullptr)) return true;
    Sleep(kPollMillis);
  }
  return find(controls(), text, nullptr) != nullptr;
}

void printUtf8(const std::wstring& text) {
  std::string utf8(text.size() * 4 + 1, '\0');
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, nullptr);
  if (size > 1) std::fwrite(utf8.data(), 1, static_cast<std::size_t>(size - 1), stdout);
  std::fputs("\n", stdout);
}

bool isChoice(HWND button) {
  const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON || type == BS_AUTOCHECKBOX ||
         type == BS_CHECKBOX;
}

bool isRadio(HWND button) {
  const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON;
}

BOOL CALLBACK uncheckRadio(HWND window, LPARAM except) {
  if (window != reinterpret_cast<HWND>(except) && classOf(window) == L"Button" && isRadio(window)) {
    SendMessageW(window, BM_SETCHECK, BST_UNCHECKED, 0);
  }
  return TRUE;
}

int fail(const char* what) {
  std::fprintf(stderr, "setup-probe: %s\n", what);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return fail("no command");
  const std::wstring command = argv[1];
  if (command == L"wait" && argc > 2) {
    return waitFor(kWaitSeconds, argv[2]) ? 0 : fail("no such text shown");
  }
  if (command == L"texts") {
    for (const Control& control : controls()) {
      if (!control.text.empty()) printUtf8(control.className + L": " + control.text);
    }
    return 0;
  }
  if (command == L"type" && argc > 3) {
    int index = _wtoi(argv[2]);
    for (const Control& control : controls()) {
      if (control.className == L"Edit" && index-- == 0) {
        SendMessageW(control.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        return 0;
      }
    }
    return fail("no such edit field");
  }
  if ((command == L"click" || command == L"checked") && argc > 2) {
    if (!waitFor(kWaitSeconds, argv[2])) return fail("no such button");
    const std::vector<Control> list = controls();
    const Control* button = find(list, argv[2], L"Button");
    if (!button) return fail("no such button");
    if (command == L"checked") {
      std::printf("%d\n", SendMessageW(button->window, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
      return 0;
    }
    // A message box just answered leaves the window disabled for a moment.
    for (double waited = 0; !IsWindowEnabled(button->window) && waited < kWaitSeconds;
         waited += kPollMillis / 1000.0) {
      Sleep(kPollMillis);
    }
    if (!IsWindowEnabled(button->window)) return fail("the button is disabled");
    if (isChoice(button->window)) {
      if (isRadio(button->window)) {
        EnumChildWindows(GetParent(button->window), uncheckRadio,
                         reinterpret_cast<LPARAM>(button->window));
        SendMessageW(button->window, BM_SETCHECK, BST_CHECKED, 0);
      } else {
        const LRESULT state = SendMessageW(button->window, BM_GETCHECK, 0, 0);
        SendMessageW(button->window, BM_SETCHECK,
                     state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      }
    }
    // What a click tells the page: its handlers (and the window's Next) run on it.
    PostMessageW(GetParent(button->window), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(button->window), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button->window));
    return 0;
  }
  return fail("unknown command");
}
