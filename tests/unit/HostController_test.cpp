// The state machine of the control window, driven through a recording view and a server thread
// whose life the test decides.
#include "HostController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeService.h"

namespace host {
namespace {

using testing_support::FakeService;

// Records every call but render() as one line; render() keeps the last look.
class RecordingView : public HostView {
 public:
  void render(const HostLook& shown) override {
    look = shown;
    ++renders;
  }
  void balloon(const std::string& title, const std::string& text) override {
    calls.push_back("balloon " + title + " " + text);
  }
  void errorBox(const std::string& title, const std::string& text) override {
    calls.push_back("error " + title + " " + text);
  }
  bool confirm(const std::string& title, const std::string& question) override {
    calls.push_back("confirm " + title + " " + question);
    return answerOk;
  }
  void openUrl(const std::string& url) override { calls.push_back("open " + url); }
  std::string localAddress() override { return address; }
  void stopTimer() override { calls.push_back("stop timer"); }
  void pause(std::chrono::milliseconds duration) override {
    calls.push_back("pause " + std::to_string(duration.count()));
  }
  void quit() override { calls.push_back("quit"); }

  HostLook look;
  int renders = 0;
  std::vector<std::string> calls;
  std::string address = "10.0.0.7";
  bool answerOk = true;
};

using State = ServiceState;
const HostLook kStarting{
    State::starting, "服务器正在启动", "本机IP:10.0.0.7", false, "WebServer", false, false, true};
const HostLook kRunning{State::running,
                        "服务器正在运行",
                        "http://10.0.0.7:8080",
                        true,
                        "服务器正在运行",
                        false,
                        true,
                        true};
const HostLook kStopped{
    State::stopped, "服务器已经停止", "本机IP:10.0.0.7", false, "服务器已经停止", true, false};

class HostControllerTest : public testing::Test {
 protected:
  // Launched, then reported running on port 8080; the calls so far are cleared.
  void launchRunning() {
    controller.launch();
    controller.geturl("http://localhost:8080", 8080);
    view.calls.clear();
  }
  // Running, stopped, and the timer has seen the thread end.
  void launchStopped() {
    launchRunning();
    controller.stop();
    service.alive = false;
    controller.tick();
    view.calls.clear();
  }

