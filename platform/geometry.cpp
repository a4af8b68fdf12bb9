/*
 * Formats a platform error as its message and its code padded to eight upper-case hex digits, e.g.
 * code 42 as "(0x0000002A)".
 */
#include "platform/geometry.h"

#include <cstdio>

namespace tarvix::platform {

std::string describe(const PlatformError& error) {
  char code[16];
  std::snprintf(code, sizeof code, "%08X", error.code);
  return error.message + " (0x" + code + ")";
}

}  // namespace tarvix::platform
