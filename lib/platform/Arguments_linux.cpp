/*
 * Copies argv unchanged, program name included, without converting any bytes.
 */
#include "platform/Arguments.h"

namespace platform {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
