// Decoding a 500-row contact-action answer and a 53-field contact: ours against Python's
// xmlrpc.client (timed in a child process on the same bytes) and xmlrpc-c when built with it.
// Encoding a 25 MB upload: throughput, and the peak of memory allocated while encoding over the
// base64 size and over the file size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/decoder.h"
#include "platform/xmlrpc/encoder.h"

#ifdef QV_HAVE_XMLRPC_C
#include <xmlrpc-c/base.h>
#endif

// --- allocation tracking, for the encoder's peak memory -----------------------------------------

// Only blocks allocated while `tracking` is on are counted, so the decoding benchmarks run at
// full speed.
namespace {
std::atomic<bool> tracking{false};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

struct BlockHeader {
  std::size_t size;
  bool tracked;
};
static_assert(sizeof(BlockHeader) <= sizeof(std::max_align_t));

void* allocate(std::size_t size) {
  auto* header = static_cast<BlockHeader*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!header) throw std::bad_alloc();
  header->size = size;
  header->tracked = tracking.load(std::memory_order_relaxed);
  if (header->tracked) {
    const auto now = liveBytes += size;
    auto peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  }
  return reinterpret_cast<char*>(header) + sizeof(std::max_align_t);
}

void release(void* pointer) {
  if (!pointer) return;
  auto* header =
      reinterpret_cast<BlockHeader*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
  if (header->tracked) liveBytes -= header->size;
  std::free(header);
}
}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* pointer) noexcept {
  release(pointer);
}
void operator delete[](void* pointer) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer);
}