  FakeService service;
  RecordingView view;
  HostController controller{service, view};
};

TEST_F(HostControllerTest, LaunchShowsStartingAndStartsTheServerThread) {
  controller.launch();
  EXPECT_EQ(view.look, kStarting);
  EXPECT_EQ(service.starts, 1);
  EXPECT_TRUE(view.calls.empty());
  EXPECT_FALSE(controller.isRunning());
  controller.open();  // before any start, Open shows the bare local address
  EXPECT_EQ(view.calls, std::vector<std::string>{"open http://10.0.0.7"});
}

TEST_F(HostControllerTest, GeturlShowsRunningWithTheAddressAndABalloon) {
  struct Case {
    std::uint16_t port;
    const char* urlLocal;
  };
  for (const Case& c : {Case{8080, "http://10.0.0.7:8080"}, Case{80, "http://10.0.0.7"}}) {
    SCOPED_TRACE(c.port);
    FakeService service;
    RecordingView view;
    HostController controller(service, view);
    controller.launch();
    view.address = "192.168.1.4";  // looked up anew for the report
    controller.geturl("http://localhost:" + std::to_string(c.port), c.port);
    std::string expectedUrl = std::string(c.urlLocal).replace(7, 8, "192.168.1.4");
    HostLook running = kRunning;
    running.address = expectedUrl;
    EXPECT_EQ(view.look, running);
    EXPECT_EQ(controller.urlLocal(), expectedUrl);
    EXPECT_TRUE(controller.isRunning());
    EXPECT_EQ(view.calls, std::vector<std::string>{"balloon 记录簿借还系统 服务器启动成功"});
    controller.open();
    EXPECT_EQ(view.calls.back(), "open " + expectedUrl);
  }
}

// A server bound to one address (ip=) is shown at that address, not at another of the machine.
TEST_F(HostControllerTest, AServerOnOneAddressIsShownAtThatAddress) {
  controller.launch();
  controller.geturl("http://127.0.0.2:8080", 8080);
  EXPECT_EQ(view.look.address, "http://127.0.0.2:8080");
  EXPECT_EQ(controller.urlLocal(), "http://127.0.0.2:8080");
  controller.stop();
  service.alive = false;
  controller.tick();
  EXPECT_EQ(view.look.address, "本机IP:127.0.0.2");
  // The next start listens on all interfaces again: the machine's address comes back.
  controller.start();
  controller.geturl("http://localhost:80", 80);
  EXPECT_EQ(view.look.address, "http://10.0.0.7");
}

TEST_F(HostControllerTest, StopShowsStoppedAtTheFirstTickAfterTheThreadEnded) {
  launchRunning();
  controller.stop();
  EXPECT_EQ(service.stops, 1);
  HostLook stopping = kRunning;
  stopping.stopEnabled = false;
  EXPECT_EQ(view.look, stopping);

  controller.tick();  // the thread is still ending
  EXPECT_EQ(view.look, stopping);
  EXPECT_TRUE(view.calls.empty());

  service.alive = false;
  controller.tick();
  EXPECT_EQ(view.look, kStopped);
  EXPECT_FALSE(controller.isRunning());
  EXPECT_EQ(view.calls, std::vector<std::string>{"balloon 记录簿借还系统 服务器已经停止"});

  controller.tick();  // shown once
  EXPECT_EQ(view.calls.size(), 1u);
  // Nothing to open while stopped.
  controller.open();
  EXPECT_EQ(view.calls.size(), 1u);
}

TEST_F(HostControllerTest, StartFromStoppedStartsANewThreadAndRunsAgain) {
  launchStopped();
  controller.start();
  HostLook starting = kStopped;
  starting.state = State::starting;
  starting.status = "服务器正在启动";
  starting.startEnabled = false;
  starting.openEnabled = true;
  EXPECT_EQ(view.look, starting);  // address, tray and Stop unchanged
  EXPECT_EQ(service.starts, 2);
  controller.geturl("http://localhost:8080", 8080);
  EXPECT_EQ(view.look, kRunning);
}

TEST_F(HostControllerTest, FailedShowsTheErrorBoxWritesTheLogAndAllowsStart) {
  controller.launch();
  controller.failed("The specified address is already in use.");
  HostLook failed = kStarting;
  failed.state = State::failed;
  failed.status = "服务器启动失败";
  failed.startEnabled = true;
  failed.openEnabled = false;
  EXPECT_EQ(view.look, failed);
  EXPECT_EQ(view.calls, std::vector<std::string>{"error 信息提示 http服务器启动失败，错误信息：\n"
                                                 "The specified address is already in use."});
  EXPECT_EQ(service.errorLog, std::vector<std::string>{"The specified address is already in use."});

  service.alive = false;
  controller.tick();  // never running: the timer has nothing to show
  EXPECT_EQ(view.look, failed);

  controller.start();
  EXPECT_EQ(service.starts, 2);
  controller.geturl("http://localhost:8080", 8080);
  EXPECT_EQ(view.look, kRunning);
}

TEST_F(HostControllerTest, StartWhileTheOldThreadEndsStartsNothingAndOffersStartAgain) {
  controller.launch();
  controller.failed("The specified address is already in use.");
  // The failed thread has not ended yet when Start is pressed.
  controller.start();
  EXPECT_EQ(service.starts, 1);
  EXPECT_EQ(view.look.status, "服务器正在启动");
  EXPECT_FALSE(view.look.startEnabled);

  controller.tick();
  EXPECT_EQ(view.look.status, "服务器正在启动");

  service.alive = false;
  view.calls.clear();
  controller.tick();
  EXPECT_EQ(view.look, kStopped);
  EXPECT_EQ(service.starts, 1);  // still nothing started: the running state does not come back
  EXPECT_EQ(view.calls, std::vector<std::string>{"balloon 记录簿借还系统 服务器已经停止"});

  controller.start();
  EXPECT_EQ(service.starts, 2);
}

TEST_F(HostControllerTest, ExitAnsweredWithCancelChangesNothing) {
  launchRunning();
  view.answerOk = false;
  int renders = view.renders;
  controller.exit();
  EXPECT_EQ(view.calls, std::vector<std::string>{
                            "confirm 退出确认 服务器正在运行，确定要关闭服务器并退出吗？"});
  EXPECT_EQ(view.look, kRunning);
  EXPECT_EQ(view.renders, renders);
  EXPECT_EQ(service.stops, 0);
  EXPECT_FALSE(controller.closed());
  controller.stop();  // still serving and in control
  EXPECT_EQ(service.stops, 1);
}

TEST_F(HostControllerTest, ExitAnsweredWithOkStopsShowsStoppedWaitsAndQuits) {
  launchRunning();
  controller.exit();
  EXPECT_EQ(service.stops, 1);
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"confirm 退出确认 服务器正在运行，确定要关闭服务器并退出吗？",
                                      "stop timer", "balloon 记录簿借还系统 服务器已经停止",
                                      "pause 1000", "quit"}));
  EXPECT_EQ(view.look.state, State::stopped);
  EXPECT_EQ(view.look.status, "服务器已经停止");
  EXPECT_FALSE(view.look.trayActive);
  EXPECT_EQ(view.look.trayTip, "服务器已经停止");
  EXPECT_TRUE(controller.closed());

  // A report or a tick that comes while the program closes is not shown.
  HostLook closing = view.look;
  controller.geturl("http://localhost:8080", 8080);
  controller.failed("late");
  service.alive = false;
  controller.tick();
  EXPECT_EQ(view.look, closing);
  EXPECT_TRUE(service.errorLog.empty());
}

TEST_F(HostControllerTest, ExitWithoutAServerThreadQuitsWithoutAsking) {
  launchStopped();
  controller.exit();
  EXPECT_EQ(view.calls, std::vector<std::string>{"quit"});
  EXPECT_EQ(service.stops, 1);  // only the Stop before
  EXPECT_TRUE(controller.closed());
}

}  // namespace
}  // namespace host
