/*
 * Publishes a running application as a Unix socket named by its identifier, and lets other
 * processes find it, ask it to quit or start it. A registration listens on its own thread; a
 * client connects, takes the process id from the socket's peer credentials and may send a quit
 * request, answered with "ok" or "refused". Both ends drop a peer that belongs to another user.
 * The callbacks given to start run on the registration's thread, not the caller's, and the
 * destructor stops that thread before it closes the descriptors.
 */
#include "platform/appkit/running_application.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"

extern char** environ;

namespace ui {
namespace {

// The array has 6 bytes, 5 characters and the terminating zero; senders subtract one to leave the
// zero out.
constexpr char kQuitRequest[] = "quit\n";

bool addressFor(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path must fit with its terminating zero: sun_path holds 108 bytes on Linux, so 107
  // characters is the longest path accepted.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool identifierIsPlain(const std::string& identifier) {
  // The identifier becomes a single file name in the folder, so a slash or a dot name would lead
  // to another place.
  return !identifier.empty() && identifier.find('/') == std::string::npos && identifier != "." &&
         identifier != "..";
}

// A connection to the registered socket whose peer is this user; -1 when none.
int connectTo(const std::string& identifier, pid_t* pid) {
  if (!identifierIsPlain(identifier)) return -1;
  sockaddr_un address;
  if (!addressFor(runningApplicationsFolder() / identifier, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A socket file whose listener is gone fails here too, which is how a leftover is told from a
  // live application.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // The kernel supplies these, as they were when the other side called listen, so the pid is that
  // of the registering process.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  if (pid) *pid = peer.pid;
  return fd;
}

}  // namespace

std::filesystem::path runningApplicationsFolder() {
  const char* home = std::getenv("HOME");
  // Both sides must arrive at the same folder: processes with different HOME values do not find
  // each other.
  return std::filesystem::path(home && *home ? home : "/tmp") / ".running-apps";
}

ns::Result<std::unique_ptr<ApplicationRegistration>> ApplicationRegistration::start(
    const std::string& identifier, std::function<bool()> willQuit,
    std::function<void()> quitRequested) {
  if (!identifierIsPlain(identifier)) return ns::Error{"bad application identifier"};
  std::error_code error;
  std::filesystem::create_directories(runningApplicationsFolder(), error);
  std::filesystem::permissions(runningApplicationsFolder(), std::filesystem::perms::owner_all,
                               error);
  // Made this early so that the failing returns below leave the clean-up to the destructor, which
  // closes whatever is open by then.
  std::unique_ptr<ApplicationRegistration> registration(new ApplicationRegistration());
  registration->path_ = runningApplicationsFolder() / identifier;
  sockaddr_un address;
  if (!addressFor(registration->path_, address)) return ns::Error{"socket path too long"};
  // A socket left by an application that ended is replaced; a live one is not.
  if (const int live = connectTo(identifier, nullptr); live >= 0) {
    ::close(live);
    return ns::Error{identifier + " already runs"};
  }
  ::unlink(registration->path_.c_str());
  // bind fails on a path that already exists, hence the unlink just before.
  registration->listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (registration->listener_ < 0 ||
      ::bind(registration->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(registration->listener_, 8) != 0 || ::pipe2(registration->wake_, O_CLOEXEC) != 0) {
    return ns::Error{std::string("cannot register the application: ") + std::strerror(errno)};
  }
  // The callbacks are stored before the thread starts, so serve can use them without a lock.
  registration->willQuit_ = std::move(willQuit);
  registration->quitRequested_ = std::move(quitRequested);
  // The raw pointer stays valid: moving the unique_ptr out does not move the object, and the
  // destructor joins the thread before the members go.
  registration->thread_ = std::thread([raw = registration.get()] { raw->serve(); });
  return registration;
}

ApplicationRegistration::~ApplicationRegistration() {
  if (thread_.joinable()) {
    const char stop = 1;
    // serve polls without a timeout, so a byte in the pipe is what gets it out of its wait.
    [[maybe_unused]] auto written = ::write(wake_[1], &stop, 1);
    // The join has to come before the descriptors are closed, as serve is still polling them. It
    // also means that neither callback may destroy the registration: they run on the thread being
    // joined.
    thread_.join();
  }
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void ApplicationRegistration::serve() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a stop wins over a waiting client. The byte need not be
    // read, since the loop ends here.
    if (fds[1].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool sameUser =
        ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    std::string request;
    char byte = 0;
    pollfd wait = {client, POLLIN, 0};
    // Reads until a newline, 6 bytes, end of input or one second without data. The second applies
    // to each byte, and clients are served one at a time, so a slow one delays the next. A client
    // that only looks, as find does, closes without writing and leaves the request empty.
    while (sameUser && request.size() < sizeof kQuitRequest && ::poll(&wait, 1, 1000) > 0 &&
           ::read(client, &byte, 1) == 1) {
      request.push_back(byte);
      if (byte == '\n') break;
    }
    if (sameUser && request == kQuitRequest) {
      // Without a willQuit callback the application agrees to quit.
      const bool quits = !willQuit_ || willQuit_();
      const char* answer = quits ? "ok\n" : "refused\n";
      // The answer is sent and the connection closed before quitRequested_ runs, so the client has
      // its reply even if that callback ends the process. MSG_NOSIGNAL makes a client that has
      // gone an error instead of a SIGPIPE.
      [[maybe_unused]] auto written = ::send(client, answer, std::strlen(answer), MSG_NOSIGNAL);
      ::close(client);
      if (quits && quitRequested_) quitRequested_();
      continue;
    }
    ::close(client);
  }
}

std::optional<RunningApplication> RunningApplication::find(const std::string& identifier) {
  pid_t pid = -1;
  const int fd = connectTo(identifier, &pid);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  // The descriptor stands for this one process even after its number is given to another, so
  // hasEnded does not mistake a newcomer for it. A failed open counts as not running.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return std::nullopt;
  return RunningApplication(identifier, pid, pidfd);
}

RunningApplication::RunningApplication(RunningApplication&& other) noexcept
    : identifier_(std::move(other.identifier_)), pid_(other.pid_), pidfd_(other.pidfd_) {
  // Leaves the source without a descriptor, so that only the new object closes it.
  other.pidfd_ = -1;
}

RunningApplication::~RunningApplication() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool RunningApplication::hasEnded() const {
  pollfd fd = {pidfd_, POLLIN, 0};
  // A pidfd turns readable when its process ends; the zero timeout makes this a glance rather than
  // a wait.
  return ::poll(&fd, 1, 0) > 0;
}

bool RunningApplication::requestQuit() const {
  const int fd = connectTo(identifier_, nullptr);
  if (fd < 0) return false;
  // True means only that the whole request was sent; the answer is not read, so a refusal goes
  // unnoticed here.
  const bool sent = ::send(fd, kQuitRequest, sizeof kQuitRequest - 1, MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(sizeof kQuitRequest - 1);
  ::close(fd);
  return sent;
}

bool RunningApplication::requestQuitAndWait() const {
  const int fd = connectTo(identifier_, nullptr);
  if (fd < 0) return false;
  std::string answer;
  if (::send(fd, kQuitRequest, sizeof kQuitRequest - 1, MSG_NOSIGNAL) > 0) {
    char buffer[16];
    ssize_t got = 0;
    // The server closes the connection after its answer, so reading to the end collects the reply
    // however it is split. There is no timeout: the call lasts as long as willQuit takes to
    // decide.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
      answer.append(buffer, got);
  }
  ::close(fd);
  return answer == "ok\n";
}

bool isApplicationRunning(const std::string& identifier) {
  auto app = RunningApplication::find(identifier);
  return app && !app->hasEnded();
}

ns::Result<pid_t> launchApplication(const std::string& identifier,
                                    const std::vector<std::string>& arguments) {
  auto path = Workspace::shared().fullPathForApplication(identifier);
  if (!path) return ns::Error{"no application " + identifier};
  std::filesystem::path program = *path;
  // A directory is opened as a bundle and its executable looked up; any other path is run as it
  // is.
  if (std::filesystem::is_directory(program)) {
    auto bundle = ns::Bundle::open(program);
    if (!bundle) return ns::Error{bundle.error()};
    auto executable = (*bundle)->executablePath();
    if (!executable) return ns::Error{"application without executable: " + path->string()};
    program = *executable;
  }
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv points into the strings of words, so words must be complete first: adding to it later
  // could move them.
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number, so the message is made from status and not from errno.
  // The child inherits this process's environment and is not waited for here.
  const int status = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (status != 0) return ns::Error{std::string("cannot start: ") + std::strerror(status)};
  return pid;
}

}  // namespace ui
