// Attaching a message's attachments:
// - the attachment lines and links added to the bodies: 20 attachments into 2 MB of HTML (the
//   uploads answered at once), beside the least that any such change costs, one copy of the HTML
//   with the list inserted before "</body>";
// - one 25 MB attachment put into the file box through the CRM client, as attaching a message does
//   it (base64 text, the upload call, its answer), against the stand-in CRM on loopback: wall time
//   beside bare libcurl posting the same body to the same stand-in in the same run, and the peak of
//   memory the upload needs beyond the attachment's bytes, over the size of its base64 text (the
//   bytes allocated through operator new and the growth of the process's peak resident set).
// Every figure is printed with the load average before and after.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/crm_client.h"
#include "bench/support/peak_allocation.h"
#include "bench/support/ratio_reporter.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "platform/mail/message.h"
#include "platform/mail/message_data.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/security/keychain.h"
#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/encoder.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/message_attach.h"
#include "plugin/crm/service_configuration.h"
#include "plugin/crm/simple_oauth2.h"
#include "plugin/recording/delivery_controller.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

// --- the bodies: 20 attachments into 2 MB of HTML ----------------------------------------------

const std::string& html() {
  static const std::string text = [] {
    std::string made = "<html><body>";
    while (made.size() < (2u << 20))
      made += "<p>Line of the quote with <b>some</b> markup.</p>\n";
    for (int i = 0; i < 20; ++i)
      made += "<object name=\"file" + std::to_string(i) + ".pdf\" type=x>inline</object>";
    return made + "</body></html>";
  }();
  return text;
}

const std::vector<qv::crm::AttachmentFile>& files() {
  static const std::vector<qv::crm::AttachmentFile> made = [] {
    std::vector<qv::crm::AttachmentFile> list;
    for (int i = 0; i < 20; ++i)
      list.push_back({"file" + std::to_string(i) + ".pdf", ns::Data(1024, 7)});
    return list;
  }();
  return made;
}

void BM_UpdateBodies(benchmark::State& state) {
  std::int64_t next = 1;
  for (auto _ : state) {
    std::string body = html();
    std::string text = "Text body";
    qv::crm::updateBodies(body, text, files(), "https://acme.crm.test/Download?Id=",
                          [&](const qv::crm::AttachmentFile&) { return next++; });
    benchmark::DoNotOptimize(body);
  }
}

void BM_CopyAndInsert(benchmark::State& state) {
  const std::string list(2000, 'x');
  for (auto _ : state) {
    std::string body = html();
    body.insert(body.find("</body>"), list);
    benchmark::DoNotOptimize(body);
  }
}

// --- one 25 MB attachment into the file box ------------------------------------------------------

constexpr std::size_t kLargeBytes = std::size_t{25} << 20;
constexpr const char* kClientId = "bench client";
constexpr const char* kClientSecret = "bench secret";
constexpr const char* kToken = "bench-token";
constexpr const char* kFileName = "large.pdf";

qvtest::TempHome& home() {
  static qvtest::TempHome made;
  return made;
}
qvtest::StandinCrm& crm() {
  static qvtest::StandinCrm made(
      {"--client-id", kClientId, "--client-secret", kClientSecret, "--access-token", kToken});
  return made;
}

const qv::crm::AttachmentFile& largeFile() {
  static const qv::crm::AttachmentFile file = [] {
    qv::crm::AttachmentFile made{kFileName, ns::Data(kLargeBytes)};
    std::uint32_t state = 12345;
    for (auto& byte : made.bytes) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    return made;
  }();
  return file;
}

