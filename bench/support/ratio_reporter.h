#pragma once

// What the benchmark programs print their ratios from: each run's CPU time in microseconds (the
// median when --benchmark_repetitions is given), its wall time in microseconds for the runs that
// wait on another process, and the machine's load average to print beside the figures.

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qvbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const double scale = run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0;
      micros[run.run_name.str()] = run.GetAdjustedCPUTime() * scale;
      realMicros[run.run_name.str()] = run.GetAdjustedRealTime() * scale;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> micros;
  std::map<std::string, double> realMicros;
};

// "1-minute 5-minute 15-minute" from /proc/loadavg.
inline std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace qvbench
