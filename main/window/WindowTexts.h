// What the control window shows and where, shared by the window of each platform (Qt on Linux,
// the Win32 API on Windows) so both say and place the same. Sizes in 96-dpi layout units.
#pragma once

#include <iterator>

#include "HostController.h"

namespace host {

inline constexpr const char* kWindowTitle = "记录簿借还系统";
inline constexpr const char* kButtonStartText = "启动网络服务";
inline constexpr const char* kButtonOpenText = "打开应用主页";
inline constexpr const char* kButtonStopText = "停止网络服务";
inline constexpr const char* kButtonExitText = "退出服务管理器";
inline constexpr const char* kMenuOpen = "打开";
inline constexpr const char* kMenuExit = "退出";
// The name under which the running instance can be found by a later start.
inline constexpr const char* kInstanceMarker = "RaVirEzurov";

inline constexpr int kClientWidth = 320;
inline constexpr int kClientHeight = 280;
inline constexpr int kBalloonMillis = 10000;

// Left, top, width, height.
struct Place {
  int left, top, width, height;
};
inline constexpr Place kButtonStartPlace{60, 20, 200, 40};
inline constexpr Place kButtonOpenPlace{60, 130, 200, 40};
inline constexpr Place kButtonStopPlace{60, 74, 200, 40};
inline constexpr Place kButtonExitPlace{60, 187, 200, 40};

// What a button of the window does.
enum class ButtonAction { start, open, stop, exit };

// A button of the window: its object name, text, place, the field of HostLook that enables it
// (nullptr: always enabled) and what it does.
struct ButtonSpec {
  const char* name;
  const char* text;
  Place place;
  bool HostLook::*enabledBy;
  ButtonAction action;
};

// The window's buttons in tab order; both windows make, enable and answer them by this table.
inline constexpr ButtonSpec kButtons[] = {
    {"buttonStart", kButtonStartText, kButtonStartPlace, &HostLook::startEnabled,
     ButtonAction::start},
    {"buttonOpen", kButtonOpenText, kButtonOpenPlace, &HostLook::openEnabled, ButtonAction::open},
    {"buttonStop", kButtonStopText, kButtonStopPlace, &HostLook::stopEnabled, ButtonAction::stop},
    {"buttonExit", kButtonExitText, kButtonExitPlace, nullptr, ButtonAction::exit},
};
inline constexpr std::size_t kButtonCount = std::size(kButtons);

// Whether `button` is enabled in `look`.
inline bool buttonEnabled(const ButtonSpec& button, const HostLook& look) {
  return button.enabledBy == nullptr || look.*button.enabledBy;
}

// Does what a press of a button with `action` does.
inline void press(HostController& controller, ButtonAction action) {
  switch (action) {
    case ButtonAction::start:
      controller.start();
      break;
    case ButtonAction::open:
      controller.open();
      break;
    case ButtonAction::stop:
      controller.stop();
      break;
    case ButtonAction::exit:
      controller.exit();
      break;
  }
}

}  // namespace host
