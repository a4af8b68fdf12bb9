// The heights the bar page measured above and below the document zone, in physical pixels.
// Written only by the `chrome_metrics` command.
#pragma once

#include <cstdint>
#include <optional>

#include "base/cell.h"

namespace tarvix::shell {

struct BarMetrics {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  bool operator==(const BarMetrics&) const = default;
};

// The shell's slice of the program's state.
struct ShellState {
  Cell<std::optional<BarMetrics>> bar_metrics;
};

}  // namespace tarvix::shell
