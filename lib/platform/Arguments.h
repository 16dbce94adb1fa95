// The program's command line in UTF-8, and a console that shows UTF-8, on both platforms.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments of main(), each in UTF-8 (Windows hands main() the ANSI code page's text, which
// cannot hold every name of a folder). Also makes the console show UTF-8 output.
std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace platform
