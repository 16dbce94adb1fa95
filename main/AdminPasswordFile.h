// Sets the administrator's password from a file, for an installer that asked for it: the
// password never stands on a command line (where other users of the machine can read it) nor
// in webserver.ini, and is stored as the forced-change form stores it, so the first sign-in
// with it asks for no change. Not thread-safe against itself; the service may run meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The password `bytes` hold: UTF-16LE after its byte-order mark (what an installer writes), or
// UTF-8 with or without one; up to the first line end. Nullopt when the text is not valid.
std::optional<std::string> passwordFromBytes(std::string_view bytes);

// Reads `file` ("-": standard input) and removes it at once, before anything else can fail.
// Nullopt when it cannot be read.
std::optional<std::string> takePasswordFile(const std::filesystem::path& file);

// Stores the password in `bytes` (see passwordFromBytes) as the administrator's own for the
// home `home`, making its database when missing. Returns the refusal (a short password, a
// database that cannot be used), or nullopt when stored.
std::optional<std::string> setAdminPassword(const std::filesystem::path& home,
                                            std::string_view bytes);

}  // namespace host
