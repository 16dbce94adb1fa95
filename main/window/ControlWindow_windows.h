// The control window and its tray icon on the Win32 API: a view of the HostController, and the
// front that carries the server thread's two reports onto the interface thread with SendMessage,
// which returns once the window has handled them. Lives on the interface thread; only geturl()
// and failed() may be called from another thread.
#pragma once

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "Host.h"
#include "HostController.h"
#include "window/WindowTexts.h"

namespace host {

// `text` (UTF-8) as the Windows API's UTF-16.
std::wstring wide(const std::string& text);

class ControlWindow : public HostView, public HostFront {
 public:
  // Builds the window, hidden, with its controls; the tray icon comes with addTrayIcon().
  explicit ControlWindow(HINSTANCE instance);
  ~ControlWindow() override;
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  // The controller that the buttons, the tray menu and the timer drive; starts the timer.
  void setController(HostController* controller);
  // Called when the program must end without the question: log-off, or Ctrl-C in its console.
  void setOnEndRequest(std::function<void()> onEndRequest) {
    onEndRequest_ = std::move(onEndRequest);
  }

  HWND handle() const { return window_; }

  // Adds the tray icon with its current image and tip (at launch and after a taskbar restart).
  void addTrayIcon();

  // Restores the window from hidden or minimised and brings it to the foreground.
  void showAndRaise();

  // Runs the message loop until the window is closed.
  void run();
  // Answers sent messages until `ended` holds, so reports still on their way find no wait.
  void drainUntil(const std::function<bool()>& ended);

  // HostFront, on the server thread.
  void geturl(const std::string& url, std::uint16_t port) override;
  void failed(const std::string& errorText) override;

  // HostView.
  void render(const HostLook& look) override;
  void balloon(const std::string& title, const std::string& text) override;
  void errorBox(const std::string& title, const std::string& text) override;
  bool confirm(const std::string& title, const std::string& question) override;
  void openUrl(const std::string& url) override;
  std::string localAddress() override;
  void stopTimer() override;
  void pause(std::chrono::milliseconds duration) override;
  void quit() override;

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void onCommand(int id);
  void onTray(UINT mouseMessage);
  HWND addButton(int id, const char* text, int left, int top, int width, int height);
  NOTIFYICONDATAW trayData() const;
  // Runs `work` with the controller on the interface thread and returns when it is done.
  void onInterfaceThread(const std::function<void(HostController&)>& work);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  std::array<HWND, kButtonCount> buttons_{};  // in the order of kButtons
  HWND statusBar_ = nullptr;
  HFONT font_ = nullptr;
  HICON activeIcon_ = nullptr;
  HICON inactiveIcon_ = nullptr;
  HMENU menu_ = nullptr;
  UINT taskbarCreated_ = 0;  // the shell's message after it has restarted
  UINT raiseRequest_ = 0;    // a later start's request to come forward
  bool trayAdded_ = false;
  bool trayActive_ = false;
  std::wstring trayTip_;
  bool closing_ = false;
  bool destroyed_ = false;
  HostController* controller_ = nullptr;
  std::function<void()> onEndRequest_;
};

}  // namespace host
