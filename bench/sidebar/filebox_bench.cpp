// The file box through the sidebar against the stand-in CRM: a 25 MB file opened (fetched and
// written off the main thread, put in place and opened on it), beside the bare base64 decode and
// write of the same bytes in the same run; and the longest main-thread step while the download
// runs and while 3 files of 20 MB each are confirmed in the open panel and uploaded. Prints the
// ratio and the steps with the load average.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/crm_client.h"
#include "bench/support/ratio_reporter.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "platform/net/scripted_reachability.h"
#include "platform/security/keychain.h"
#include "platform/xmlrpc/base64.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/file_record.h"
#include "plugin/crm/service_configuration.h"
#include "plugin/sidebar/file_box.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using objc::Id;

// The shift is done in std::size_t: 25 << 20 is 26,214,400 bytes, and the base64 text of that is
// about a third longer.
constexpr std::size_t kDownloadBytes = std::size_t{25} << 20;
constexpr std::size_t kUploadBytes = std::size_t{20} << 20;
constexpr const char* kToken = "bench-start-token";

// The same seed gives the same bytes on every run, so runs are comparable. Only the low 8 bits of
// each 32-bit draw are kept.
ns::Data randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  ns::Data data(size);
  for (auto& byte : data)
    byte = static_cast<std::uint8_t>(random());
  return data;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Everything the runs share, made once.
struct World {
  qvtest::TempHome home;
  qvtest::StandinCrm crm{std::vector<std::string>{"--access-token", kToken}};
  std::shared_ptr<net::ScriptedReachability> network =
      std::make_shared<net::ScriptedReachability>();
  std::shared_ptr<qv::crm::InfusionsoftController> client;
  std::shared_ptr<qv::sidebar::SidebarController> sidebar;
  Id file;
  std::string encoded;  // the 25 MB file as the CRM answers it
  std::vector<fs::path> uploads;
  // Raised by the observer set at the end of the constructor; the upload benchmark compares it
  // with an earlier reading to know when its files are through.
  int fileBoxLoads = 0;
  ns::ObserverToken loads;

  World() {
    // Comes first because the setup below already turns the main loop on this thread.
    ns::RunLoop::bindMainToCurrentThread();
    ns::setURLLoadingSettings({.caFile = crm.caFile()});
    const std::string host = crm.baseUrl().substr(std::string("https://").size());
    qv::crm::setServiceConfiguration(
        qv::crm::ServiceConfiguration{"id", "secret", host, host, "crm.test", "x-bench://cb"});
    qv::core::MRPUtilities::sharedInstance().startTrackingReachability(network);
    network->reportReachable();
    qv::core::SettingsDomain settings;
    (void)settings.setObject("ApplicationUserName", "ada@acme.test");
    (void)settings.setObject("InfusionsoftIDForUser", 7);
    for (const char* entry : {"Quorvella: Access Token", "Quorvella: Refresh Token"})
      (void)sec::Keychain::user().setPassword(entry, entry, kToken);
    (void)sec::Keychain::user().setPassword("Quorvella: Date Token Expires",
                                            "Quorvella: Date Token Expires", "2000000000");
    client = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    client->setMoc(qvbench::newCache());
    // The later steps need a client that holds both a user and a non-empty API key, so the loop is
    // turned until both are there or the limit is reached.
    auto& loop = ns::RunLoop::main();
    (void)loop.runUntil([&] { return client->user() != nullptr && !client->apiKey().empty(); }, 30);
    client->setAllowedToFulfillRequests(true);
    client->setHasNetworkConnection(true);

    sidebar = qv::sidebar::SidebarController::make();
    (void)sidebar->view();
    sidebar->useRemoteController(client);
    sidebar->setCustomer(nullptr);  // contact 0 below: the stand-in keeps such files too

    const ns::Data bytes = randomBytes(kDownloadBytes, 1);
    xmlrpc::appendBase64(encoded, bytes);
    std::int64_t id = 0;
    // uploadToFileBox hands the id back as its result, so it runs on a second thread while this
    // one keeps turning the main loop. An id of 0 stands for no answer yet, and a failed upload
    // leaves it at 0.
    std::thread upload(
        [&] { id = client->uploadToFileBox("bench.bin", encoded, 102).value_or(0); });
    (void)loop.runUntil([&] { return id != 0; }, 120);
    // The thread's lambda refers to the locals id and encoded, so it has to end before the
    // constructor goes on.
    upload.join();
    // A record made by hand: the id the CRM gave and the name used for the upload are what the
    // open benchmark passes to the sidebar.
    auto record = qv::crm::File::make(nullptr);
    record->setIdentifier(id);
    record->fileName = "bench.bin";
    file = record;

    // Seeds 10, 11 and 12 differ from the download's seed 1, so no file repeats another's
    // contents.
    for (unsigned i = 0; i < 3; ++i) {
      const fs::path path = home.path() / ("upload-" + std::to_string(i) + ".bin");
      const ns::Data data = randomBytes(kUploadBytes, 10 + i);
      // The stream is a temporary that dies at the end of this statement, so the file is flushed
      // and closed before its path is listed.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()),
                 static_cast<std::streamsize>(data.size()));
      uploads.push_back(path);
    }
    // Added last, so load notices posted during the setup are not counted.
    loads = ns::NotificationCenter::defaultCenter().addObserver(
        std::string(qv::crm::kMRPLoadSucceededNotification), nullptr,
        [this](const ns::Notification& note) {
          // The entry can be missing or hold something other than a string; both are passed over,
          // and only the type FileBox counts.
          const ns::Value* type = ns::find(note.userInfo, qv::crm::kMRPLoadNotificationType);
          if (type && type->as<std::string>() && *type->as<std::string>() == "FileBox")
            ++fileBoxLoads;
        });
  }
};

