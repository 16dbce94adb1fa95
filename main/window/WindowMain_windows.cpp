#include "window/WindowMain.h"

#include <windows.h>

#include "Application.h"
#include "window/ControlWindow_windows.h"
#include "HostController.h"
#include "ServiceName.h"
#include "window/InstalledService_windows.h"
#include "platform/CloseEvent_windows.h"
#include "window/SingleInstance_windows.h"

namespace host {

namespace {

// `recordbook --close` of another start ends the program as Exit does, without the question.
void CALLBACK onCloseRequest(void* window, BOOLEAN) {
  static_cast<ControlWindow*>(window)->requestEnd();
}

// Launches `controller` in `window` and runs the window until it closes; `--close` of another
// start ends it as the end of the session does.
void runWindow(ControlWindow& window, HostController& controller) {
  window.setController(&controller);
  HANDLE closeWait = nullptr;
  if (HANDLE event = platform::closeEvent()) {
    RegisterWaitForSingleObject(&closeWait, event, onCloseRequest, &window, INFINITE,
                                WT_EXECUTEONLYONCE);
  }
  controller.launch();
  window.showAndRaise();
  window.run();
  if (closeWait) UnregisterWaitEx(closeWait, INVALID_HANDLE_VALUE);
}

}  // namespace

bool displayAvailable(int, char**) { return true; }

std::optional<int> runWindowed(int, char**, const std::filesystem::path& home) {
  ControlWindow window(GetModuleHandleW(nullptr));
  SingleInstance instance;
  // A later start shows nothing, not even a tray icon: it only brings the first one forward.
  if (instance.claimOrRaise(window.handle()) == SingleInstance::Outcome::raisedOther) return 0;
  window.addTrayIcon();

  if (InstalledService::installed(kServiceName)) {
    // The service serves; the window shows and drives it, and ends without stopping it.
    InstalledService service(kServiceName, home, window);
    HostController controller(service, window);
    window.setOnEndRequest([&] { window.quit(); });
    runWindow(window, controller);
    service.detach();
    return 0;
  }

  Service service(home, window);
  HostController controller(service.host(), window);
  // Ctrl-C in the console, the end of the session or `--close` ends the program as Exit does,
  // without the question: the service stops cleanly instead of being cut off.
  window.setOnEndRequest([&] {
    service.host().stop();
    window.quit();
  });
  runWindow(window, controller);

  // The window is gone; answer any report still on its way while the server thread ends.
  service.host().stop();
  window.drainUntil([&service] { return !service.host().threadAlive(); });
  return 0;
}

}  // namespace host
