// Starting the server's own threads: detached, with a chosen stack size (the standard thread
// has none). Any thread may start one.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs `body` on a new detached thread with about `stackBytes` of stack (more in a sanitizer
// build, whose frames are larger). False when no thread could be started; `body` is then dropped.
bool startThread(std::size_t stackBytes, std::function<void()> body);

}  // namespace platform
