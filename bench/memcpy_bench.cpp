// The limit for moving a document's bytes: one plain memcpy of 20 MB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

static void Memcpy20MB(benchmark::State& state) {
  std::vector<unsigned char> source(20u * 1024u * 1024u, 7);
  std::vector<unsigned char> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(Memcpy20MB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
