// The program with the control window and the tray icon.
#pragma once

#include <filesystem>
#include <optional>

namespace host {

// Whether a display can be opened. On Linux: one is named in the environment and Qt's platform
// plugin loads for it (tried in a child process, since a failing plugin ends the process); on
// Windows the desktop is always there.
bool displayAvailable(int argc, char** argv);

// Runs the service from `home` with the window until the user exits (status 0), or ends at once
// with 0 when another instance runs (it is brought forward instead). nullopt when no display can
// be opened; that has been said on standard error and the caller runs headless.
std::optional<int> runWindowed(int argc, char** argv, const std::filesystem::path& home);

}  // namespace host
