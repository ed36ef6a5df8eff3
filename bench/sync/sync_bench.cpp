// The sync exchange against the stand-in sync service: N = 1, 100 and 10,000 records sent in one
// exchange (batches of 500), and N = 1 and 100 pushed singly (one exchange after each record), as
// wall time to all synced, requests and body bytes per record. The floor is the same bodies posted
// to the same service by bare libcurl (one reused handle) in the same run; each figure is printed
// as a ratio to it, with the load average.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/local_store.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/recording/delivery_controller.h"
#include "plugin/sync/sync_service.h"
#include "tests/support/standin_sync.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;

qvtest::TempHome& home() {
  static qvtest::TempHome made;
  return made;
}
qvtest::StandinSync& service() {
  static qvtest::StandinSync made;
  return made;
}
// Never reset, so each round and each benchmark sends hashes that the one shared service has not
// been sent before.
int serial = 0;

// Only the digest varies. With the 40 hex digits of a SHA-1 an item is 126 bytes long, which lets
// the per-record figures be computed from a dummy digest.
std::string item(const std::string& digest) {
  return "{\"contact\":7,\"date_sent\":\"2026-01-01 09:00:00 GMT\",\"direction\":0,"
         "\"message_id_hash\":\"" +
         digest + "\"}";
}

std::vector<std::string> digests(int count) {
  std::vector<std::string> made;
  for (int i = 0; i < count; ++i)
    made.push_back(*qv::core::sha1HexDigest("<b" + std::to_string(++serial) + "@bench.test>"));
  return made;
}

// A token the service knows.
std::string token() {
  // The address is https, so main must have given the loader the service's CA file before this
  // runs. The 32-character part is the same string that setup() puts in the sync identity.
  const auto answer = ns::loadSynchronously(
      {.url = "https://" + service().host() + "/message-token/" + std::string(40, 'a') + "/" +
              std::string(32, 'b') + "/" + std::string(40, 'c')});
  const auto read = ns::readJson(answer.response().body);
  return *ns::find(*read->as<ns::Dictionary>(), "token")->as<std::string>();
}

// Members are released in reverse order: the sync service lets go first, then the controller and
// the context, and the directory holding the store goes last.
struct Setup {
  qvtest::TempDir dir;
  std::shared_ptr<cd::Context> moc;
  std::shared_ptr<qv::recording::DeliveryController> controller;
  std::shared_ptr<qv::sync::SyncService> sync;
};

// Each call makes a new store in its own directory, so no records carry over from an earlier
// round. It also fetches a token over the network, which is why the benchmarks call it with timing
// paused.
std::unique_ptr<Setup> setup() {
  auto made = std::make_unique<Setup>();
  const auto bundle = qv::core::pluginBundle();
  made->moc = qv::core::openLocalMessageStore(bundle.get(),
                                              ns::Result<std::filesystem::path>(made->dir.path()));
  made->controller = qv::recording::DeliveryController::make();
  made->controller->setMoc(made->moc);
  qv::sync::SyncDependencies deps;
  deps.identity = [] {
    return qv::sync::makeSyncIdentity("b@bench.test", "b", std::string(32, 'b'));
  };
  deps.host = [] { return service().host(); };
  deps.tokens = qv::crm::TokenStore(std::string(qv::core::kPluginBundleIdentifier));
  made->sync = std::make_shared<qv::sync::SyncService>(made->controller, std::move(deps));
  // The controller gets its sync state and its token here, before any record is added or any
  // exchange begins.
  made->controller->setSyncStatusIsSet(true);
  made->controller->setUserIsSyncing(true);
  made->controller->setSyncToken(token());
  return made;
}

// The final argument is true for the last record only, so a list of one hash passes true at once.
// The empty block then waits its turn on the controller's queue, behind the work the adds put
// there.
void add(Setup& s, const std::vector<std::string>& hashes) {
  for (std::size_t i = 0; i < hashes.size(); ++i)
    s.controller->addRecord(std::nullopt, hashes[i], 7, 0, ns::Date{1.7e9 + static_cast<double>(i)},
                            false, i + 1 == hashes.size());
  (void)s.controller->queue().sync([] {});
}

// The wait relies on exchanging() being true by the time the sync call returns; otherwise the loop
// would end at once. Polling every 200 microseconds can add about one sleep to each exchange,
// which weighs most on the single pushes. The last line lets work left on the controller's queue
// finish inside the timed part.
void exchangeAndWait(Setup& s) {
  s.sync->syncMessagesWithRemote();
  while (s.sync->exchanging())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  (void)s.controller->queue().sync([] {});
}

// What each configuration sent, for the per-record figures.
std::map<std::string, std::pair<double, double>>& sent() {  // requests, bytes per record
  // Keys look like "exchange/100" or "singly/1", and main builds the same strings to find them. A
  // later run of a configuration overwrites its entry.
  static std::map<std::string, std::pair<double, double>> figures;
  return figures;
}

void BM_OneExchange(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Building the store, hashing and adding the records are left out of the time; only the
    // exchange counts.
    state.PauseTiming();
    auto s = setup();
    const auto hashes = digests(n);
    add(*s, hashes);
    state.ResumeTiming();
    exchangeAndWait(*s);
  }
  // These bytes are computed, not measured: 2 for the brackets, then 126 for each item and 1 for
  // its separator. For 100 records that is 12,702 bytes, or 127.02 each.
  double bytes = 2;
  for (int i = 0; i < n; ++i)
    bytes += item(std::string(40, 'x')).size() + 1;
  // Adding 499 before dividing rounds the number of batches up: 1 and 100 records need one
  // request, while 10,000 need 20, or 0.002 a record.
  sent()["exchange/" + std::to_string(n)] = {((n + 499) / 500) / static_cast<double>(n), bytes / n};
}

