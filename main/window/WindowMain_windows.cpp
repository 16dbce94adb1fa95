#include "window/WindowMain.h"

#include <windows.h>

#include "Application.h"
#include "window/ControlWindow_windows.h"
#include "HostController.h"
#include "window/SingleInstance_windows.h"

namespace host {

namespace {

// Started from the desktop, a console program gets a console of its own: the window is all the
// user should see, so that console goes. Started from a console, the program keeps it.
void leaveOwnConsole() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

}  // namespace

bool displayAvailable(int, char**) { return true; }

std::optional<int> runWindowed(int, char**, const std::filesystem::path& home) {
  leaveOwnConsole();
  ControlWindow window(GetModuleHandleW(nullptr));
  SingleInstance instance;
  // A later start shows nothing, not even a tray icon: it only brings the first one forward.
  if (instance.claimOrRaise(window.handle()) == SingleInstance::Outcome::raisedOther) return 0;
  window.addTrayIcon();

  Service service(home, window);
  HostController controller(service.host(), window);
  window.setController(&controller);
  // Ctrl-C in the console or the end of the session ends the program as Exit does, without the
  // question: the service stops cleanly instead of being cut off.
  window.setOnEndRequest([&] {
    service.host().stop();
    window.quit();
  });
  controller.launch();
  window.showAndRaise();
  window.run();

  // The window is gone; answer any report still on its way while the server thread ends.
  service.host().stop();
  window.drainUntil([&service] { return !service.host().threadAlive(); });
  return 0;
}

}  // namespace host
