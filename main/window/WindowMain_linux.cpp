#include "window/WindowMain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "Application.h"
#include "HostController.h"
#include "window/ControlWindow_linux.h"
#include "window/SingleInstance_linux.h"

namespace host {

namespace {

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// SIGINT and SIGTERM reach the interface thread through this pipe, as a byte each.
int stopSignalPipe[2] = {-1, -1};

void onStopSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = ::write(stopSignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// Calls `stop` on the interface thread when SIGINT or SIGTERM arrives; false if it cannot.
bool onStopSignals(QObject* context, std::function<void()> stop) {
  if (::pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(stopSignalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [stop = std::move(stop)] {
    char bytes[16];
    while (::read(stopSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    stop();
  });
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

bool displayAvailable(int argc, char** argv) {
  if (!environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY") &&
      !environmentSet("QT_QPA_PLATFORM")) {
    return false;
  }
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The probe's own complaints and a failing plugin's abort stay out of sight.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    QGuiApplication probe(argc, argv);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<int> runWindowed(int argc, char** argv, const std::filesystem::path& home) {
  if (!displayAvailable(argc, argv)) {
    std::cerr << "recordbook: no display could be opened; running headless\n";
    return std::nullopt;
  }
  QApplication app(argc, argv);
  // Closing the window only hides it; the program ends through Exit.
  QApplication::setQuitOnLastWindowClosed(false);

  SingleInstance instance;
  if (instance.claimOrRaise() == SingleInstance::Outcome::raisedOther) return 0;

  ControlWindow window;
  Service service(home, window);
  HostController controller(service.host(), window);
  window.setController(&controller);
  QObject::connect(&instance, &SingleInstance::raiseRequested, &window,
                   &ControlWindow::showAndRaise);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::cerr << "recordbook: no system tray here; start recordbook again to bring back the "
                 "hidden window\n";
  }
  // A stop signal ends the program as Exit does, without the question: the service stops
  // cleanly instead of being cut off.
  if (!onStopSignals(&window, [&] {
        service.host().stop();
        window.quit();
      })) {
    std::cerr << "recordbook: SIGINT and SIGTERM will end the program without a clean stop\n";
  }
  controller.launch();
  window.show();
  QApplication::exec();

  // The window is gone; answer any report still on its way while the server thread ends.
  service.host().stop();
  window.drainUntil([&service] { return !service.host().threadAlive(); });
  return 0;
}

}  // namespace host
