// The control window's state machine over the host: what the status bar, the tray icon and the
// balloons show in each service state, and what Start, Stop, Open and Exit do. It knows no
// toolkit: a view draws it (the Qt window on Linux, the Win32 window on Windows, or the console
// when headless). Single-threaded: every call comes on the interface thread, the server thread's
// two reports included.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace host {

// The texts of the window and the tray, by state.
inline constexpr const char* kStatusStarting = "服务器正在启动";
inline constexpr const char* kStatusRunning = "服务器正在运行";
inline constexpr const char* kStatusFailed = "服务器启动失败";
inline constexpr const char* kStatusStopped = "服务器已经停止";
inline constexpr const char* kAddressPrefix = "本机IP:";
inline constexpr const char* kInitialTrayTip = "WebServer";
inline constexpr const char* kBalloonTitle = "记录簿借还系统";
inline constexpr const char* kBalloonStarted = "服务器启动成功";
inline constexpr const char* kErrorTitle = "信息提示";
inline constexpr const char* kStartFailedText = "http服务器启动失败，错误信息：";
inline constexpr const char* kExitTitle = "退出确认";
inline constexpr const char* kExitQuestion = "服务器正在运行，确定要关闭服务器并退出吗？";

inline constexpr std::chrono::milliseconds kTickInterval{1000};  // end detection
inline constexpr std::chrono::milliseconds kExitPause{1000};     // after the stop, before closing

enum class ServiceState { starting, running, failed, stopped };

// Everything the view shows that lasts; handed over whole after every change.
struct HostLook {
  ServiceState state = ServiceState::starting;
  std::string status;   // status-bar part 1
  std::string address;  // status-bar part 2
  bool trayActive = false;
  std::string trayTip;
  bool startEnabled = false;
  bool stopEnabled = false;
  bool openEnabled = false;  // not while the service is stopped: there is nothing to open then

  bool operator==(const HostLook&) const = default;
};

// The server thread as the controller drives it; Host is the real one.
class ServiceThread {
 public:
  virtual ~ServiceThread() = default;
  // Starts a server thread unless one is still alive.
  virtual void start() = 0;
  // The stop protocol; the server thread then ends by itself.
  virtual void stop() = 0;
  virtual bool threadAlive() const = 0;
  // Appends the record of a failed start to the error log.
  virtual void writeErrorLog(const std::string& errorText) const = 0;
};

// What draws the controller: the window with its tray, or the console.
class HostView {
 public:
  virtual ~HostView() = default;
  virtual void render(const HostLook& look) = 0;
  // A tray balloon with the tray icon's image, shown for 10 seconds.
  virtual void balloon(const std::string& title, const std::string& text) = 0;
  // An error message box; returns when the user has closed it.
  virtual void errorBox(const std::string& title, const std::string& text) = 0;
  // An OK/Cancel question box; true for OK.
  virtual bool confirm(const std::string& title, const std::string& question) = 0;
  // Opens `url` in the default browser.
  virtual void openUrl(const std::string& url) = 0;
  // The machine's address for other machines, looked up anew.
  virtual std::string localAddress() = 0;
  virtual void stopTimer() = 0;
  // Waits `duration` while the interface stays drawn.
  virtual void pause(std::chrono::milliseconds duration) = 0;
  // Removes the tray icon and ends the program.
  virtual void quit() = 0;
};

class HostController {
 public:
  HostController(ServiceThread& service, HostView& view);
  HostController(const HostController&) = delete;
  HostController& operator=(const HostController&) = delete;

  // The launch: the starting look with the local address, then the first server thread.
  void launch();

  // The user's commands.
  void start();
  void stop();
  void open();
  // Asks while the server thread is alive; on OK stops it and closes, on Cancel changes nothing.
  void exit();

  // The server thread's reports, carried onto the interface thread.
  void geturl(const std::string& url, std::uint16_t port);
  void failed(const std::string& errorText);

  // The 1-second timer: notices a server thread that has ended.
  void tick();

  const HostLook& look() const { return look_; }
  bool isRunning() const { return isRunning_; }
  const std::string& urlLocal() const { return urlLocal_; }
  // Whether the exit procedure has closed the view.
  bool closed() const { return closed_; }

 private:
  void showStopped();
  // The address the server listens on, or the machine's local address when it listens on all.
  std::string shownAddress();

  ServiceThread& service_;
  HostView& view_;
  HostLook look_;
  bool isRunning_ = false;
  std::string urlLocal_;
  std::string boundAddress_;   // the last server's own address; "": all interfaces
  bool startPending_ = false;  // a Start that found the old server thread still ending
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace host
