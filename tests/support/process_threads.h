// How many threads the test process has: what a command leaves running shows up here, whichever
// pool or library started it.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tarvix::testing {

inline std::size_t process_threads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace tarvix::testing
