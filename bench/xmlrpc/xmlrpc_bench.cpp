// Decoding a 500-row contact-action answer and a 53-field contact: ours against the floor (a bare
// libxml2 SAX2 push parse of the same bytes whose callbacks only count), Python's xmlrpc.client
// (timed in a child process on the same bytes) and xmlrpc-c when built with it.
// Encoding a 25 MB upload: throughput against OpenSSL's bare base64 of the same file (into a new
// buffer, as the body is, and into one buffer kept across rounds; our base64 alone is timed into a
// kept buffer too), and the peak of memory allocated while encoding over the base64 size and over
// the file size.
// Every ratio is ours over the other's time; the load average is printed before and after.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/peak_allocation.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/xmlrpc_answer.h"
#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/decoder.h"
#include "platform/xmlrpc/encoder.h"

#ifdef QV_HAVE_XMLRPC_C
#include <xmlrpc-c/base.h>
#endif

namespace {

using ns::Value;

using qvbench::answerOf;

// Built once and kept, so all decoders read identical bytes. The rows mix integers, text and
// dates, and the & and <new> in the notes have to be escaped in XML, which makes a decoder handle
// entities too. Row 0 is an "Email" and rows 1 and 2 are "Call"; each row's dates lie an hour
// after those of the row before.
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
    // These two integers and the 51 text fields make the 53.
    ns::Dictionary row{{"Id", Value(101)}, {"LeadSourceId", Value(3)}};
    for (const char* field : fields)
      row[field] = Value(std::string(field) + " of Jo Bloggs");
    return answerOf(Value(std::move(row)));
  }();
  return answer;
}

// The floor: libxml2's SAX2 push parser over the same bytes, in the same 64 KB pieces and with the
// same options as ours, with callbacks that only count what they see.
struct SaxCounts {
  std::size_t elements = 0;
  std::size_t textBytes = 0;
};

void saxFloor(const std::string& body) {
  // Zeroing leaves the other callbacks null, so libxml2 skips those events. Without the SAX2 mark
  // it would not use the namespace-aware element callbacks set below.
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*, int,
                              const xmlChar**, int, int,
                              const xmlChar**) { ++static_cast<SaxCounts*>(context)->elements; };
  // Ends are added to the same counter as starts, so an element counts twice.
  handler.endElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    ++static_cast<SaxCounts*>(context)->elements;
  };
  // The parser may deliver one run of text in several calls, for instance around an entity or at
  // the edge of a piece, so lengths are summed.
  handler.characters = [](void* context, const xmlChar*, int length) {
    static_cast<SaxCounts*>(context)->textBytes += static_cast<std::size_t>(length);
  };
  SaxCounts counts;
  // The parser keeps the address of counts and passes it to each callback, so counts must live
  // until the parser is freed.
  xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&handler, &counts, nullptr, 0, nullptr);
  xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOCDATA);
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < body.size(); at += kPiece)
    xmlParseChunk(parser, body.data() + at, static_cast<int>(std::min(kPiece, body.size() - at)),
                  0);
  // An empty last piece with the end flag tells the parser that the document is complete. Only
  // then does it notice elements left open, so wellFormed is read after this and before the
  // context is freed.
  xmlParseChunk(parser, nullptr, 0, 1);
  const bool wellFormed = parser->wellFormed;
  xmlFreeParserCtxt(parser);
  // Stopping the whole program keeps a parse that gave up early from passing as a very fast floor.
  if (!wellFormed || counts.elements == 0) {
    std::fprintf(stderr, "the SAX2 floor could not parse the answer\n");
    std::abort();
  }
  benchmark::DoNotOptimize(counts);
}

void BM_DecodeContactActions_Sax2Floor(benchmark::State& state) {
  for (auto _ : state)
    saxFloor(contactActions());
  // Lets the library report bytes per second beside the time.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(contactActions().size()));
}
BENCHMARK(BM_DecodeContactActions_Sax2Floor)->Unit(benchmark::kMicrosecond);

void BM_DecodeContact_Sax2Floor(benchmark::State& state) {
  for (auto _ : state)
    saxFloor(contact());
}
BENCHMARK(BM_DecodeContact_Sax2Floor)->Unit(benchmark::kMicrosecond);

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
// Parses one answer and releases what it produced. Any parse error ends the program, so a failed
// decode cannot be reported as a time. A fault answer would leave result null and set faultString
// instead, hence the two separate checks; the caller owns both.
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

// 25 MiB, that is 26,214,400 bytes.
constexpr std::size_t kFileSize = 25u << 20;

const ns::Data& uploadFile() {
  static const ns::Data file = [] {
    ns::Data data(kFileSize);
    // The cast keeps the low 8 bits, giving 0, 131, 6 and so on. The shifted term adds one more
    // every 512 bytes, so byte 512 is 1 where byte 0 is 0, and the content does not simply repeat
    // every 256 bytes.
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    return data;
  }();
  return file;
}