namespace {

using ns::Value;

// The answer that returns `value`, written by our encoder as a call and turned into an answer.
std::string answerOf(const Value& value) {
  const std::string call = xmlrpc::encodeCall("Bench.answer", {value}).value();
  const auto params = call.find("<params>");
  const auto end = call.find("</methodCall>");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodResponse>" +
         call.substr(params, end - params) + "</methodResponse>";
}

const std::string& contactActions() {
  static const std::string answer = [] {
    ns::Array rows;
    for (int i = 0; i < 500; ++i) {
      rows.push_back(Value(ns::Dictionary{
          {"Id", Value(10000 + i)},
          {"ContactId", Value(101)},
          {"ActionType", Value(i % 3 ? "Call" : "Email")},
          {"ActionDescription", Value("Follow-up about the renewal, step " + std::to_string(i))},
          {"CreationNotes", Value("Spoke with the customer about pricing & the <new> plan. They "
                                  "asked for a quote by Friday; send the usual documents.")},
          {"CreationDate", Value(ns::Date{1700000000.0 + i * 3600})},
          {"ActionDate", Value(ns::Date{1700003600.0 + i * 3600})},
          {"CompletionDate", Value(ns::Date{1700007200.0 + i * 3600})},
          {"EndDate", Value(ns::Date{1700010800.0 + i * 3600})},
          {"UserID", Value(7)},
          {"CreatedBy", Value(7)},
          {"Priority", Value(i % 5)},
          {"IsAppointment", Value(i % 2)},
          {"ObjectType", Value(i % 2 ? "Task" : "Note")}}));
    }
    return answerOf(Value(std::move(rows)));
  }();
  return answer;
}

const std::string& contact() {
  static const std::string answer = [] {
    const char* fields[] = {"FirstName",  "MiddleName",    "LastName",        "JobTitle",
                            "Company",    "Nickname",      "Title",           "Suffix",
                            "Email",      "EmailAddress2", "EmailAddress3",   "Website",
                            "Phone1",     "Phone1Type",    "Phone1Ext",       "Phone2",
                            "Phone2Type", "Phone2Ext",     "Phone3",          "Phone3Type",
                            "Phone3Ext",  "Fax1",          "Fax1Type",        "Fax2",
                            "Fax2Type",   "Address1Type",  "StreetAddress1",  "StreetAddress2",
                            "City",       "State",         "PostalCode",      "ZipFour1",
                            "Country",    "Address2Type",  "Address2Street1", "Address2Street2",
                            "City2",      "State2",        "PostalCode2",     "ZipFour2",
                            "Country2",   "Address3Type",  "Address3Street1", "Address3Street2",
                            "City3",      "State3",        "PostalCode3",     "ZipFour3",
                            "Country3",   "ContactType",   "LeadSource"};
    ns::Dictionary row{{"Id", Value(101)}, {"LeadSourceId", Value(3)}};
    for (const char* field : fields)
      row[field] = Value(std::string(field) + " of Jo Bloggs");
    return answerOf(Value(std::move(row)));
  }();
  return answer;
}

void BM_DecodeContactActions_Ours(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(xmlrpc::decodeResponse(contactActions()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(contactActions().size()));
}
BENCHMARK(BM_DecodeContactActions_Ours)->Unit(benchmark::kMicrosecond);

void BM_DecodeContact_Ours(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(xmlrpc::decodeResponse(contact()));
}
BENCHMARK(BM_DecodeContact_Ours)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_XMLRPC_C
void decodeWithXmlrpcC(const std::string& body) {
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  xmlrpc_value* result = nullptr;
  int faultCode = 0;
  const char* faultString = nullptr;
  xmlrpc_parse_response2(&env, body.data(), body.size(), &result, &faultCode, &faultString);
  if (env.fault_occurred) {
    std::fprintf(stderr, "xmlrpc-c: %s\n", env.fault_string);
    std::abort();
  }
  if (result) xmlrpc_DECREF(result);
  if (faultString) std::free(const_cast<char*>(faultString));
  xmlrpc_env_clean(&env);
}

void BM_DecodeContactActions_XmlrpcC(benchmark::State& state) {
  for (auto _ : state)
    decodeWithXmlrpcC(contactActions());
}
BENCHMARK(BM_DecodeContactActions_XmlrpcC)->Unit(benchmark::kMicrosecond);

void BM_DecodeContact_XmlrpcC(benchmark::State& state) {
  for (auto _ : state)
    decodeWithXmlrpcC(contact());
}
BENCHMARK(BM_DecodeContact_XmlrpcC)->Unit(benchmark::kMicrosecond);
#endif

void BM_EncodeUpload25MB(benchmark::State& state) {
  constexpr std::size_t kFileSize = 25u << 20;
  ns::Data file(kFileSize);
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  const ns::Array params{Value("access-token"), Value(101), Value("report.pdf"),
                         Value(std::move(file))};
  std::size_t peak = 0;
  for (auto _ : state) {
    liveBytes = 0;
    peakBytes = 0;
    tracking = true;
    auto body = xmlrpc::encodeCall("FileService.uploadFile", params);
    tracking = false;
    benchmark::DoNotOptimize(body);
    peak = std::max(peak, peakBytes.load());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak/base64"] =
      static_cast<double>(peak) / static_cast<double>(xmlrpc::base64Length(kFileSize));
  state.counters["peak/file"] = static_cast<double>(peak) / static_cast<double>(kFileSize);
}
BENCHMARK(BM_EncodeUpload25MB)->Unit(benchmark::kMillisecond);

// Python's time per decode of the same bytes, in microseconds.
double pythonMicroseconds(const std::string& body, int rounds) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto input = dir / ("qv-bench-" + std::to_string(getpid()) + ".xml");
  const auto output = dir / ("qv-bench-" + std::to_string(getpid()) + ".out");
  std::ofstream(input, std::ios::binary) << body;
  std::string script =
      "import sys, time, xmlrpc.client as x\n"
      "data = open(sys.argv[1], 'rb').read(); n = int(sys.argv[2])\n"
      "x.loads(data, use_builtin_types=True)\n"
      "best = None\n"
      "for _ in range(3):\n"
      "    t = time.perf_counter()\n"
      "    for _ in range(n): x.loads(data, use_builtin_types=True)\n"
      "    e = (time.perf_counter() - t) / n\n"
      "    best = e if best is None or e < best else best\n"
      "print(best * 1e6)\n";
  std::vector<std::string> words{"python3", "-c", script, input.string(), std::to_string(rounds)};
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  double micros = -1;
  if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream(output) >> micros;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(input);
  std::filesystem::remove(output);
  return micros;
}

// Keeps the time per iteration of each benchmark run, for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      micros[run.benchmark_name()] =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> micros;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_HAVE_XMLRPC_C
  xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, 64u << 20);
#endif
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nanswer sizes: contact actions %zu bytes, contact %zu bytes\n",
              contactActions().size(), contact().size());
  const struct {
    const char* label;
    const std::string& body;
    int rounds;
    const char* ours;
    const char* theirs;
  } cases[] = {
      {"500 contact actions", contactActions(), 20, "BM_DecodeContactActions_Ours",
       "BM_DecodeContactActions_XmlrpcC"},
      {"53-field contact", contact(), 2000, "BM_DecodeContact_Ours", "BM_DecodeContact_XmlrpcC"},
  };
  for (const auto& c : cases) {
    if (!reporter.micros.count(c.ours)) continue;
    const double ours = reporter.micros[c.ours];
    const double python = pythonMicroseconds(c.body, c.rounds);
    std::printf("%-20s ours %9.1f us | python xmlrpc.client %9.1f us (%.1fx ours)", c.label, ours,
                python, python / ours);
    if (reporter.micros.count(c.theirs)) {
      const double other = reporter.micros[c.theirs];
      std::printf(" | xmlrpc-c %9.1f us (%.2fx ours)", other, other / ours);
    } else {
      std::printf(" | xmlrpc-c not built in");
    }
    std::printf("\n");
  }
  return 0;
}
