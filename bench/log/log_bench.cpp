// The log call's hot paths: a call whose flag is masked off, an enabled asynchronous line from one
// and several threads (drained to the file, side by side with spdlog's asynchronous file logger
// and with a plain fprintf), and a masked line against the same line unmasked. Ratios are printed
// after the table.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/log/log_queue.h"
#include "platform/log/logger.h"

#ifdef QV_BENCH_WITH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

// Runs each logging path under Google Benchmark, stores its nanoseconds per line by benchmark
// name, and prints ratios between pairs of names at the end. The global operator new feeds a
// per-thread allocation count that the filtered-out benchmark reads. main must first fill the
// shared globals (the scratch folder, the counting logger, the spdlog objects), because the
// benchmark bodies use them without checking. The drained benchmarks share process-wide totals of
// lines queued and lines delivered, which grow across runs and are never reset.
thread_local std::uint64_t allocations = 0;

}  // namespace

// Asks for at least one byte because malloc(0) may return null, which would be taken here for
// exhausted memory and thrown as bad_alloc.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

// Lines queued per drain, so the cost of one wait is spread over 1000 lines.
constexpr int kBatch = 1000;
std::filesystem::path benchHome;

int expensive(int value) {
  benchmark::DoNotOptimize(value);
  return value * 3;
}