void BM_PushedSingly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto s = setup();
    const auto hashes = digests(n);
    state.ResumeTiming();
    // Unlike the single exchange, adding each record is timed here too, since it alternates with
    // the exchanges.
    for (const auto& hash : hashes) {
      add(*s, {hash});
      exchangeAndWait(*s);
    }
  }
  // One record per request: a 126-byte item and its two brackets make 128 bytes.
  sent()["singly/" + std::to_string(n)] = {
      1.0, static_cast<double>(item(std::string(40, 'x')).size() + 2)};
}

// The floor: the same bodies posted by bare libcurl, one reused handle.
void postBodies(const std::vector<std::string>& bodies, const std::string& url) {
  // The handle lives as long as the process, so libcurl can keep its connection open between
  // bodies and between rounds, and the floor need not pay for a new handshake each time.
  static CURL* const easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, service().caFile().c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Claiming the full size discards the answer. Without a callback libcurl would write it to
  // standard output, and a smaller number would abort the transfer.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  for (const auto& body : bodies) {
    // libcurl keeps this pointer without copying the text, so the body has to stay alive until the
    // transfer returns.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_perform(easy);
  }
}

// Cuts the hashes into JSON arrays of at most `size` items: 10,000 hashes by 500 give 20 bodies,
// and a size of 1 gives one array per hash. The size must be above zero or the loop would not
// advance; no hashes give no bodies.
std::vector<std::string> batches(const std::vector<std::string>& hashes, std::size_t size) {
  std::vector<std::string> bodies;
  for (std::size_t start = 0; start < hashes.size(); start += size) {
    std::string body = "[";
    for (std::size_t i = start; i < std::min(hashes.size(), start + size); ++i)
      body += (i == start ? "" : ",") + item(hashes[i]);
    bodies.push_back(body + "]");
  }
  return bodies;
}

void BM_FloorExchange(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // One token serves all rounds and is fetched before the loop, outside the timing.
  const std::string url = "https://" + service().host() + "/message-list/" + token();
  for (auto _ : state) {
    state.PauseTiming();
    const auto bodies = batches(digests(n), 500);
    state.ResumeTiming();
    postBodies(bodies, url);
  }
}

void BM_FloorSingly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string url = "https://" + service().host() + "/message-list/" + token();
  for (auto _ : state) {
    state.PauseTiming();
    const auto bodies = batches(digests(n), 1);
    state.ResumeTiming();
    postBodies(bodies, url);
  }
}

// The fixed count of 3 and the real-time setting become part of the reported name,
// "/iterations:3/real_time", which main looks up. Changing either here means changing it there.
BENCHMARK(BM_OneExchange)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FloorExchange)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PushedSingly)
    ->Arg(1)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FloorSingly)
    ->Arg(1)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Keeps each run's wall time for the ratios and still prints the usual table. The values are
// milliseconds because each benchmark here is registered with that unit.
class RealRatio : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      millis[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> millis;
};

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::bindMainToCurrentThread();
  // The temporary home is made before the service, the bundle and the stores, so it is in place
  // before they start and, being the first of these statics, is destroyed after the service.
  home();
  ns::setURLLoadingSettings({.caFile = service().caFile()});
  auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
  if (!bundle) return 1;
  // setup() asks for this bundle, so it must be set before any benchmark runs.
  qv::core::setPluginBundle(*bundle);
  benchmark::Initialize(&argc, argv);
  RealRatio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("load average: %s\n", qvbench::loadAverage().c_str());
  // Prints nothing when either run is absent, as under a filter, or when the floor is zero. A run
  // of 30 ms over a floor of 10 ms prints 3.00x.
  const auto ratio = [&](const std::string& mine, const std::string& floor) {
    const auto a = reporter.millis.find(mine + "/iterations:3/real_time");
    const auto b = reporter.millis.find(floor + "/iterations:3/real_time");
    if (a == reporter.millis.end() || b == reporter.millis.end() || b->second <= 0) return;
    std::printf("%-22s %9.2f ms  floor %9.2f ms  ratio %.2fx\n", mine.c_str(), a->second, b->second,
                a->second / b->second);
  };
  for (const int n : {1, 100, 10000}) {
    const std::string key = "exchange/" + std::to_string(n);
    ratio("BM_OneExchange/" + std::to_string(n), "BM_FloorExchange/" + std::to_string(n));
    // Checked first because looking up an absent key with [] would insert it with zero figures.
    if (sent().count(key))
      std::printf("  %s: %.4f requests and %.1f body bytes per record (floor: the same)\n",
                  key.c_str(), sent()[key].first, sent()[key].second);
  }
  for (const int n : {1, 100}) {
    const std::string key = "singly/" + std::to_string(n);
    ratio("BM_PushedSingly/" + std::to_string(n), "BM_FloorSingly/" + std::to_string(n));
    if (sent().count(key))
      std::printf("  %s: %.4f requests and %.1f body bytes per record (floor: the same)\n",
                  key.c_str(), sent()[key].first, sent()[key].second);
  }
  benchmark::Shutdown();
  return 0;
}
