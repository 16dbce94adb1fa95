#include "platform/Console.h"

namespace platform {

void useConsole() {}

}  // namespace platform
