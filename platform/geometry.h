// Sizes and positions that the window layer speaks, always in physical pixels.
// A plain record shared by the core and every platform implementation.
#pragma once

#include <cstdint>
#include <string>

namespace tarvix::platform {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

// A failed platform call: the library's message and its code, shown as "message (0xXXXXXXXX)".
struct PlatformError {
  std::string message;
  std::uint32_t code = 0;
};

std::string describe(const PlatformError& error);

}  // namespace tarvix::platform
