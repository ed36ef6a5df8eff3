// From dlopen of the installed plug-in bundle to the end of its principal class's initialisation,
// as the mail client does it at start. A bundle loads once per process, so each run is a fresh
// process: this program forks one child per repetition and prints every child's time and the
// median.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/bundle_loader.h"
#include "platform/mail/mail_app.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"

namespace {

namespace fs = std::filesystem;

// Runs in the child: prepares a home with the bundle installed, then times the load.
int timeOneLoad(const fs::path& home, int reportFd) {
  setenv("HOME", home.c_str(), 1);
  const auto release = *mail::parseRelease("10.13");
  const auto versionFile = home / "SystemVersion.plist";
  if (!mail::writeSystemVersionFile(versionFile.string(), release)) return 1;
  setenv(mail::kSystemVersionFileVariable, versionFile.c_str(), 1);
  if (!mail::installClientBundle(home / "client", release)) return 1;
  ns::RunLoop::bindMainToCurrentThread();
  ns::Clock::shared().useVirtualTime(ns::Clock::shared().now());
  objc::runPendingLoadSteps();

  const auto start = std::chrono::steady_clock::now();
  const auto loaded =
      mail::loadBundle((home / "Library/Mail/Bundles/Quorvella.mailbundle").string(), release);
  const auto end = std::chrono::steady_clock::now();
  if (!loaded.error.empty() || loaded.principalClass.empty()) return 1;
  const double ms = std::chrono::duration<double, std::milli>(end - start).count();
  return write(reportFd, &ms, sizeof ms) == sizeof ms ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    char pattern[] = "/tmp/qv-bench-home-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    fs::create_directories(home / "Library/Mail/Bundles");
    fs::copy(QV_PLUGIN_BUNDLE, home / "Library/Mail/Bundles/Quorvella.mailbundle",
             fs::copy_options::recursive);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      std::fclose(stderr);  // the start-up's system-log lines are not the measurement
      _exit(timeOneLoad(home, pipeFds[1]));
    }
    close(pipeFds[1]);
    double ms = -1;
    const bool got = read(pipeFds[0], &ms, sizeof ms) == sizeof ms;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (!got) {
      std::fprintf(stderr, "run %d failed\n", run + 1);
      return 1;
    }
    times.push_back(ms);
    std::printf("run %d: dlopen to end of start-up %.2f ms\n", run + 1, ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("median over %d runs: %.2f ms\n", runs, times[times.size() / 2]);
  return 0;
}
