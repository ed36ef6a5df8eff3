// Adding the attachment lines and links to the bodies of a message being attached: 20 attachments
// into 2 MB of HTML (the uploads answered at once), beside the least that any such change costs,
// one copy of the HTML with the list inserted before "</body>".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "plugin/crm/message_attach.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("UpdateBodies/20 attachments, 2 MB HTML", BM_UpdateBodies)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CopyAndInsert/2 MB HTML", BM_CopyAndInsert)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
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
  std::printf("load average before %s, after %s\n", before.c_str(), after.c_str());
  return 0;
}