// OpenSSL's base64 of the whole file, in pieces of whole 3-byte groups (its length is an int).
void opensslBase64(const ns::Data& file, unsigned char* target) {
  // 3,145,728 bytes divide by three, so a full piece becomes 4,194,304 characters without padding
  // and the pieces join into one valid text. The 25 MiB file takes eight full pieces and one of
  // 1,048,576 bytes, and only that last one is padded.
  constexpr std::size_t kPiece = std::size_t{3} << 20;
  for (std::size_t at = 0; at < file.size(); at += kPiece) {
    const std::size_t piece = std::min(kPiece, file.size() - at);
    // The returned length leaves out the terminating zero that OpenSSL also writes, so the next
    // piece overwrites it.
    target += EVP_EncodeBlock(target, file.data() + at, static_cast<int>(piece));
  }
}

// Into a buffer allocated each round and not cleared, as the call's body is.
void BM_Base64Upload25MB_OpenSSLNewBuffer(benchmark::State& state) {
  const auto& file = uploadFile();
  for (auto _ : state) {
    // The extra byte is for the zero written after the last piece. The buffer is freed at the end
    // of each round, so the next round asks for memory again.
    std::unique_ptr<unsigned char[]> text(new unsigned char[xmlrpc::base64Length(file.size()) + 1]);
    opensslBase64(file, text.get());
    // Exposing the pointer and then declaring memory touched forces the encoded bytes to be really
    // written.
    benchmark::DoNotOptimize(text.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_Base64Upload25MB_OpenSSLNewBuffer)->Unit(benchmark::kMillisecond);

// Into one buffer kept across rounds: the encoding alone.
void BM_Base64Upload25MB_OpenSSLKeptBuffer(benchmark::State& state) {
  const auto& file = uploadFile();
  // Allocated before the loop, so neither the allocation nor the first touch of its pages recurs
  // in each round.
  std::unique_ptr<unsigned char[]> text(new unsigned char[xmlrpc::base64Length(file.size()) + 1]);
  for (auto _ : state) {
    opensslBase64(file, text.get());
    benchmark::DoNotOptimize(text.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_Base64Upload25MB_OpenSSLKeptBuffer)->Unit(benchmark::kMillisecond);

// Our base64 alone, into one string whose room is kept across rounds: against the kept-buffer
// anchor this is the encoding without the cost of fresh memory.
void BM_Base64Upload25MB_OursKeptBuffer(benchmark::State& state) {
  const auto& file = uploadFile();
  std::string text;
  text.reserve(xmlrpc::base64Length(file.size()));
  for (auto _ : state) {
    // Clearing drops the text but keeps the room reserved above, so the append needs no new
    // memory.
    text.clear();
    xmlrpc::appendBase64(text, file);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_Base64Upload25MB_OursKeptBuffer)->Unit(benchmark::kMillisecond);

void BM_EncodeUpload25MB(benchmark::State& state) {
  // The parameters, with their file content, are made before counting starts, so the peak covers
  // only what encoding allocates.
  const ns::Array params{Value("access-token"), Value(101), Value("report.pdf"),
                         Value(uploadFile())};
  std::size_t peak = 0;
  for (auto _ : state) {
    qvbench::startPeakAllocation();
    // The body is still alive when counting stops, so its own memory is in the peak. It is freed
    // at the end of the round, before the next start sets the live total to zero.
    auto body = xmlrpc::encodeCall("FileService.uploadFile", params);
    const std::size_t bodyPeak = qvbench::stopPeakAllocation();
    benchmark::DoNotOptimize(body);
    // The highest peak over all rounds is reported, not the last or the mean.
    peak = std::max(peak, bodyPeak);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  // A value near 1 means that little more than the base64 text was held at once; a second full
  // copy would bring it near 2. Against the file size, the text alone already gives about 1.33.
  state.counters["peak/base64"] =
      static_cast<double>(peak) / static_cast<double>(xmlrpc::base64Length(kFileSize));
  state.counters["peak/file"] = static_cast<double>(peak) / static_cast<double>(kFileSize);
}
BENCHMARK(BM_EncodeUpload25MB)->Unit(benchmark::kMillisecond);

// Python's CPU time per decode of the same bytes, in microseconds.
double pythonMicroseconds(const std::string& body, int rounds) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto input = dir / ("qv-bench-" + std::to_string(getpid()) + ".xml");
  const auto output = dir / ("qv-bench-" + std::to_string(getpid()) + ".out");
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // child opens it.
  std::ofstream(input, std::ios::binary) << body;
  // One untimed decode warms Python up. Then three passes of n decodes are timed, and the lowest
  // mean is printed in microseconds. process_time counts CPU time, so starting the interpreter,
  // reading the file and waiting stay out of it.
  std::string script =
      "import sys, time, xmlrpc.client as x\n"
      "data = open(sys.argv[1], 'rb').read(); n = int(sys.argv[2])\n"
      "x.loads(data, use_builtin_types=True)\n"
      "best = None\n"
      "for _ in range(3):\n"
      "    t = time.process_time()\n"
      "    for _ in range(n): x.loads(data, use_builtin_types=True)\n"
      "    e = (time.process_time() - t) / n\n"
      "    best = e if best is None or e < best else best\n"
      "print(best * 1e6)\n";
  std::vector<std::string> words{"python3", "-c", script, input.string(), std::to_string(rounds)};
  // These pointers lead into the strings of words, which must not change or go away until the
  // child has been spawned. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output to the file, so its print cannot mix with this program's
  // report.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  double micros = -1;
  if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The output is complete only once the child has ended, so it is read after the wait.
    waitpid(pid, &status, 0);
    std::ifstream(output) >> micros;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(input);
  std::filesystem::remove(output);
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_HAVE_XMLRPC_C
  // Must come before the benchmarks: xmlrpc-c refuses documents above its size limit, which is
  // raised here to 64 MiB.
  xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, 64u << 20);
#endif
  benchmark::Initialize(&argc, argv);
  const std::string loadBefore = qvbench::loadAverage();
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Read before the Python children start, so their work does not count in the load reported for
  // the benchmarks.
  const std::string loadAfter = qvbench::loadAverage();

  std::printf("\nanswer sizes: contact actions %zu bytes, contact %zu bytes\n",
              contactActions().size(), contact().size());
  // The bodies are references to strings that live as long as the program, so nothing is copied.
  // Rounds are Python's decodes per pass, with more for the small contact so that its short time
  // can be measured. The names must match the registered functions.
  const struct {
    const char* label;
    const std::string& body;
    int rounds;
    const char* ours;
    const char* floor;
    const char* theirs;
  } cases[] = {
      {"500 contact actions", contactActions(), 20, "BM_DecodeContactActions_Ours",
       "BM_DecodeContactActions_Sax2Floor", "BM_DecodeContactActions_XmlrpcC"},
      {"53-field contact", contact(), 2000, "BM_DecodeContact_Ours", "BM_DecodeContact_Sax2Floor",
       "BM_DecodeContact_XmlrpcC"},
  };
  for (const auto& c : cases) {
    // A case filtered out on the command line is skipped, and Python is not started for it.
    if (!reporter.micros.count(c.ours)) continue;
    const double ours = reporter.micros[c.ours];
    std::printf("%-20s ours %9.1f us", c.label, ours);
    if (reporter.micros.count(c.floor)) {
      const double floor = reporter.micros[c.floor];
      // Here ours is divided by the floor, while Python and xmlrpc-c below are divided by ours.
      // With ours at 200 us, a floor of 100 us prints 2.00x and a Python time of 2,000 us prints
      // 10.0x.
      std::printf(" | SAX2 floor %9.1f us (ours %.2fx it)", floor, ours / floor);
    }
    const double python = pythonMicroseconds(c.body, c.rounds);
    std::printf(" | python xmlrpc.client %9.1f us (%.1fx ours)", python, python / ours);
    // The name is present only if the xmlrpc-c benchmarks were compiled in and have run.
    if (reporter.micros.count(c.theirs)) {
      const double other = reporter.micros[c.theirs];
      std::printf(" | xmlrpc-c %9.1f us (%.2fx ours)", other, other / ours);
    } else {
      std::printf(" | xmlrpc-c not built in");
    }
    std::printf("\n");
  }
  if (reporter.micros.count("BM_EncodeUpload25MB")) {
    // This benchmark reports in milliseconds, but the reporter has already turned its time into
    // microseconds, as for the anchors.
    const double ours = reporter.micros["BM_EncodeUpload25MB"];
    std::printf("25 MB upload         ours %9.1f us", ours);
    const struct {
      const char* label;
      const char* name;
    } anchors[] = {{"OpenSSL base64, new buffer", "BM_Base64Upload25MB_OpenSSLNewBuffer"},
                   {"OpenSSL base64, kept buffer", "BM_Base64Upload25MB_OpenSSLKeptBuffer"}};
    // Each anchor is printed only if it ran, so a filtered run still gives a usable line.
    for (const auto& anchor : anchors)
      if (reporter.micros.count(anchor.name))
        std::printf(" | %s %9.1f us (ours %.2fx it)", anchor.label, reporter.micros[anchor.name],
                    ours / reporter.micros[anchor.name]);
    std::printf("\n");
    // Both runs are needed, since this line compares the encoders alone, each writing into memory
    // it already holds.
    if (reporter.micros.count("BM_Base64Upload25MB_OursKeptBuffer") &&
        reporter.micros.count("BM_Base64Upload25MB_OpenSSLKeptBuffer")) {
      const double oursKept = reporter.micros["BM_Base64Upload25MB_OursKeptBuffer"];
      const double theirsKept = reporter.micros["BM_Base64Upload25MB_OpenSSLKeptBuffer"];
      std::printf(
          "25 MB base64 alone   ours %9.1f us, kept buffer | OpenSSL base64, kept buffer "
          "%9.1f us (ours %.2fx it)\n",
          oursKept, theirsKept, oursKept / theirsKept);
    }
  }
  std::printf("load average (1, 5, 15 min): %s before, %s after\n", loadBefore.c_str(),
              loadAfter.c_str());
  return 0;
}