// The CRM client signed in with the stand-in's token (kept in the keychain, as after a sign-in).
std::shared_ptr<qv::crm::InfusionsoftController> signedInClient() {
  static const auto client = []() -> std::shared_ptr<qv::crm::InfusionsoftController> {
    const std::string host = crm().baseUrl().substr(std::string("https://").size());
    qv::crm::setServiceConfiguration(qv::crm::ServiceConfiguration{
        kClientId, kClientSecret, host, host, "crm.test", "x-quorvella://oauth.quorvella.test/cb"});
    const double now = static_cast<double>(std::time(nullptr));
    auto keychain = sec::Keychain::user();
    const std::string expiry = std::to_string(now - qv::crm::kReferenceDateOffset + 7200);
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{"Quorvella: Access Token", kToken},
          {"Quorvella: Refresh Token", "bench-refresh"},
          {"Quorvella: Date Token Expires", expiry}})
      if (!keychain.setPassword(name, name, value)) return nullptr;
    auto made = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    if (!made) return nullptr;
    if (!ns::RunLoop::main().runUntil([&] { return !made->apiKey().empty(); }, 20)) return nullptr;
    ns::RunLoop::main().runFor(2);  // the sign-in's own requests are answered
    return made;
  }();
  return client;
}

// The upload as attaching a message makes it, on a worker thread (never the main thread).
std::optional<std::int64_t> uploadLarge() {
  std::optional<std::int64_t> id;
  std::thread worker([&] { id = signedInClient()->uploadAttachment(largeFile(), std::nullopt); });
  worker.join();
  return id;
}

// The body the client sends for the upload, for bare libcurl to post.
const std::string& uploadBody() {
  static const std::string body = [] {
    std::string encoded;
    xmlrpc::appendBase64(encoded, largeFile().bytes);
    auto made = xmlrpc::encodeCall("FileService.uploadFile", {ns::Value(std::string(kToken)),
                                                              ns::Value(std::string(kFileName)),
                                                              ns::Value(std::move(encoded))});
    return made ? *made : std::string();
  }();
  return body;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Bare libcurl: the same body to the same address, with one reused handle.
bool postBare(CURL* curl, std::string& answer) {
  answer.clear();
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, uploadBody().data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadBody().size()));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  return curl_easy_perform(curl) == CURLE_OK && answer.find("<int>") != std::string::npos;
}

bool failed = false;

void BM_Upload25MB(benchmark::State& state) {
  for (auto _ : state) {
    const auto id = uploadLarge();
    if (!id || *id < 1) {
      failed = true;
      state.SkipWithError("the stand-in CRM gave no file id");
      break;
    }
  }
}

