// Reading memory at its full size: parsing and writing the text, reading the file at start-up,
// and one change saved to disk (what every page turn costs the main thread).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "reading/memory.h"

namespace {

using namespace tarvix::reading;

// Fills the list to kMaxEntries, so every benchmark works at full size. Every third entry gets a
// bookmark and every second a zoom, so the text has entries with and without these fields. For
// example, i = 6 gives bookmark 7, zoom 1.25 and a second field of 8.
std::vector<Entry> full_list() {
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < kMaxEntries; ++i) {
    std::optional<std::uint32_t> bookmark;
    if (i % 3 == 0) bookmark = i + 1;
    std::optional<double> zoom;
    if (i % 2 == 0) zoom = 1.25;
    entries.push_back(Entry{"/home/lea/Documents/archives/" + std::to_string(2000 + i % 25) + "/rapport-" +
                                std::to_string(i) + ".pdf",
                            2 + i, bookmark, zoom});
  }
  return entries;
}

std::filesystem::path bench_folder() {
  // The process id in the name keeps concurrent runs from sharing a folder.
  auto folder = std::filesystem::temp_directory_path() / ("tarvix-reading-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

void BM_ParseMemoryText(benchmark::State& state) {
  const std::string text = reading_memory_text(full_list());
  for (auto _ : state) {
    auto parsed = parse_reading_memory(text);
    benchmark::DoNotOptimize(parsed);
  }
  // Bytes processed is iterations times text length, so the report shows a parse rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMemoryText);

void BM_WriteMemoryText(benchmark::State& state) {
  const auto entries = full_list();
  for (auto _ : state) benchmark::DoNotOptimize(reading_memory_text(entries));
}
BENCHMARK(BM_WriteMemoryText);

void BM_LoadMemoryFile(benchmark::State& state) {
  const auto folder = bench_folder();
  const auto file = folder / "lecture.json";
  const tarvix::Journal journal("");
  (void)replace_file(file, reading_memory_text(full_list())).ok();
  for (auto _ : state) {
    auto loaded = load_memory_file(file, journal);
    benchmark::DoNotOptimize(loaded);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadMemoryFile);

// Serialise, write a sibling, fsync, rename: the whole save after one change.
void BM_SaveAfterChange(benchmark::State& state) {
  const auto folder = bench_folder();
  const tarvix::Journal journal("");
  // With a file path given, each update goes through the whole save described above.
  Memory memory(folder / "lecture.json", LoadedMemory{full_list(), true}, journal);
  std::uint32_t page = 2;
  // The page rises on each iteration, so no update repeats the previous one.
  for (auto _ : state) memory.update("/home/lea/Documents/courant.pdf", EntryChange{++page, {}, {}});
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveAfterChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
