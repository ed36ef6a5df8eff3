#pragma once

// One stand-in service of tools/standins as a child process for a test: started with an argument
// vector (no shell) in a fresh state folder, its first printed line (the addresses and test CA it
// took) read back, and stopped with everything it made when the object goes. `fetch` reaches its
// control and record endpoints with libcurl.

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef QV_STANDINS_DIR
#error "QV_STANDINS_DIR must name the folder of the stand-in services"
#endif

namespace qvtest {

class StandinProcess {
 public:
  // `script` is a file of the stand-ins' folder; `what` names the service in errors.
  StandinProcess(const std::string& script, const std::vector<std::string>& extraArgs,
                 std::string what)
      : what_(std::move(what)) {
    const std::string stem = std::filesystem::path(script).stem().string();
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("qv-" + stem + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no state folder for the " + what_);
    stateDir_ = pattern;

    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("no pipe for the " + what_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, (stateDir_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{"python3", std::string(QV_STANDINS_DIR) + "/" + script,
                                   "--state-dir", stateDir_.string()};
    words.insert(words.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
      close(pipeFds[0]);
      pid_ = -1;
      throw std::runtime_error("the " + what_ + " could not be started");
    }
    firstLine_ = readFirstLine(pipeFds[0]);
    close(pipeFds[0]);
  }

  ~StandinProcess() { stop(); }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  const std::string& firstLine() const { return firstLine_; }
  const std::string& what() const { return what_; }

  // Ends the service early, with its state folder (when its first line was not what was asked).
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(stateDir_, ignored);
  }

  // GET, or POST of `postBody`, to the address; the CA file when it is TLS.
  std::string fetch(const std::string& url, const std::string& caFile,
                    const std::string* postBody) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    std::string answer;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    if (!caFile.empty()) curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    if (postBody) curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, postBody->c_str());
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(easy.get());
    if (code != CURLE_OK)
      throw std::runtime_error(what_ + " unreachable: " + curl_easy_strerror(code));
    return answer;
  }

 private:
  static std::string readFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  std::string what_;
  std::filesystem::path stateDir_;
  pid_t pid_ = -1;
  std::string firstLine_;
};

}  // namespace qvtest
