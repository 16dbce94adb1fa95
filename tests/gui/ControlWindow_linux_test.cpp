// The control window on Qt's offscreen platform: its widgets, hiding, the tray menu, the states
// of a real server thread, the message boxes, and the single-instance marker.
#include "window/ControlWindow_linux.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "FakeService.h"
#include "LocalUrl.h"
#include "TestServer.h"
#include "window/SingleInstance_linux.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeService;
using testing_support::TempDir;

// Runs events until `done` holds or `timeout` passes; returns done().
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  // The deadline is looked at only after done() has failed, so a condition that already holds
  // succeeds even with a zero timeout.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.hasExpired(timeout.count())) return false;
    // processEvents returns once nothing is pending, so the short sleep keeps the loop from
    // spinning. A handler that opens a modal box holds this call until the box closes, and the
    // timeout is not checked meanwhile; such a test arms answerNextBox first.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// `seen` tells a box that was answered from these defaults.
struct SeenBox {
  bool seen = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
};

// Presses `button` in the next message box that opens, noting what it showed.
void answerNextBox(QMessageBox::StandardButton button, SeenBox& seen) {
  // Call this before the step that opens the box: a modal box blocks its opener, and this timer
  // then fires inside the box's own event loop. `seen` is held by reference and must outlive the
  // poll.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, button, &seen] {
    // Null both when nothing modal is open and when the modal widget is no message box; the next
    // tick, 20 ms later, tries again.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Everything is copied before the click, because the click closes the box. Stopping the poll
    // first keeps it from answering a second box, and deleteLater is used because the timer is
    // still emitting its own signal.
    seen = {true, box->icon(), box->windowTitle(), box->text()};
    poll->stop();
    poll->deleteLater();
    box->button(button)->click();
  });
  poll->start(20);
}

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Searches all descendants by object name and gives null when there is none, so renaming a button
// in the window breaks these tests.
QPushButton* button(QWidget& window, const char* name) {
  return window.findChild<QPushButton*>(name);
}

// QIcon has no equality of its own, so icons are compared by their pixels at 16x16.
QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// A window with a fake server thread.
struct FakeWindow {
  // The body runs after all members are built, so the pointer handed over is to a finished
  // controller. Members are destroyed in reverse order: the controller goes before the service and
  // window it refers to.
  FakeWindow() { window.setController(&controller); }
  ControlWindow window;
  FakeService service;
  HostController controller{service, window};
};

// A window driving a real host in a fresh home; `ini` is its webserver.ini.
struct LiveWindow {
  explicit LiveWindow(const std::string& ini) {
    // Written before the Host exists, so the settings are in place whenever it reads them.
    home.write("webserver.ini", ini);
    host = std::make_unique<Host>(home.path(), window,
                                  [](HttpServer::Response&, HttpServer::Request&) {});
    controller = std::make_unique<HostController>(*host, window);
    window.setController(controller.get());
  }
  ~LiveWindow() {
    // The server thread must end while the window is still whole, so the destructor drains the
    // window until the thread is gone. Only then are the members destroyed: controller, host,
    // window, home.
    host->stop();
    window.drainUntil([this] { return !host->threadAlive(); });
  }

  TempDir home;
  ControlWindow window;
  std::unique_ptr<Host> host;
  std::unique_ptr<HostController> controller;
};

// Every button's state in one host state: 启动, 打开, 停止, 退出.
void expectButtons(QWidget& window, bool start, bool open, bool stop, bool exit) {
  EXPECT_EQ(button(window, "buttonStart")->isEnabled(), start);
  EXPECT_EQ(button(window, "buttonOpen")->isEnabled(), open);
  EXPECT_EQ(button(window, "buttonStop")->isEnabled(), stop);
  EXPECT_EQ(button(window, "buttonExit")->isEnabled(), exit);
}

