/*
 * Shows the service's state in a fixed-size Qt window and a tray icon, and turns button clicks,
 * menu choices and timer ticks into calls on the controller. The controller answers through
 * render(), balloon() and the message boxes. geturl() and failed() carry reports the other way:
 * they block the calling thread until the interface thread has handed the report to the
 * controller. setController() has to run before the first click or tick. Closing or minimising
 * merely hides the window until quit() sets closing_.
 */
#include "window/ControlWindow_linux.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QUrl>

#include "LocalUrl.h"

namespace host {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Flat buttons that still show where they are: a one-pixel frame, as the platform draws them.
constexpr const char* kButtonStyle =
    "QPushButton { border: 1px solid #8c8c8c; background: #f4f4f4; }"
    "QPushButton:hover { background: #e5f1fb; border-color: #0078d7; }"
    "QPushButton:pressed { background: #cce4f7; }"
    "QPushButton:disabled { color: #8c8c8c; border-color: #c8c8c8; }";

// How often drainUntil() tests its condition: an idle loop ends about 20 ms after the condition
// turns true at the latest.
constexpr std::chrono::milliseconds kDrainPoll{20};

}  // namespace

ControlWindow::ControlWindow()
    : activeIcon_(QStringLiteral(":/res/active.ico")),
      inactiveIcon_(QStringLiteral(":/res/inactive.ico")) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  // CustomizeWindowHint drops the default title-bar set, so the hints listed here are the whole of
  // it; without a maximise hint that button is absent, which suits the fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setStyleSheet(kButtonStyle);

  // Created in tab order, enabled as in a look before the first render.
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    const ButtonSpec& spec = kButtons[i];
    auto* button = new QPushButton(QString::fromUtf8(spec.text), this);
    button->setObjectName(spec.name);
    button->setFlat(true);
    button->setGeometry(spec.place.left, spec.place.top, spec.place.width, spec.place.height);
    button->setEnabled(buttonEnabled(spec, HostLook{}));
    if (i > 0) setTabOrder(buttons_[i - 1], button);
    // controller_ is read when the click comes, not here, where it is still null. It is
    // dereferenced without a check, so setController() must come before the user can click.
    connect(button, &QPushButton::clicked, this,
            [this, action = spec.action] { press(*controller_, action); });
    buttons_[i] = button;
  }

  statusBar_ = new QStatusBar(this);
  statusBar_->setSizeGripEnabled(false);
  statusState_ = new QLabel(statusBar_);
  statusAddress_ = new QLabel(statusBar_);
  statusBar_->addWidget(statusState_, 1);
  statusBar_->addWidget(statusAddress_, 1);
  // No layout manages the bar, so it is placed by hand over the bottom of the client area: with a
  // height hint of 22 its top is at kClientHeight - 22.
  int barHeight = statusBar_->sizeHint().height();
  statusBar_->setGeometry(0, kClientHeight - barHeight, kClientWidth, barHeight);

  menu_.addAction(QString::fromUtf8(kMenuOpen), this, &ControlWindow::showAndRaise);
  menu_.addAction(QString::fromUtf8(kMenuExit), this, [this] { controller_->exit(); });
  tray_.setIcon(inactiveIcon_);
  tray_.setToolTip(QString::fromUtf8(kInitialTrayTip));
  tray_.setContextMenu(&menu_);
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) showAndRaise();
  });
  tray_.show();

  timer_.setInterval(kTickInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { controller_->tick(); });
}

ControlWindow::~ControlWindow() = default;

// Starts the timer after the pointer is stored, because the tick handler dereferences it
// unchecked. The window does not own the controller, which must outlive the ticks and clicks.
void ControlWindow::setController(HostController* controller) {
  controller_ = controller;
  timer_.start();
}

void ControlWindow::showAndRaise() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// Tests once before entering the loop, so an end already reached returns at once. Otherwise the
// nested loop runs events, among them the queued calls of onInterfaceThread(); a thread blocked in
// one could not finish if this one merely waited for it.
void ControlWindow::drainUntil(const std::function<bool()>& ended) {
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (ended()) loop.quit();
  });
  poll.start(kDrainPoll);
  if (!ended()) loop.exec();
}

// Runs directly when already on the interface thread, since a blocking queued call to one's own
// thread would deadlock. Capturing `work` by reference is sound because the caller stays blocked
// until it has run. A report that comes before setController() is dropped.
void ControlWindow::onInterfaceThread(const std::function<void(HostController&)>& work) {
  auto run = [this, &work] {
    if (controller_) work(*controller_);
  };
  if (QThread::currentThread() == thread()) {
    run();
  } else {
    QMetaObject::invokeMethod(this, run, Qt::BlockingQueuedConnection);
  }
}

void ControlWindow::geturl(const std::string& url, std::uint16_t port) {
  onInterfaceThread([&](HostController& controller) { controller.geturl(url, port); });
}

void ControlWindow::failed(const std::string& errorText) {
  onInterfaceThread([&](HostController& controller) { controller.failed(errorText); });
}

void ControlWindow::render(const HostLook& look) {
  statusState_->setText(qtext(look.status));
  statusAddress_->setText(qtext(look.address));
  tray_.setIcon(look.trayActive ? activeIcon_ : inactiveIcon_);
  tray_.setToolTip(qtext(look.trayTip));
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    buttons_[i]->setEnabled(buttonEnabled(kButtons[i], look));
  }
}

void ControlWindow::balloon(const std::string& title, const std::string& text) {
  tray_.showMessage(qtext(title), qtext(text), tray_.icon(), kBalloonMillis);
}

// exec() runs a nested event loop, so ticks and server reports can reach the controller while the
// box is still open. The same holds for confirm().
void ControlWindow::errorBox(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, qtext(title), qtext(text), QMessageBox::Ok, this);
  box.exec();
}

bool ControlWindow::confirm(const std::string& title, const std::string& question) {
  QMessageBox box(QMessageBox::Question, qtext(title), qtext(question),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  return box.exec() == QMessageBox::Ok;
}

void ControlWindow::openUrl(const std::string& url) { QDesktopServices::openUrl(QUrl(qtext(url))); }

std::string ControlWindow::localAddress() { return host::localAddress(); }

void ControlWindow::pause(std::chrono::milliseconds duration) {
  // The window stays drawn and a report on its way is answered, but no click gets through.
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// closing_ is set first because close() calls closeEvent() at once, which would otherwise ignore
// the event and only hide the window.
void ControlWindow::quit() {
  closing_ = true;
  timer_.stop();
  tray_.hide();
  QWidget::close();
  QCoreApplication::quit();
}

void ControlWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  hide();
}

void ControlWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    // Hidden instead of minimised; the state is cleared after the change has been handled.
    QTimer::singleShot(0, this, [this] {
      // This changes the window state again and so re-enters changeEvent(), but with the minimised
      // bit clear the condition there fails and nothing more is scheduled.
      setWindowState(windowState() & ~Qt::WindowMinimized);
      hide();
    });
  }
}

}  // namespace host
