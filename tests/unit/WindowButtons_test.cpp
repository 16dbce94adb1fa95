// The one table of buttons that both control windows (Qt and Win32) make, enable and answer:
// which button is enabled in each service state, and what each press does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FakeService.h"
#include "window/WindowTexts.h"

namespace host {
namespace {

using testing_support::FakeService;

// A view that only keeps what the presses below show: the last look, opened addresses and
// whether the program quit.
class QuietView : public HostView {
 public:
  void render(const HostLook&) override {}
  void balloon(const std::string&, const std::string&) override {}
  void errorBox(const std::string&, const std::string&) override {}
  bool confirm(const std::string&, const std::string&) override { return true; }
  void openUrl(const std::string& url) override { opened = url; }
  std::string localAddress() override { return "10.0.0.7"; }
  void stopTimer() override {}
  void pause(std::chrono::milliseconds) override {}
  void quit() override { quitted = true; }

  std::string opened;
  bool quitted = false;
};

struct Fixture {
  FakeService service;
  QuietView view;
  HostController controller{service, view};
};

// Brings the controller into one state as the user and the server thread would.
void toStarting(Fixture& f) { f.controller.launch(); }
void toRunning(Fixture& f) {
  f.controller.launch();
  f.controller.geturl("http://localhost:8080", 8080);
}
void toStopped(Fixture& f) {
  toRunning(f);
  f.controller.stop();
  f.service.alive = false;
  f.controller.tick();
}
void toFailed(Fixture& f) {
  f.controller.launch();
  f.service.alive = false;
  f.controller.failed("port taken");
}

struct StateCase {
  const char* name;
  std::function<void(Fixture&)> reach;
  ServiceState state;
  // Enabled per button, in the order start, open, stop, exit.
  bool start, open, stop, exit;
};

const StateCase kStates[] = {
    {"starting", toStarting, ServiceState::starting, false, true, false, true},
    {"running", toRunning, ServiceState::running, false, true, true, true},
    {"stopped", toStopped, ServiceState::stopped, true, false, false, true},
    {"failed", toFailed, ServiceState::failed, true, false, false, true},
};

bool enabled(const char* name, const HostLook& look) {
  for (const ButtonSpec& button : kButtons) {
    if (std::string(button.name) == name) return buttonEnabled(button, look);
  }
  ADD_FAILURE() << "no button " << name;
  return false;
}

TEST(WindowButtons, EachStateEnablesItsButtons) {
  for (const StateCase& c : kStates) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.reach(f);
    const HostLook& look = f.controller.look();
    ASSERT_EQ(look.state, c.state);
    EXPECT_EQ(enabled("buttonStart", look), c.start);
    EXPECT_EQ(enabled("buttonOpen", look), c.open);
    EXPECT_EQ(enabled("buttonStop", look), c.stop);
    EXPECT_EQ(enabled("buttonExit", look), c.exit);
  }
}

TEST(WindowButtons, TheTableHoldsEachButtonOnceInTabOrderWithItsText) {
  ASSERT_EQ(kButtonCount, 4u);
  const char* names[] = {"buttonStart", "buttonOpen", "buttonStop", "buttonExit"};
  const char* texts[] = {"启动网络服务", "打开应用主页", "停止网络服务", "退出服务管理器"};
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    EXPECT_STREQ(kButtons[i].name, names[i]);
    EXPECT_STREQ(kButtons[i].text, texts[i]);
  }
}

TEST(WindowButtons, EachPressDoesWhatItsButtonSays) {
  Fixture stopped;
  toStopped(stopped);
  press(stopped.controller, ButtonAction::start);
  EXPECT_EQ(stopped.service.starts, 2);
  EXPECT_EQ(stopped.controller.look().state, ServiceState::starting);

  Fixture running;
  toRunning(running);
  press(running.controller, ButtonAction::open);
  EXPECT_EQ(running.view.opened, "http://10.0.0.7:8080");
  press(running.controller, ButtonAction::stop);
  EXPECT_EQ(running.service.stops, 1);
  EXPECT_FALSE(running.view.quitted);
  press(running.controller, ButtonAction::exit);
  EXPECT_TRUE(running.view.quitted);
  EXPECT_TRUE(running.controller.closed());
}

}  // namespace
}  // namespace host
