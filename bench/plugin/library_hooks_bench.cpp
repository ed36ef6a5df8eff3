// The library hooks' cost per message written: 1,000 copies written into an inbox and into an
// account's own outbox (every source flagged to be recorded), first with the client alone, then,
// in the same run, with the plug-in's hooks grafted. Prints the microseconds added per message
// and the ratio to the client alone, with the load average.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/account.h"
#include "platform/mail/library.h"
#include "platform/mail/message.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/recording/delivery_controller.h"

namespace {

constexpr int kMessages = 1000;
const mail::Release kRelease{10, 13, 0};

// The list is filled once by makeSources and then shared by both passes and by the flagging in
// main, so plain and hooked runs write the same messages.
std::vector<std::shared_ptr<mail::Message>>& sources() {
  static std::vector<std::shared_ptr<mail::Message>> made;
  return made;
}

// The number in the sender and subject makes each message's text different. A text that does not
// parse adds no source.
void makeSources() {
  for (int i = 0; i < kMessages; ++i) {
    const std::string text = "From: Ann <ann" + std::to_string(i) +
                             "@example.com>\r\nTo: bea@example.org\r\nSubject: Quote " +
                             std::to_string(i) +
                             "\r\nDate: Mon, 2 Mar 2026 10:00:00 +0000\r\n\r\nHello.\r\n";
    auto data = mail::parseMessage(text);
    if (data) sources().push_back(mail::Message::make(std::move(*data)));
  }
}

void writeInto(benchmark::State& state, bool outbox) {
  for (auto _ : state) {
    // A fresh account per iteration keeps earlier copies out of the box being timed, and making it
    // stays off the clock.
    state.PauseTiming();
    auto account = mail::Account::make({.name = "Work", .emailAddresses = {"ann@example.com"}});
    const auto box = outbox ? account->outbox() : account->inbox();
    state.ResumeTiming();
    benchmark::DoNotOptimize(mail::writeCopies(sources(), box, kRelease));
    state.PauseTiming();
    // Work queued by the write is run until the loop reports nothing left. Otherwise it would pile
    // up and could run during a later iteration. It is not part of the measured time.
    while (ns::RunLoop::main().runOnce()) {
    }
    // The timer must be running again here, because the next iteration begins by pausing it.
    state.ResumeTiming();
  }
}

void BM_Inbox(benchmark::State& state) {
  writeInto(state, false);
}
void BM_Outbox(benchmark::State& state) {
  writeInto(state, true);
}
BENCHMARK(BM_Inbox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Outbox)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qv-bench-library-XXXXXX";
  const std::string home = mkdtemp(pattern);
  // The home and the version file are set before any mail object is made, so that code reading
  // them sees the temporary directory and release 10.13.
  setenv("HOME", home.c_str(), 1);
  const std::string versionFile = home + "/SystemVersion.plist";
  if (!mail::writeSystemVersionFile(versionFile, kRelease)) return 1;
  setenv(mail::kSystemVersionFileVariable, versionFile.c_str(), 1);
  ns::RunLoop::bindMainToCurrentThread();
  makeSources();

  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  // The client alone has to be measured first: the load steps below graft the hooks into this
  // process, and nothing here takes them out again.
  qvbench::RatioReporter plain;
  benchmark::RunSpecifiedBenchmarks(&plain);

  objc::runPendingLoadSteps();
  auto controller = qv::recording::DeliveryController::sharedController();
  for (const auto& source : sources()) {
    // Flagging happens after the plain pass and before the hooked one, so the outbox run meets
    // sources that are all marked for recording.
    controller->setShouldSend(true, objc::send<std::string>(source, "uniqueQuorvellaID"));
  }
  // Both passes use the same benchmark names, so a second reporter keeps the hooked times from
  // overwriting the plain ones.
  qvbench::RatioReporter hooked;
  benchmark::RunSpecifiedBenchmarks(&hooked);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();

  std::printf("\n");
  for (const char* name : {"BM_Inbox", "BM_Outbox"}) {
    // A benchmark left out by a command-line filter has no entry and reads as 0, hence the test of
    // base before dividing. With 5000 us alone and 6500 us hooked, the line shows +1.500 us per
    // message and 1.30 x.
    const double base = plain.micros[name];
    const double with = hooked.micros[name];
    std::printf(
        "%-10s %9.1f us per %d alone, %9.1f us with the hooks: %+.3f us per message (%.2f x)\n",
        name, base, kMessages, with, (with - base) / kMessages, base > 0 ? with / base : 0);
  }
  std::printf("load average before: %s, after: %s\n", before.c_str(), after.c_str());
  return 0;
}
