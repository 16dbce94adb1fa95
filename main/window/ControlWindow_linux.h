// The control window and its tray icon: a view of the HostController, and the front that carries
// the server thread's two reports onto the interface thread as blocking queued calls. Lives on
// the interface thread; only geturl() and failed() may be called from another thread.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "Host.h"
#include "HostController.h"
#include "window/WindowTexts.h"

class QLabel;
class QPushButton;
class QStatusBar;

namespace host {

class ControlWindow : public QWidget, public HostView, public HostFront {
  Q_OBJECT

 public:
  ControlWindow();
  ~ControlWindow() override;

  // The controller that the buttons, the tray menu and the timer drive.
  void setController(HostController* controller);

  // Restores the window from hidden or minimised and brings it to the foreground.
  void showAndRaise();

  // Runs events until `ended` holds, so reports still on their way are answered.
  void drainUntil(const std::function<bool()>& ended);

  QSystemTrayIcon& trayIcon() { return tray_; }
  QMenu& trayMenu() { return menu_; }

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
  void stopTimer() override { timer_.stop(); }
  void pause(std::chrono::milliseconds duration) override;
  void quit() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Runs `work` with the controller on the interface thread and returns when it is done.
  void onInterfaceThread(const std::function<void(HostController&)>& work);

  HostController* controller_ = nullptr;
  std::array<QPushButton*, kButtonCount> buttons_;  // in the order of kButtons
  QStatusBar* statusBar_;
  QLabel* statusState_;
  QLabel* statusAddress_;
  QIcon activeIcon_;
  QIcon inactiveIcon_;
  QMenu menu_;  // declared before the tray icon, which refers to it
  QSystemTrayIcon tray_;
  QTimer timer_;
  bool closing_ = false;
};

}  // namespace host
