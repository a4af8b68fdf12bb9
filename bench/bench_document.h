// The long real document the benchmarks share (printed by headless Chromium, grown to 1,000 pages by
// qpdf, cached under the build folder) and child processes timed with their own peak memory.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::bench {

inline constexpr int kDocumentPages = 1000;

// The 1,000-page document, made on first use; none when chromium or qpdf failed (the reason is
// printed on stderr).
std::optional<std::filesystem::path> long_document();

// The one-page document printed from the same source, for benchmarks that compare sizes.
std::optional<std::filesystem::path> one_page_document();

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
bool write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct ChildRun {
  bool started = false;
  int exit_status = -1;        // -1 when killed by a signal
  double wall_ms = 0;          // from fork to the end of wait
  double peak_rss_mib = 0;     // the child's own high-water mark
};

// Runs `argv` (argv[0] looked up in PATH), stdout and stderr to /dev/null, and waits for it.
ChildRun run_child(const std::vector<std::string>& argv);

// This very program, for running one measured step in a fresh process.
std::string self_executable();

// Runs `argv` as a child process once per iteration, as the iteration's manual time, and keeps
// the largest peak memory in `peak_mib`. An exit status outside `accepted` skips the benchmark.
void measure_child(benchmark::State& state, const std::vector<std::string>& argv, double& peak_mib,
                   std::initializer_list<int> accepted = {0});

}  // namespace tarvix::bench