void BM_FilteredOut(benchmark::State& state) {
  // The library calls this function several times with growing iteration counts, so the count
  // starts again on each call. Being thread-local, it leaves out whatever the logging threads
  // allocate.
  allocations = 0;
  int value = 0;
  for (auto _ : state) {
    QVL_LOG_DEBUG("value %d of %@", expensive(++value), std::string("argument"));
    benchmark::ClobberMemory();
  }
  state.counters["allocations/call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FilteredOut);

// Enabled lines, drained: each iteration queues a batch and waits until it is in the file.
void BM_AsyncInfoLine(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      QVL_LOG_INFO("Loaded %d contacts for %@", ++value, "account");
    // Inside the timed loop on purpose: the figure covers the line's whole way through the queue,
    // not just the queuing.
    qvl::flushLogs();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
// Real time is needed because much of the work happens on another thread, which the caller's CPU
// time would miss. These options also become part of the name, as in
// "BM_AsyncInfoLine/real_time/threads:1", and main looks the result up by that exact text.
BENCHMARK(BM_AsyncInfoLine)->Threads(1)->Threads(4)->UseRealTime();

// Counts the lines of one function that the queue handed to its loggers, so that a batch can be
// drained as spdlog's is below: the caller spins on a count instead of sleeping in a flush.
class CountingLogger : public plog::Logger {
 public:
  std::atomic<const char*> function{nullptr};
  std::atomic<std::uint64_t> count{0};

  void logMessage(const plog::LogMessage& message) override {
    // Compares addresses, not text: a line counts only when it carries the very __func__ array
    // stored by the benchmark. Lines from the other benchmarks pass through uncounted.
    if (message.function == function.load(std::memory_order_relaxed)) {
      count.fetch_add(1, std::memory_order_release);
    }
  }
};

std::shared_ptr<CountingLogger> ourCount;
std::atomic<std::uint64_t> ourQueued{0};

void BM_AsyncInfoLineCounted(benchmark::State& state) {
  // Must come before the first line is logged, or the early lines would go uncounted and the spin
  // below would not end. With several threads, each stores the same pointer.
  ourCount->function.store(__func__);
  int value = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      QVL_LOG_INFO("Loaded %d contacts for %@", ++value, "account");
    // The target is the total queued by all threads so far, not this thread's own lines. If two
    // threads finish a batch together, one waits for 1000 and the other for 2000. Adding after the
    // batch is logged means the total never runs ahead of the lines actually sent.
    auto target = ourQueued.fetch_add(kBatch) + kBatch;
    while (ourCount->count.load(std::memory_order_acquire) < target) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsyncInfoLineCounted)->Threads(1)->Threads(4)->UseRealTime();

// The caller's side alone: what a log site costs the thread that logs.
void BM_AsyncInfoLineCaller(benchmark::State& state) {
  int value = 0;
  for (auto _ : state)
    QVL_LOG_INFO("Loaded %d contacts for %@", ++value, "account");
  // The loop's end waits for all threads, so one flush by thread 0 clears everyone's backlog,
  // outside the timing and before the next benchmark starts.
  if (state.thread_index() == 0) qvl::flushLogs();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsyncInfoLineCaller)->Threads(1)->Threads(4)->UseRealTime();

void BM_UnmaskedLine(benchmark::State& state) {
  const std::string token = "ya29.a0AfH6SMBx-token-value";
  for (auto _ : state)
    QVL_LOG_INFO("Refreshed token:%@ for:%@", token, "ann@example.com");
  qvl::flushLogs();
}
BENCHMARK(BM_UnmaskedLine);

// Differs from the unmasked benchmark only in the macro and the "*" before the first "%@", so
// their ratio isolates the cost of masking. Both flush after the timed loop.
void BM_MaskedLine(benchmark::State& state) {
  const std::string token = "ya29.a0AfH6SMBx-token-value";
  for (auto _ : state)
    QVL_LOG_SECURE(qvl::kLogFlagInfo, "Refreshed token:*%@ for:%@", token, "ann@example.com");
  qvl::flushLogs();
}
BENCHMARK(BM_MaskedLine);

void BM_FprintfLine(benchmark::State& state) {
  auto path = benchHome / "fprintf.log";
  std::FILE* file = std::fopen(path.c_str(), "w");
  int value = 0;
  for (auto _ : state) {
    // The time stamp is a constant and stdio buffers the output, so this baseline pays for neither
    // reading the clock nor a write per line.
    std::fprintf(file, "%s <Info> [%s:%d %s] | Loaded %d contacts for %s\n",
                 "2025/12/19 08:29:00.123", "log_bench.cpp", __LINE__, __func__, ++value,
                 "account");
  }
  std::fclose(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfLine);

#ifdef QV_BENCH_WITH_SPDLOG
// Counts what reached the file sink, so a batch can be drained as ours is.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::atomic<std::uint64_t> count{0};

 protected:
  // base_sink calls this with its mutex held. The release here pairs with the acquire in the
  // benchmark's spin.
  void sink_it_(const spdlog::details::log_msg&) override {
    count.fetch_add(1, std::memory_order_release);
  }
  void flush_() override {}
};

std::shared_ptr<spdlog::logger> spdlogAsync;
std::shared_ptr<CountingSink> spdlogCount;
std::atomic<std::uint64_t> spdlogQueued{0};

void BM_SpdlogAsyncInfoLine(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      spdlogAsync->info("Loaded {} contacts for {}", ++value, "account");
    }
    auto target = spdlogQueued.fetch_add(kBatch) + kBatch;
    // Ends only if no line is dropped, which the blocking overflow policy chosen in main ensures.
    while (spdlogCount->count.load(std::memory_order_acquire) < target) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SpdlogAsyncInfoLine)->Threads(1)->Threads(4)->UseRealTime();
#endif

// Keeps each benchmark's time per item, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A rate of 2,000,000 items per second becomes 500 ns per item. At four threads the rate is
      // the sum over the threads, so this is wall time per line for all of them together.
      // Benchmarks that set no item count fall back to time per iteration, which is in nanoseconds
      // because none here picks another unit.
      auto items = run.counters.find("items_per_second");
      double perItem = items != run.counters.end() && items->second.value > 0
                           ? 1e9 / items->second.value
                           : run.GetAdjustedRealTime();
      // Plain repetitions share one name, so the last one wins; aggregates arrive under names with
      // a suffix such as "_median".
      nanoseconds[run.benchmark_name()] = perItem;
    }
  }
  std::map<std::string, double> nanoseconds;
};

