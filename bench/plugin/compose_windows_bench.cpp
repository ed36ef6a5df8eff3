// Compose windows on 10.9, where each one gets the optional CRM row and its controller: 500 windows
// opened, then all closed, first with the client alone, then, in the same run, with the plug-in's
// hooks grafted. Prints the microseconds added per window and the ratio to the client alone, how
// many editors, header views, back ends and row controllers are still alive after the windows
// closed, and the resident memory before and after further rounds, with the load average.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/account.h"
#include "platform/mail/compose.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"

namespace {

constexpr int kWindows = 500;
const mail::Release kRelease{10, 9, 0};
// Set once the plug-in's hooks are grafted: only then do the windows have row controllers.
bool hooksGrafted = false;

std::shared_ptr<mail::Account>& account() {
  static auto made = mail::Account::make(
      {.name = "Work", .fullUserName = "Ann Kay", .emailAddresses = {"ann@example.com"}});
  return made;
}

struct Alive {
  int editors = 0;
  int headers = 0;
  int backEnds = 0;
  int controllers = 0;
};

// Opens the windows, then closes them all; what each held is counted after.
Alive openAndClose() {
  std::vector<std::weak_ptr<objc::Object>> editors, headers, backEnds, controllers;
  {
    std::vector<std::shared_ptr<mail::ComposeEditor>> open;
    open.reserve(kWindows);
    objc::Class* rows =
        hooksGrafted ? objc::getClass("MRPAddOutgoingMessageOVController") : nullptr;
    for (int i = 0; i < kWindows; ++i) {
      auto editor = mail::ComposeEditor::open(
          account(), {{"bea@example.org"}, "Quote " + std::to_string(i), "Hello."}, kRelease);
      if (!editor) continue;
      editors.push_back(editor);
      headers.push_back(editor->composeHeaderView());
      backEnds.push_back(editor->backEnd());
      if (rows != nullptr) {
        controllers.push_back(objc::send<objc::Id(objc::Id)>(rows, "controllerWithID:", editor));
      }
      open.push_back(std::move(editor));
    }
    for (const auto& editor : open)
      editor->close();
  }
  const auto count = [](const std::vector<std::weak_ptr<objc::Object>>& all) {
    int alive = 0;
    for (const auto& one : all)
      alive += one.expired() ? 0 : 1;
    return alive;
  };
  return {count(editors), count(headers), count(backEnds), count(controllers)};
}

void BM_ComposeWindows(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(openAndClose());
  }
}
BENCHMARK(BM_ComposeWindows)->Unit(benchmark::kMillisecond);

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qv-bench-compose-XXXXXX";
  const std::string home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  const std::string versionFile = home + "/SystemVersion.plist";
  if (!mail::writeSystemVersionFile(versionFile, kRelease)) return 1;
  setenv(mail::kSystemVersionFileVariable, versionFile.c_str(), 1);
  ns::RunLoop::bindMainToCurrentThread();
  // The client's own 10.9 header classes, without the plug-in's hooks yet.
  objc::send<void>(objc::getClass("MailComposeHeaderClasses"), "load");

  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  qvbench::RatioReporter plain;
  benchmark::RunSpecifiedBenchmarks(&plain);

  objc::runPendingLoadSteps();
  hooksGrafted = true;
  qvbench::RatioReporter hooked;
  benchmark::RunSpecifiedBenchmarks(&hooked);
  benchmark::Shutdown();

  const Alive alive = openAndClose();
  const long first = residentKiB();
  for (int round = 0; round < 10; ++round)
    openAndClose();
  const long later = residentKiB();
  const std::string after = qvbench::loadAverage();

  const double base = plain.micros["BM_ComposeWindows"];
  const double with = hooked.micros["BM_ComposeWindows"];
  std::printf(
      "\n%d windows: %10.1f us alone, %10.1f us with the hooks: %+.2f us per window (%.2f x)\n",
      kWindows, base, with, (with - base) / kWindows, base > 0 ? with / base : 0);
  std::printf(
      "alive after closing %d windows: %d editors, %d header views, %d back ends, %d row "
      "controllers\n",
      kWindows, alive.editors, alive.headers, alive.backEnds, alive.controllers);
  std::printf("resident memory after one more round: %ld KiB, after ten more: %ld KiB (%+ld KiB)\n",
              first, later, later - first);
  std::printf("load average before: %s, after: %s\n", before.c_str(), after.c_str());
  return 0;
}