// Part 0 is the server's state and part 1 the address; the index relies on the order of the labels
// within the bar.
QLabel* statusPart(QWidget& window, int part) {
  auto* bar = window.findChild<QStatusBar*>();
  return bar->findChildren<QLabel*>()[part];
}

// Looks at the window before launch(), when 退出 is the one button enabled.
TEST(ControlWindow, HasItsTitleSizeButtonsStatusBarAndTabOrder) {
  FakeWindow f;
  ControlWindow& w = f.window;
  w.show();
  ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
  EXPECT_EQ(w.windowTitle(), utf8("记录簿借还系统"));
  EXPECT_EQ(w.size(), QSize(320, 280));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);

  struct Case {
    const char* name;
    const char* text;
    QRect place;
    bool enabled;
  };
  // A QRect made from two points includes both corners: (60, 20) to (259, 59) is 200 wide and 40
  // high. The rows are in tab order, not top to bottom: buttonOpen at y 130 comes before
  // buttonStop at y 74.
  const Case cases[] = {
      {"buttonStart", "启动网络服务", QRect(QPoint(60, 20), QPoint(259, 59)), false},
      {"buttonOpen", "打开应用主页", QRect(QPoint(60, 130), QPoint(259, 169)), false},
      {"buttonStop", "停止网络服务", QRect(QPoint(60, 74), QPoint(259, 113)), false},
      {"buttonExit", "退出服务管理器", QRect(QPoint(60, 187), QPoint(259, 226)), true},
  };
  std::vector<QPushButton*> inOrder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPushButton* b = button(w, c.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), utf8(c.text));
    EXPECT_EQ(b->geometry(), c.place);
    EXPECT_EQ(b->isEnabled(), c.enabled);
    EXPECT_TRUE(b->isFlat());
    inOrder.push_back(b);
  }
  // The focus chain, buttons only: the table's order.
  std::vector<QWidget*> chain;
  // The focus chain is a ring through every widget of the window, so the walk skips what is no
  // button and stops after as many buttons as the table has.
  for (QWidget* it = inOrder[0]; chain.size() < inOrder.size(); it = it->nextInFocusChain()) {
    if (qobject_cast<QPushButton*>(it)) chain.push_back(it);
  }
  EXPECT_EQ(chain, std::vector<QWidget*>(inOrder.begin(), inOrder.end()));

  // No label but the status bar's two parts: the window names no maker and links nowhere.
  for (QLabel* label : w.findChildren<QLabel*>()) {
    EXPECT_TRUE(label->parent() == w.findChild<QStatusBar*>()) << label->text().toStdString();
  }

  auto* bar = w.findChild<QStatusBar*>();
  ASSERT_NE(bar, nullptr);
  // QRect::bottom() is top + height - 1, so 279 is the last row of a window 280 high.
  EXPECT_EQ(bar->geometry().bottom(), 279);
  EXPECT_EQ(bar->width(), 320);
  EXPECT_GT(bar->geometry().top(), inOrder.back()->geometry().bottom());
  QLabel* state = statusPart(w, 0);
  QLabel* address = statusPart(w, 1);
  // Two halves of a 320 wide bar: the address should begin near 160, with some pixels allowed for
  // margins and spacing.
  EXPECT_NEAR(state->width(), address->width(), 2);
  EXPECT_NEAR(address->x(), 160, 8);
}

TEST(ControlWindow, LaunchShowsStartingOnTheStatusBarAndTheInactiveTray) {
  FakeWindow f;
  // No events run between launch() and the checks, so the window must already show the new state
  // when launch() returns.
  f.controller.launch();
  EXPECT_EQ(statusPart(f.window, 0)->text(), utf8("服务器正在启动"));
  EXPECT_EQ(statusPart(f.window, 1)->text(),
            utf8("本机IP:") + QString::fromStdString(localAddress()));
  EXPECT_EQ(f.window.trayIcon().toolTip(), "WebServer");
  EXPECT_EQ(iconImage(f.window.trayIcon().icon()), iconImage(QIcon(":/res/inactive.ico")));
  // Guards the comparison above: two icons that failed to load would both give empty images and
  // compare equal.
  EXPECT_NE(iconImage(QIcon(":/res/active.ico")), iconImage(QIcon(":/res/inactive.ico")));
  expectButtons(f.window, false, true, false, true);
}

