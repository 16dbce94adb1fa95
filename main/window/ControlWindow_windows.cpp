/*
 * Runs the control window, its buttons, status bar and tray icon directly on the Win32 API.
 * Messages enter through windowProc(), which finds the object and passes them to handleMessage();
 * from there clicks, menu choices and ticks go to the controller, which answers through render(),
 * balloon() and the message boxes. Reports from the server thread arrive as sent messages, so that
 * thread waits until they are handled, while console stop requests are posted. closing_ and
 * destroyed_ are shared by all these paths: the first stops reports and end requests, the second
 * keeps later code off a window handle that is no longer valid.
 */
#include "window/ControlWindow_windows.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "LocalUrl.h"
#include "window/Resources_windows.h"
#include "window/SingleInstance_windows.h"
#include "window/WindowTexts.h"

namespace host {

namespace {

constexpr const wchar_t* kWindowClass = L"RecordbookControlWindow";

// Message numbers: the tray's callback as the program has always used it, and the reports that
// the server thread sends.
constexpr UINT kTrayMessage = 44239;
// lParam points to a std::function owned by the sender, so this message must be sent and never
// posted: a posted one could be handled after the function is gone.
constexpr UINT kReportMessage = WM_APP + 1;
constexpr UINT kEndRequestMessage = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
constexpr UINT_PTR kTickTimerId = 1;

// Control and menu ids.
enum : int {
  // Button ids follow the index, so entry 2 of kButtons gets 103. The status bar takes the id
  // after the last button, which stays clear of the menu ids while there are fewer than 100
  // buttons.
  kFirstButtonId = 101,  // then one id per entry of kButtons, in its order
  kStatusBarId = kFirstButtonId + static_cast<int>(kButtonCount),
  kMenuOpenId = 201,
  kMenuExitId,
};

// The window that receives the console's stop requests.
HWND consoleTarget = nullptr;

// The system calls this on a thread of its own, so it only posts a message and leaves the work to
// the interface thread. Returning TRUE keeps the default handler, which ends the process, from
// running; without a target the event is passed on.
BOOL WINAPI onConsoleEvent(DWORD) {
  if (!consoleTarget) return FALSE;
  PostMessageW(consoleTarget, kEndRequestMessage, 0, 0);
  return TRUE;
}

// Copies `text` into a fixed field of NOTIFYICONDATAW, cut to fit.
template <std::size_t N>
void copyField(wchar_t (&field)[N], const std::wstring& text) {
  // One place is kept for the terminator: a field of 128 characters takes at most 127 of the text.
  std::size_t count = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), count);
  field[count] = L'\0';
}

// Converts 96-dpi units to pixels, rounded to the nearest: 75 units at 120 dpi are 93.75, so 94
// pixels.
int scaled(int units, int dpi) { return MulDiv(units, dpi, 96); }

}  // namespace

// Converts UTF-8 in two calls, the first to learn the length and the second to fill the string.
// Empty text returns early because the API treats a length of 0 as an error. With the length
// passed explicitly, the result's size counts no terminator.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

ControlWindow::ControlWindow(HINSTANCE instance) : instance_(instance) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  activeIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(RB_ICON_ACTIVE),
                                              IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  inactiveIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(RB_ICON_INACTIVE),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance_;
  windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(RB_ICON_ACTIVE));
  windowClass.hIconSm = activeIcon_;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The API takes a system colour in place of a brush as its index plus one, so that index 0 is
  // not mistaken for no brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);

  // Thin fixed border, no maximise button; the client area in 96-dpi units, scaled.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // The rectangle starts as the client area and is widened by the border and caption. Its left and
  // top turn negative, so the window size is taken from the differences.
  RECT frame{0, 0, scaled(kClientWidth, dpi), scaled(kClientHeight, dpi)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  // The returned handle is not needed: `this` travels as the creation parameter, and windowProc()
  // stores the handle in window_ during WM_NCCREATE, before this call returns.
  CreateWindowExW(0, kWindowClass, wide(kWindowTitle).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_,
                  this);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  // Must exist before the buttons, because addButton() sends it to each one.
  font_ = CreateFontIndirectW(&metrics.lfMessageFont);

  // Created in tab order, enabled as in a look before the first render.
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    const ButtonSpec& spec = kButtons[i];
    buttons_[i] = addButton(kFirstButtonId + static_cast<int>(i), spec.text,
                            scaled(spec.place.left, dpi), scaled(spec.place.top, dpi),
                            scaled(spec.place.width, dpi), scaled(spec.place.height, dpi));
    EnableWindow(buttons_[i], buttonEnabled(spec, HostLook{}));
  }

  // Position and size are left at zero because a status bar places itself along the bottom of its
  // parent.
  statusBar_ = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                               window_, reinterpret_cast<HMENU>(kStatusBarId), instance_, nullptr);
  SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  RECT client;
  GetClientRect(window_, &client);
  // Right edges of the two parts, not widths: in a client area 400 pixels wide the first ends at
  // 200, and -1 runs the second to the far edge.
  int parts[2] = {(client.right - client.left) / 2, -1};
  SendMessageW(statusBar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));

  menu_ = CreatePopupMenu();
  AppendMenuW(menu_, MF_STRING, kMenuOpenId, wide(kMenuOpen).c_str());
  AppendMenuW(menu_, MF_STRING, kMenuExitId, wide(kMenuExit).c_str());

  trayTip_ = wide(kInitialTrayTip);
  // The shell broadcasts this message when it makes the taskbar anew, which loses the tray icons;
  // handleMessage() then adds ours again.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  raiseRequest_ = raiseRequestMessage();

  // The target is set before the handler is installed, so the handler finds a window from its
  // first call on. The destructor undoes this in reverse.
  consoleTarget = window_;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ControlWindow::~ControlWindow() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  consoleTarget = nullptr;
  // After quit() the window is already gone and its handle must not be used. Otherwise it is
  // destroyed here, before the menu, font and icons that it and the tray icon use.
  if (!destroyed_) DestroyWindow(window_);
  if (menu_) DestroyMenu(menu_);
  if (font_) DeleteObject(font_);
  if (activeIcon_) DestroyIcon(activeIcon_);
  if (inactiveIcon_) DestroyIcon(inactiveIcon_);
}

