// The benchmarks' shared reporter: the usual table, then ratios between named runs, since every
// speed goal here is a ratio against a peer or a limit measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarvix::bench {

// A value by benchmark name; manual-time runs carry a "/manual_time" suffix.
inline double lookup(const std::map<std::string, double>& values, const std::string& name) {
  for (const auto& [key, value] : values) {
    if (key == name || key.starts_with(name + "/")) return value;
  }
  return 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      } else if (run.aggregate_name == "median") {
        medians_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // With --benchmark_repetitions, the median of the repetitions; else the one run's time. Run with
  // --benchmark_enable_random_interleaving as well, the runs of the compared jobs alternate, so a
  // ratio holds when the machine's load changes during the run.
  double time(const std::string& name) const {
    const double median = lookup(medians_, name);
    return median > 0 ? median : lookup(times_, name);
  }

  // Prints "<label> <numerator / denominator>" when both ran.
  void ratio(const char* label, const std::string& numerator, const std::string& denominator) const {
    const double top = time(numerator);
    const double bottom = time(denominator);
    if (top > 0 && bottom > 0) std::printf("%-66s %8.2f\n", label, top / bottom);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace tarvix::bench
