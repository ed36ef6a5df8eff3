// The preferences page's write of one switch change (the whole settings domain read, changed and
// written, with the control's action and the notice read back) against a bare write of a domain of
// the same keys; and a helper-script task (made, run, its output drained and its end collected on
// the task service's queue) against posix_spawn and waitpid of the same script. Ratios and the load
// average are printed after the runs (wall-clock times).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "bench/support/ratio_reporter.h"
#include "platform/appkit/control.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/user_script_task.h"
#include "plugin/core/preferences/sidebar_preferences.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Wall-clock times: a settings write waits for its file to reach the disk, a script for another
// process, so their cost is mostly not the calling thread's CPU time.
class RealTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      micros[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> micros;
};

fs::path& benchHome() {
  static fs::path home;
  return home;
}

fs::path script() {
  return benchHome() / "task.sh";
}

void BM_SwitchChange(benchmark::State& state) {
  const auto page = std::dynamic_pointer_cast<qv::core::SidebarPreferences>(
      objc::make(objc::getClass(qv::core::kSidebarPreferencesClassName)));
  page->viewForPreferenceNamed();
  std::shared_ptr<ui::Button> box;
  for (const auto& item : page->tabView()->items()) {
    if (!box)
      box = std::dynamic_pointer_cast<ui::Button>(
          item->view()->findView("shouldLookForZenEmailAddress"));
  }
  for (auto _ : state) {
    box->performClick();
    ns::RunLoop::main().runOnce();
  }
}
BENCHMARK(BM_SwitchChange)->Unit(benchmark::kMicrosecond);

void BM_BareDefaultsWrite(benchmark::State& state) {
  bool on = false;
  for (auto _ : state) {
    on = !on;
    const ns::Dictionary domain{{"SendEmailsToInfusionsoftByDefault", true},
                                {"UseZenDeskLookupRule", on},
                                {"HideSidebarIfNoSelection", false}};
    benchmark::DoNotOptimize(
        ns::UserDefaults::standard().setPersistentDomain(domain, "com.bench.bare"));
  }
}
BENCHMARK(BM_BareDefaultsWrite)->Unit(benchmark::kMicrosecond);

void BM_ScriptTask(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    auto task = ns::UserScriptTask::make(script());
    (*task)->execute({"-updater", "check", "/a path/with blanks"},
                     [&](std::optional<ns::ErrorValue>) {
                       std::lock_guard lock(mutex);
                       done = true;
                       ended.notify_one();
                     });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_ScriptTask)->Unit(benchmark::kMicrosecond);

void BM_SpawnAndWait(benchmark::State& state) {
  const std::string path = script().string();
  std::string a = "-updater", b = "check", c = "/a path/with blanks";
  char* argv[] = {const_cast<char*>(path.c_str()), a.data(), b.data(), c.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_SpawnAndWait)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qv-bench-prefs-XXXXXX";
  benchHome() = mkdtemp(pattern);
  setenv("HOME", benchHome().c_str(), 1);
  std::ofstream(script()) << "#!/bin/sh\nexit 0\n";
  chmod(script().c_str(), 0700);
  ns::RunLoop::bindMainToCurrentThread();

  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  RealTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();

  const auto ratio = [&](const char* name, const char* anchor) {
    const auto measured = reporter.micros.find(name);
    const auto base = reporter.micros.find(anchor);
    if (measured == reporter.micros.end() || base == reporter.micros.end()) return;
    std::printf("%-18s %9.1f us wall = %.2f x %s (%.1f us)\n", name, measured->second,
                measured->second / base->second, anchor, base->second);
  };
  std::printf("\n");
  ratio("BM_SwitchChange", "BM_BareDefaultsWrite");
  ratio("BM_ScriptTask", "BM_SpawnAndWait");
  std::printf("load average before: %s, after: %s\n", before.c_str(), after.c_str());
  std::error_code error;
  fs::remove_all(benchHome(), error);
  return 0;
}
