// The heights the bar page measured above and below the document zone, in physical pixels.
// Written only by the `chrome_metrics` command.
#pragma once

#include <cstdint>

namespace tarvix::shell {

struct BarMetrics {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  bool operator==(const BarMetrics&) const = default;
};

}  // namespace tarvix::shell