void BM_BareCurl25MB(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, crm().apiUrl(kToken).c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, crm().caFile().c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  std::string answer;
  for (auto _ : state) {
    if (!postBare(curl, answer)) {
      failed = true;
      state.SkipWithError("bare libcurl got no file id");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

// The process's peak resident set (VmHWM) in bytes; writing 5 to clear_refs starts it again from
// the present resident set.
std::size_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

struct Memory {
  double allocatedRatio = 0;  // peak bytes allocated while uploading / base64 size
  double residentRatio = -1;  // peak resident growth / base64 size; -1 when not measurable
};

Memory uploadMemory() {
  const double base64 = static_cast<double>(xmlrpc::base64Length(kLargeBytes));
  (void)largeFile();
  const bool resident = resetPeakResident();
  const std::size_t before = peakResident();
  qvbench::startPeakAllocation();
  const auto id = uploadLarge();
  const std::size_t peakBytes = qvbench::stopPeakAllocation();
  const std::size_t after = peakResident();
  if (!id || *id < 1) failed = true;
  Memory memory;
  memory.allocatedRatio = static_cast<double>(peakBytes) / base64;
  if (resident && after >= before)
    memory.residentRatio = static_cast<double>(after - before) / base64;
  return memory;
}

// --- the recording notification to the first request --------------------------------------------

using Clock = std::chrono::steady_clock;

// Relays TCP connections on loopback to the stand-in CRM, noting when each one arrives. TLS goes
// through it untouched (the stand-in's certificate names the address, not the port).
class Relay {
 public:
  explicit Relay(int upstreamPort) : upstream_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    std::thread([this] { accepting(); }).detach();
  }
  int port() const { return port_; }
  // When the first connection after `since` arrived, if one did.
  std::optional<Clock::time_point> firstSince(Clock::time_point since) {
    const std::lock_guard lock(mutex_);
    for (const auto at : arrivals_)
      if (at >= since) return at;
    return std::nullopt;
  }

 private:
  static void pump(int from, int to) {
    char buffer[65536];
    for (ssize_t got; (got = ::read(from, buffer, sizeof buffer)) > 0;)
      if (::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
    ::shutdown(to, SHUT_WR);
  }
  void accepting() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      {
        const std::lock_guard lock(mutex_);
        arrivals_.push_back(Clock::now());
      }
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(upstream_));
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      std::thread([client, server] {
        std::thread back([client, server] { pump(server, client); });
        pump(client, server);
        back.join();
        ::close(client);
        ::close(server);
      }).detach();
    }
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
};

Relay& relay() {
  static Relay made(std::stoi(crm().baseUrl().substr(crm().baseUrl().rfind(':') + 1)));
  return made;
}

// A second CRM client whose calls go through the relay, handed to the recording controller.
std::shared_ptr<qv::crm::InfusionsoftController> relayedClient() {
  static const auto client = []() -> std::shared_ptr<qv::crm::InfusionsoftController> {
    const std::string host = crm().baseUrl().substr(std::string("https://").size());
    const std::string relayed = "127.0.0.1:" + std::to_string(relay().port());
    qv::crm::setServiceConfiguration(
        qv::crm::ServiceConfiguration{kClientId, kClientSecret, host, relayed, "crm.test",
                                      "x-quorvella://oauth.quorvella.test/cb"});
    auto made = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    if (!made) return nullptr;
    if (!ns::RunLoop::main().runUntil([&] { return !made->apiKey().empty(); }, 20)) return nullptr;
    ns::RunLoop::main().runFor(2);
    made->setMoc(qvbench::newCache());
    made->setHasNetworkConnection(true);
    made->setAllowedToFulfillRequests(true);
    const auto controller = qv::recording::DeliveryController::sharedController();
    controller->setRemoteController(made);
    controller->setupNotifications();
    return made;
  }();
  return client;
}

// A received message from a contact the CRM knows (not in the cache), each with its own identity.
std::shared_ptr<mail::Message> receivedMessage() {
  static int made = 0;
  const int minutes = made++;
  char date[64];
  std::snprintf(date, sizeof date, "Date: Tue, 30 Dec 2014 %02d:%02d:00 +0000\r\n",
                minutes / 60 % 24, minutes % 60);
  auto data = mail::parseMessage(
      "From: Jo Bloggs <jo@bloggs.test>\r\nTo: ann@own.test\r\n"
      "Subject: Quote\r\n" +
      std::string(date) + "Message-ID: <" + std::to_string(minutes) +
      "@bench.test>\r\n\r\nPlease send a quote.\r\n");
  return data.ok() ? mail::Message::make(std::move(*data)) : nullptr;
}

double medianMicros(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int kNotifications = 21;

// The recording notification to the look-up's connection, each message left to finish its road.
double notificationToRequest() {
  const auto controller = qv::recording::DeliveryController::sharedController();
  std::vector<double> took;
  for (int i = 0; i < kNotifications; ++i) {
    const auto message = receivedMessage();
    if (!message) return -1;
    const Clock::time_point start = Clock::now();
    ns::NotificationCenter::defaultCenter().post(qv::recording::kShouldSendMessageNotification,
                                                 qv::recording::makeRecordingRequest(message, {}));
    std::optional<Clock::time_point> arrived;
    ns::RunLoop::main().runUntil([&] { return (arrived = relay().firstSince(start)).has_value(); },
                                 10);
    if (!arrived) return -1;
    took.push_back(std::chrono::duration<double, std::micro>(*arrived - start).count());
    const std::string id = objc::send<std::string>(message, "uniqueQuorvellaID");
    ns::RunLoop::main().runUntil([&] { return !controller->isOnRoad(id); }, 30);
    ns::RunLoop::main().runFor(0.05);
  }
  return medianMicros(took);
}

// The floor: the same notification, posted the same way, whose observer only connects to the
// relay.
double notificationToConnect() {
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      "QVLBenchConnectNotification", nullptr, ns::Queue::main(), [](const ns::Notification&) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(relay().port()));
        (void)::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(socket);
      });
  std::vector<double> took;
  for (int i = 0; i < kNotifications; ++i) {
    const Clock::time_point start = Clock::now();
    ns::NotificationCenter::defaultCenter().post("QVLBenchConnectNotification",
                                                 qv::recording::makeRecordingRequest({}, {}));
    std::optional<Clock::time_point> arrived;
    ns::RunLoop::main().runUntil([&] { return (arrived = relay().firstSince(start)).has_value(); },
                                 10);
    if (!arrived) return -1;
    took.push_back(std::chrono::duration<double, std::micro>(*arrived - start).count());
    ns::RunLoop::main().runFor(0.01);
  }
  return medianMicros(took);
}