HWND ControlWindow::addButton(int id, const char* text, int left, int top, int width, int height) {
  HWND button = CreateWindowExW(
      0, L"BUTTON", wide(text).c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT, left, top, width, height,
      window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return button;
}

// The timer has no callback, so its ticks arrive as WM_TIMER in handleMessage() and need the
// message loop to be running.
void ControlWindow::setController(HostController* controller) {
  controller_ = controller;
  SetTimer(window_, kTickTimerId, static_cast<UINT>(kTickInterval.count()), nullptr);
}

// The shell knows the icon by window and id together, so adding, changing and deleting all start
// from this same pair.
NOTIFYICONDATAW ControlWindow::trayData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  return data;
}

void ControlWindow::addTrayIcon() {
  // Set whatever the shell answers, so an icon that could not be added yet gets another chance
  // when the taskbar is created.
  trayAdded_ = true;
  NOTIFYICONDATAW data = trayData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = trayActive_ ? activeIcon_ : inactiveIcon_;
  copyField(data.szTip, trayTip_);
  Shell_NotifyIconW(NIM_ADD, &data);
}

void ControlWindow::showAndRaise() {
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window_);
}

void ControlWindow::run() {
  MSG message;
  // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab moves between the buttons as in a dialog.
    if (!destroyed_ && IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Handles only messages sent from other threads, which is how reports arrive. It waits up to 20 ms
// for one, then PeekMessageW delivers it to the window procedure. Posted messages, WM_QUIT among
// them, stay in the queue.
void ControlWindow::drainUntil(const std::function<bool()>& ended) {
  MSG message;
  while (!ended()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

void ControlWindow::onInterfaceThread(const std::function<void(HostController&)>& work) {
  // A window that is gone answers at once, and the report is dropped with it. window_ is not
  // written after the constructor, so reading it here races with nothing.
  SendMessageW(window_, kReportMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void ControlWindow::geturl(const std::string& url, std::uint16_t port) {
  onInterfaceThread([&](HostController& controller) { controller.geturl(url, port); });
}

void ControlWindow::failed(const std::string& errorText) {
  onInterfaceThread([&](HostController& controller) { controller.failed(errorText); });
}

void ControlWindow::render(const HostLook& look) {
  SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide(look.status).c_str()));
  SendMessageW(statusBar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(wide(look.address).c_str()));
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    EnableWindow(buttons_[i], buttonEnabled(kButtons[i], look));
  }
  // Kept in members because balloon() needs the current icon, and addTrayIcon() must show the
  // latest look when it runs after this.
  trayActive_ = look.trayActive;
  trayTip_ = wide(look.trayTip);
  NOTIFYICONDATAW data = trayData();
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = trayActive_ ? activeIcon_ : inactiveIcon_;
  copyField(data.szTip, trayTip_);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void ControlWindow::balloon(const std::string& title, const std::string& text) {
  NOTIFYICONDATAW data = trayData();
  data.uFlags = NIF_INFO;
  copyField(data.szInfoTitle, wide(title));
  copyField(data.szInfo, wide(text));
  data.uTimeout = kBalloonMillis;
  data.dwInfoFlags = NIIF_USER;
  data.hBalloonIcon = trayActive_ ? activeIcon_ : inactiveIcon_;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void ControlWindow::errorBox(const std::string& title, const std::string& text) {
  MessageBoxW(window_, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR);
}

// Only OK counts as yes; Cancel, Escape, closing the box or a failure to show it all return false.
bool ControlWindow::confirm(const std::string& title, const std::string& question) {
  return MessageBoxW(window_, wide(question).c_str(), wide(title).c_str(),
                     MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void ControlWindow::openUrl(const std::string& url) {
  ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string ControlWindow::localAddress() { return host::localAddress(); }

void ControlWindow::stopTimer() { KillTimer(window_, kTickTimerId); }

void ControlWindow::pause(std::chrono::milliseconds duration) {
  // The window stays drawn and a report on its way is answered, but no click gets through.
  EnableWindow(window_, FALSE);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(duration.count());
  MSG message;
  // The clock is read anew each pass, so an early wake waits only for the rest: woken 200 ms into
  // a 500 ms pause, it waits 300 more. The condition also keeps the unsigned end - now from
  // wrapping round.
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Taken off the queue here, WM_QUIT would be lost to run(), so it is posted again.
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  EnableWindow(window_, TRUE);
}

// DestroyWindow() delivers WM_DESTROY before it returns, and that handler removes the tray icon
// and posts the WM_QUIT that ends run(). With closing_ set first, reports that come in meanwhile
// are answered but dropped.
void ControlWindow::quit() {
  closing_ = true;
  KillTimer(window_, kTickTimerId);
  DestroyWindow(window_);
}

LRESULT CALLBACK ControlWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<ControlWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is stored
  // yet.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT ControlWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kReportMessage:
      // A dropped report still returns 0, which releases the waiting server thread.
      if (controller_ && !closing_) {
        (*reinterpret_cast<const std::function<void(HostController&)>*>(lParam))(*controller_);
      }
      return 0;
    case kTrayMessage:
      onTray(static_cast<UINT>(lParam));
      return 0;
    case kEndRequestMessage:
      if (!closing_ && onEndRequest_) onEndRequest_();
      return 0;
    case WM_COMMAND:
      onCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kTickTimerId && controller_) controller_->tick();
      return 0;
    // The system uses the low four bits of wParam itself, so they are masked off: 0xF063 still
    // counts as SC_CLOSE, 0xF060.
    case WM_SYSCOMMAND:
      // Closing or minimising only hides the window; the program stays in the tray.
      if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_MINIMIZE) {
        ShowWindow(window_, SW_HIDE);
        return 0;
      }
      break;
    // Reached when WM_CLOSE comes from elsewhere than the system menu, such as another program.
    case WM_CLOSE:
      if (closing_) break;
      ShowWindow(window_, SW_HIDE);
      return 0;
    // wParam is zero when the end of the session was called off; the service then keeps running.
    case WM_ENDSESSION:
      // Logging off or shutting down: the service stops cleanly before the process is ended.
      if (wParam && !closing_ && onEndRequest_) onEndRequest_();
      return 0;
    // The icon and the window property are removed while the handle is still valid. destroyed_
    // then tells run() and the destructor to leave window_ alone.
    case WM_DESTROY: {
      NOTIFYICONDATAW data = trayData();
      Shell_NotifyIconW(NIM_DELETE, &data);
      RemovePropW(window_, wide(kInstanceMarker).c_str());
      closing_ = true;
      destroyed_ = true;
      PostQuitMessage(0);
      return 0;
    }
    default:
      // Registered message numbers are known only at run time and so cannot be case labels. The
      // test against 0 matters because a failed registration gives 0, which is also WM_NULL, the
      // message onTray() posts.
      if (message == taskbarCreated_ && taskbarCreated_ != 0 && trayAdded_) {
        NOTIFYICONDATAW data = trayData();
        // Deleted first, since adding fails while an icon with the same window and id still
        // exists.
        Shell_NotifyIconW(NIM_DELETE, &data);
        addTrayIcon();
        return 0;
      }
      if (message == raiseRequest_ && raiseRequest_ != 0) {
        showAndRaise();
        return 0;
      }
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void ControlWindow::onCommand(int id) {
  if (!controller_) return;
  if (id >= kFirstButtonId && id < kStatusBarId) {
    // The id gives back the index: 103 - 101 is entry 2 of kButtons.
    press(*controller_, kButtons[id - kFirstButtonId].action);
    return;
  }
  switch (id) {
    case kMenuExitId:
      controller_->exit();
      break;
    case kMenuOpenId:
      showAndRaise();
      break;
    // Escape ends up here as IDCANCEL, because run() passes messages through IsDialogMessageW, and
    // does nothing.
    default:
      break;
  }
}

void ControlWindow::onTray(UINT mouseMessage) {
  if (mouseMessage == WM_LBUTTONDOWN) {
    showAndRaise();
  } else if (mouseMessage == WM_RBUTTONUP) {
    // The window in front first, so the menu closes when the user clicks elsewhere.
    SetForegroundWindow(window_);
    POINT at;
    GetCursorPos(&at);
    // The choice comes back as WM_COMMAND, so it is carried out in onCommand() and not here.
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
    // An empty message that makes the window's thread turn to its queue again; without it the menu
    // may vanish at once the next time it is opened.
    PostMessageW(window_, WM_NULL, 0, 0);
  }
}

}  // namespace host