TEST(ControlWindow, CloseAndMinimiseOnlyHideAndTheTrayMenuShowsItAgain) {
  FakeWindow f;
  ControlWindow& w = f.window;
  w.show();
  ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
  w.close();
  EXPECT_TRUE(w.isHidden());
  EXPECT_TRUE(w.trayIcon().isVisible());
  EXPECT_FALSE(f.controller.closed());

  QList<QAction*> entries = w.trayMenu().actions();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0]->text(), utf8("打开"));
  EXPECT_EQ(entries[1]->text(), utf8("退出"));
  // trigger() acts as a click on the entry would, without opening the menu.
  entries[0]->trigger();
  EXPECT_TRUE(w.isVisible());

  w.showMinimized();
  // Unlike close(), minimising is waited for with events running. The minimised flag must be
  // cleared as well, or the window would come back minimised.
  ASSERT_TRUE(waitFor([&] { return w.isHidden(); }));
  EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
  w.showAndRaise();
  EXPECT_TRUE(w.isVisible());

  // "退出" without a server thread ends at once, without a question.
  entries[1]->trigger();
  EXPECT_TRUE(f.controller.closed());
  EXPECT_FALSE(w.trayIcon().isVisible());
  EXPECT_FALSE(w.isVisible());
}

TEST(ControlWindow, ShowsARealServerRunningThenStopped) {
  // Port 0 lets the system pick a free port, so the expected address below is asked of the
  // controller.
  LiveWindow live("[SERVER]\nport=0\n");
  ControlWindow& w = live.window;
  live.controller->launch();
  ASSERT_TRUE(waitFor([&] { return statusPart(w, 0)->text() == utf8("服务器正在运行"); }));
  EXPECT_EQ(statusPart(w, 1)->text(), QString::fromStdString(live.controller->urlLocal()));
  EXPECT_TRUE(statusPart(w, 1)->text().startsWith("http://"));
  EXPECT_EQ(w.trayIcon().toolTip(), utf8("服务器正在运行"));
  EXPECT_EQ(iconImage(w.trayIcon().icon()), iconImage(QIcon(":/res/active.ico")));
  expectButtons(w, false, true, true, true);

  button(w, "buttonStop")->click();
  // Checked before any event runs: the click itself must disable the button, so a second click
  // cannot ask for another stop.
  EXPECT_FALSE(button(w, "buttonStop")->isEnabled());
  ASSERT_TRUE(waitFor([&] { return statusPart(w, 0)->text() == utf8("服务器已经停止"); }));
  // Not waited for: once the status says stopped, the thread must already have ended.
  EXPECT_FALSE(live.host->threadAlive());
  EXPECT_TRUE(statusPart(w, 1)->text().startsWith(utf8("本机IP:")));
  EXPECT_EQ(w.trayIcon().toolTip(), utf8("服务器已经停止"));
  EXPECT_EQ(iconImage(w.trayIcon().icon()), iconImage(QIcon(":/res/inactive.ico")));
  expectButtons(w, true, false, false, true);

  // The same host and controller must be able to start again after a stop.
  button(w, "buttonStart")->click();
  ASSERT_TRUE(waitFor([&] { return statusPart(w, 0)->text() == utf8("服务器正在运行"); }));
  expectButtons(w, false, true, true, true);
}