// Prints a / b, so 50 ns against 200 ns gives 0.25 and a value below 1 means a is faster. Prints
// nothing if either name has no result, as when a filter left it out.
void printRatio(const RatioReporter& reporter, const std::string& label, const std::string& a,
                const std::string& b) {
  // With --benchmark_repetitions, the medians.
  auto find = [&](const std::string& name) {
    auto median = reporter.nanoseconds.find(name + "_median");
    return median != reporter.nanoseconds.end() ? median : reporter.nanoseconds.find(name);
  };
  auto x = find(a);
  auto y = find(b);
  if (x == reporter.nanoseconds.end() || y == reporter.nanoseconds.end()) return;
  std::printf("%-58s %8.1f ns vs %8.1f ns  ratio %.2f\n", label.c_str(), x->second, y->second,
              x->second / y->second);
}

}  // namespace

int main(int argc, char** argv) {
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/bench-log-XXXXXX";
  // HOME is pointed here before the loggers are set up, so a path they take from it falls in the
  // scratch folder.
  benchHome = ::mkdtemp(pattern);
  ::setenv("HOME", benchHome.c_str(), 1);
  qvl::MRPLogSetup::addStandardLoggersWithFeatureDict({{1, "Bench"}},
                                                      std::string("com.example.bench"));
  ourCount = std::make_shared<CountingLogger>();
  plog::LogQueue::shared().addLogger(ourCount, 0x7fffffff);
#ifdef QV_BENCH_WITH_SPDLOG
  // Must precede the logger below, which takes the pool from spdlog::thread_pool(). One worker
  // serves a queue of 8192 lines.
  spdlog::init_thread_pool(8192, 1);
  auto file =
      std::make_shared<spdlog::sinks::basic_file_sink_mt>((benchHome / "spdlog.log").string());
  spdlogCount = std::make_shared<CountingSink>();
  // Sinks are called in list order, so a line is counted only after the file sink has had it. When
  // the queue is full, block makes the caller wait instead of discarding lines.
  spdlogAsync = std::make_shared<spdlog::async_logger>(
      "bench", spdlog::sinks_init_list{file, spdlogCount}, spdlog::thread_pool(),
      spdlog::async_overflow_policy::block);
  spdlogAsync->set_pattern("%Y/%m/%d %H:%M:%S.%e <%l> [%s:%# %!] | %v");
#endif

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  double load[3] = {0, 0, 0};
  if (std::FILE* loadavg = std::fopen("/proc/loadavg", "r")) {
    // A load of -1 marks text that did not parse; 0 remains if the file could not be opened.
    if (std::fscanf(loadavg, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(loadavg);
  }
  std::printf(
      "\nper line (drained lines: per item at the given thread count); load average %.2f %.2f "
      "%.2f\n",
      load[0], load[1], load[2]);
  printRatio(reporter, "masked line / unmasked line", "BM_MaskedLine", "BM_UnmaskedLine");
  printRatio(reporter, "async line, 1 thread / fprintf", "BM_AsyncInfoLine/real_time/threads:1",
             "BM_FprintfLine");
  printRatio(reporter, "masked-off call / fprintf line", "BM_FilteredOut", "BM_FprintfLine");
#ifdef QV_BENCH_WITH_SPDLOG
  printRatio(reporter, "async line drained, 1 thread / spdlog async",
             "BM_AsyncInfoLine/real_time/threads:1", "BM_SpdlogAsyncInfoLine/real_time/threads:1");
  printRatio(reporter, "async line drained, 4 threads / spdlog async",
             "BM_AsyncInfoLine/real_time/threads:4", "BM_SpdlogAsyncInfoLine/real_time/threads:4");
  printRatio(reporter, "async line counted as spdlog's, 1 thread / spdlog async",
             "BM_AsyncInfoLineCounted/real_time/threads:1",
             "BM_SpdlogAsyncInfoLine/real_time/threads:1");
  printRatio(reporter, "async line counted as spdlog's, 4 threads / spdlog async",
             "BM_AsyncInfoLineCounted/real_time/threads:4",
             "BM_SpdlogAsyncInfoLine/real_time/threads:4");
  // The logger is released before shutdown stops the worker, and both come before the folder
  // holding its file is removed.
  spdlogAsync.reset();
  spdlog::shutdown();
#endif
  benchmark::Shutdown();
  std::error_code error;
  // The error_code form keeps a failed clean-up from throwing after the results are printed.
  std::filesystem::remove_all(benchHome, error);
  return 0;
}
