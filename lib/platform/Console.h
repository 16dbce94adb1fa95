// The console of a program that runs without one of its own: on Windows recordbook.exe is built
// for the window (no console flashes up at a start from the desktop), so its commands that
// print borrow the console of the command prompt they were typed in, or open one.
#pragma once

namespace platform {

// Gives standard input, output and error a console where they have none: the parent's console
// when there is one, else a new one; Ctrl-C on that console then reaches the program. Streams
// already sent elsewhere (a file, a pipe) stay there. Does nothing on Linux, where a program
// keeps the terminal it was started from.
void useConsole();

}  // namespace platform