TEST(ControlWindow, AFailedStartShowsTheErrorBoxAndOffersStart) {
  // Holds its port until the test ends, so the host below, told to use the same one, cannot bind
  // it.
  testing_support::TestServer taken([](HttpServer::Response&, HttpServer::Request&) {});
  LiveWindow live("[SERVER]\nport=" + std::to_string(taken.port()) + "\n");
  SeenBox box;
  answerNextBox(QMessageBox::Ok, box);
  live.controller->launch();
  // Waits for both, as answering the box and the end of the thread are separate events.
  ASSERT_TRUE(waitFor([&] { return box.seen && !live.host->threadAlive(); }));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, utf8("信息提示"));
  const std::string message = "http服务器启动失败，错误信息：\n端口 " + std::to_string(taken.port()) +
                              " 已被其他程序占用，请在 " +
                              (live.home.path() / "webserver.ini").string() + " 中修改 port";
  EXPECT_EQ(box.text, utf8(message.c_str()));
  EXPECT_EQ(statusPart(live.window, 0)->text(), utf8("服务器启动失败"));
  expectButtons(live.window, true, false, false, true);
  EXPECT_TRUE(std::filesystem::exists(live.home.path() / "error.log"));
}

TEST(ControlWindow, ExitAnsweredWithCancelKeepsServing) {
  LiveWindow live("[SERVER]\nport=0\n");
  live.controller->launch();
  // The question is asked only of a live server; without a server thread, exit closes at once.
  ASSERT_TRUE(waitFor([&] { return live.controller->isRunning(); }));
  SeenBox box;
  answerNextBox(QMessageBox::Cancel, box);
  button(live.window, "buttonExit")->click();
  // No wait is needed: click() returns only after the modal question has been answered.
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_EQ(box.title, utf8("退出确认"));
  EXPECT_EQ(box.text, utf8("服务器正在运行，确定要关闭服务器并退出吗？"));
  EXPECT_FALSE(live.controller->closed());
  EXPECT_TRUE(live.host->threadAlive());
  EXPECT_EQ(statusPart(live.window, 0)->text(), utf8("服务器正在运行"));
  EXPECT_TRUE(live.window.trayIcon().isVisible());
}

// A socket file that nobody listens on: what a crashed instance leaves.
void leaveStaleMarker(const QString& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zero-filled, so copying at most one byte less than sun_path holds leaves the path terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
  // bind() creates the file and closing the descriptor does not remove it, which is what leaves
  // the marker stale. A failed ASSERT here returns from this helper only, not from the calling
  // test.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(SingleInstance, ASecondStartRaisesTheFirstAndExitsWithZero) {
  TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);  // Qt insists
  TempDir home;
  home.write("webserver.ini", "[SERVER]\nport=0\nadminpassword=x\n");
  QString runtimeDir = QString::fromStdString(runtime.path().string());
  SingleInstance first(runtimeDir);
  // Placed before the claim, so claimOrRaise() must see that nobody answers on the file and take
  // it over.
  leaveStaleMarker(first.markerPath());
  ASSERT_EQ(first.claimOrRaise(), SingleInstance::Outcome::claimed);

  FakeWindow f;
  QObject::connect(&first, &SingleInstance::raiseRequested, &f.window,
                   &ControlWindow::showAndRaise);
  ASSERT_TRUE(f.window.isHidden());

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The shared runtime directory is how the second process finds the marker of `first`.
  env.insert("XDG_RUNTIME_DIR", runtimeDir);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(qEnvironmentVariable("RB_BINARY"),
               {"--home", QString::fromStdString(home.path().string())});
  ASSERT_TRUE(second.waitForStarted()) << second.errorString().toStdString();
  // waitFor rather than QProcess::waitForFinished, because `first` lives on this thread and needs
  // its events run to hear the second process.
  ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput(), "");
  EXPECT_EQ(second.readAllStandardError(), "");
  // The raise request may be handled only after the second process has gone, so this is waited for
  // too.
  EXPECT_TRUE(waitFor([&] { return f.window.isVisible(); }));
}

}  // namespace
}  // namespace host