// The message hooks grafted as the bundle grafts them, on release 10.13.
bool graftHooks() {
  static qvtest::TempDir folder;
  const auto file = folder.path() / "SystemVersion.plist";
  if (!mail::writeSystemVersionFile(file.string(), {10, 13, 0})) return false;
  ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
  objc::runPendingLoadSteps();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("UpdateBodies/20 attachments, 2 MB HTML", BM_UpdateBodies)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CopyAndInsert/2 MB HTML", BM_CopyAndInsert)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Upload/25 MB attachment", BM_Upload25MB)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BareCurl/25 MB upload body", BM_BareCurl25MB)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();

  ns::RunLoop::bindMainToCurrentThread();
  home();
  ns::setURLLoadingSettings({.caFile = crm().caFile()});
  if (!signedInClient()) {
    std::fprintf(stderr, "the CRM client did not sign in with the stand-in's token\n");
    return 1;
  }
  (void)uploadBody();
  (void)uploadLarge();  // warms the connection and the stand-in
  const Memory memory = uploadMemory();
  double toRequest = -1;
  double toConnect = -1;
  if (graftHooks() && relayedClient()) {
    toConnect = notificationToConnect();
    toRequest = notificationToRequest();
  }

  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();
  const auto update = reporter.micros.find("UpdateBodies/20 attachments, 2 MB HTML");
  const auto anchor = reporter.micros.find("CopyAndInsert/2 MB HTML");
  if (update != reporter.micros.end() && anchor != reporter.micros.end()) {
    std::printf(
        "\n20 attachments into 2 MB of HTML: %.1f us (aim < 10000 us), %.2fx one copy "
        "with the list inserted (%.1f us)\n",
        update->second, update->second / anchor->second, anchor->second);
  }
  const auto upload = reporter.realMicros.find("Upload/25 MB attachment/iterations:5/real_time");
  const auto bare = reporter.realMicros.find("BareCurl/25 MB upload body/iterations:5/real_time");
  if (upload != reporter.realMicros.end() && bare != reporter.realMicros.end()) {
    std::printf(
        "25 MB attachment uploaded: %.1f ms wall, %.2fx bare libcurl posting the same body "
        "(%.1f ms; aim <= 1.3x)\n",
        upload->second / 1000, upload->second / bare->second, bare->second / 1000);
  }
  std::printf(
      "25 MB attachment uploaded: peak allocated %.2fx its base64 size (%zu bytes; aim <= 1.5x)",
      memory.allocatedRatio, xmlrpc::base64Length(kLargeBytes));
  if (memory.residentRatio >= 0) std::printf(", peak resident growth %.2fx", memory.residentRatio);
  std::printf("\n");
  if (toRequest >= 0 && toConnect > 0) {
    std::printf(
        "recording notification to the look-up reaching the CRM: median %.0f us of %d (aim < 1000 "
        "us), %.2fx a notification that only connects (%.0f us)\n",
        toRequest, kNotifications, toRequest / toConnect, toConnect);
  } else {
    failed = true;
    std::printf("recording notification to request: not measured (no request arrived)\n");
  }
  std::printf("load average before %s, after %s\n", before.c_str(), after.c_str());
  if (failed) std::printf("an upload failed: the figures above are not usable\n");
  return failed ? 1 : 0;
}
