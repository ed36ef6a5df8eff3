// The announcement feed's reading of an answer (JSON parsed, the objects of "messages" taken,
// the logo member looked up) against the bare JSON parse of the same bytes, and the due test of
// every entry against a plain search of the same recorded ids. Ratios and the load average are
// printed after the runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/support/ratio_reporter.h"
#include "platform/foundation/json.h"
#include "plugin/core/announcements/announcement_feed.h"
#include "plugin/core/announcements/announcement_rules.h"

namespace {

// A feed of 40 entries in the shape the maker sends.
const std::string& feedAnswer() {
  static const std::string text = [] {
    std::string json = "{\"suppress-infusionsoft-logo\": false, \"messages\": [";
    for (int i = 0; i < 40; ++i) {
      if (i > 0) json += ",";
      json += "{\"message-id\": \"m" + std::to_string(i) +
              "\", \"message-rel-url\": \"announcements/" + std::to_string(i) +
              ".html\", \"window-title\": \"News\", \"ok-button-title\": \"\", "
              "\"other-button-title\": \"Read more\", \"other-button-url\": "
              "\"https://www.maker.test/news\", \"show-on-first-run\": true, "
              "\"show-to-new-install\": false, \"message-is-persistent\": false, "
              "\"message-earliest-version\": 2, \"message-latest-version\": 0}";
    }
    return json + "]}";
  }();
  return text;
}

// 200 ids recorded, among them every entry but the last.
qv::core::AnnouncementContext context() {
  qv::core::AnnouncementContext made;
  for (int i = 0; i < 200; ++i)
    made.displayed.push_back("old" + std::to_string(i));
  for (int i = 0; i < 39; ++i)
    made.displayed.push_back("m" + std::to_string(i));
  made.pluginVersion = 3;
  return made;
}

void BM_ReadFeedAnswer(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::core::readFeedAnswer(feedAnswer()));
}
BENCHMARK(BM_ReadFeedAnswer)->Unit(benchmark::kMicrosecond);

void BM_BareJsonParse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ns::readJson(feedAnswer()));
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMicrosecond);

void BM_DueTestOfEveryEntry(benchmark::State& state) {
  const auto entries = qv::core::readFeedAnswer(feedAnswer()).entries;
  const auto recorded = context();
  for (auto _ : state) {
    int due = 0;
    for (const auto& entry : entries)
      due += qv::core::announcementIsDue(entry, recorded);
    benchmark::DoNotOptimize(due);
  }
}
BENCHMARK(BM_DueTestOfEveryEntry)->Unit(benchmark::kMicrosecond);

void BM_BareIdSearch(benchmark::State& state) {
  const auto recorded = context();
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string id = "m" + std::to_string(i);
      found += std::find(recorded.displayed.begin(), recorded.displayed.end(), id) !=
               recorded.displayed.end();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BareIdSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();

  const auto ratio = [&](const char* name, const char* anchor) {
    const auto measured = reporter.micros.find(name);
    const auto base = reporter.micros.find(anchor);
    if (measured == reporter.micros.end() || base == reporter.micros.end()) return;
    std::printf("%-24s %9.2f us CPU = %.2f x %s (%.2f us)\n", name, measured->second,
                measured->second / base->second, anchor, base->second);
  };
  std::printf("\n");
  ratio("BM_ReadFeedAnswer", "BM_BareJsonParse");
  ratio("BM_DueTestOfEveryEntry", "BM_BareIdSearch");
  std::printf("load average before: %s, after: %s\n", before.c_str(), after.c_str());
  return 0;
}
