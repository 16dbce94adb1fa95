/*
 * Runs the service behind a Qt control window. A child process first tries to open the display,
 * and without one the caller gets nullopt. Then the instance marker is claimed, before the window
 * and service are built, so a later start ends without creating either. After the event loop ends,
 * the service is stopped and messages are answered until its thread is gone.
 */
#include "WindowMain.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <iostream>

#include "Application.h"
#include "ControlWindow.h"
#include "HostController.h"
#include "SingleInstance.h"

namespace host {

namespace {

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value;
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
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, whose pending
    // output would otherwise be written twice.
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A probe killed by a signal, as by abort(), has not exited normally and so counts as no
  // display.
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

  // Declared before the service and controller that are given it: locals are destroyed in reverse
  // order, so the window outlasts both.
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
  controller.launch();
  window.show();
  QApplication::exec();

  // The window is gone; answer any report still on its way while the server thread ends.
  service.host().stop();
  window.drainUntil([&service] { return !service.host().threadAlive(); });
  return 0;
}

}  // namespace host