// Built on the first call, which main makes before any benchmark runs, so no timing includes the
// setup.
World& world() {
  static World made;
  return made;
}

// The longest main-thread step seen by each kind of run, in milliseconds.
double longestDownloadStep = 0;
double longestUploadStep = 0;

// Runs the main loop until `done`, timing each piece of work it does.
template <class Done>
double runMeasured(Done done, double limitSeconds = 120) {
  // Returns the longest single step, not the sum: steps of 3, 12 and 5 ms give 12. At the time
  // limit it returns what it has seen, without telling the caller that `done` was never true.
  double longest = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!done() && Clock::now() < deadline) {
    const auto start = Clock::now();
    const bool worked = ns::RunLoop::main().runOnce();
    // A pass that found nothing to do is not a step and is left out.
    if (worked) longest = std::max(longest, millisSince(start));
    // Keeps the wait from spinning on a core the worker threads could use. The pause is outside
    // the step's time but inside the benchmark's wall time.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return longest;
}

void BM_OpenThroughTheSidebar(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    // The list of opened URLs is not emptied between iterations, so each one waits for it to grow
    // past its own starting size.
    const std::size_t before = ui::Workspace::shared().openedURLs().size();
    const auto start = Clock::now();
    // The call itself runs on the main thread outside the loop, so its duration is the first
    // candidate for the longest step.
    objc::send<void(Id)>(w.sidebar, "downloadAndOpenFile:", w.file);
    double longest = millisSince(start);
    longest = std::max(
        longest, runMeasured([&] { return ui::Workspace::shared().openedURLs().size() > before; }));
    longestDownloadStep = std::max(longestDownloadStep, longest);
  }
}

// The anchor does its work on one thread with no CRM involved, starting from the same base64 text
// that was uploaded.
void BM_DecodeAndWrite(benchmark::State& state) {
  auto& w = world();
  const fs::path target = w.home.path() / "anchor.bin";
  for (auto _ : state) {
    auto bytes = xmlrpc::decodeBase64(w.encoded);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    // Closing inside the timed loop makes the flush of the stream's last buffer part of the
    // figure.
    out.close();
    benchmark::DoNotOptimize(bytes);
  }
  fs::remove(target);
}

void BM_ConfirmThreeUploads(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    // One FileBox load is awaited for each of the three files, so a reading of 3 before the second
    // iteration means waiting for 6.
    const int before = w.fileBoxLoads;
    objc::send<void(Id)>(w.sidebar, "addNewFile:", Id());
    const auto panels = ui::shownOpenPanels();
    // Without a panel there is nothing to confirm, and the loop must be left after SkipWithError.
    if (panels.empty()) {
      state.SkipWithError("no open panel");
      break;
    }
    // The step clock starts only once the panel is up; the benchmark's own time also includes
    // opening it.
    const auto start = Clock::now();
    (void)panels.front()->choose(w.uploads);
    double longest = millisSince(start);
    longest = std::max(longest, runMeasured([&] { return w.fileBoxLoads >= before + 3; }));
    longestUploadStep = std::max(longestUploadStep, longest);
  }
}

// The wall time of each run in microseconds: the download's work is on other threads and in the
// stand-in, so its CPU time on the benchmark's thread says little.
class WallReporter : public qvbench::RatioReporter {
 public:
  // With repetitions, the single runs and the median share one run name. The median is reported
  // after them and so replaces their value; the other aggregates are dropped.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Brings milliseconds to microseconds: 850 ms is kept as 850,000.
      wall[run.run_name.str()] =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
    }
    RatioReporter::ReportRuns(runs);
  }
  std::map<std::string, double> wall;
};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the benchmarks run, or the first of them would be charged with building the
  // World.
  world();
  benchmark::RegisterBenchmark("OpenThroughTheSidebar/25 MB", BM_OpenThroughTheSidebar)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("DecodeAndWrite/25 MB", BM_DecodeAndWrite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ConfirmThreeUploads/3 x 20 MB", BM_ConfirmThreeUploads)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  WallReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();
  std::printf("\n");
  // The library adds the fixed iteration count and the real-time mark to the name, so a change to
  // Iterations or UseRealTime above must be made in these keys too.
  const auto open = reporter.wall.find("OpenThroughTheSidebar/25 MB/iterations:3/real_time");
  const auto anchor = reporter.wall.find("DecodeAndWrite/25 MB/iterations:3/real_time");
  // A filter on the command line can leave either one out, and then no ratio is printed.
  if (open != reporter.wall.end() && anchor != reporter.wall.end()) {
    std::printf(
        "25 MB opened through the sidebar and the stand-in: %.1f ms, %.2fx the bare "
        "decode and write of the same bytes (%.1f ms)\n",
        open->second / 1000, open->second / anchor->second, anchor->second / 1000);
  }
  // A kind of run that was filtered out shows as 0.00 ms.
  std::printf(
      "longest main-thread step: %.2f ms while opening, %.2f ms while confirming "
      "3 x 20 MB uploads (aim < 50 ms)\n",
      longestDownloadStep, longestUploadStep);
  std::printf("load average before %s, after %s\n", before.c_str(), after.c_str());
  return 0;
}
