#include "platform/linux/processes.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "base/internal_texts.h"
#include "platform/linux/toolkit_language.h"

extern char** environ;

namespace tarvix::linux_platform {

using platform::StartError;
using platform::StartErrorKind;
using platform::WaitOutcome;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kProbeStep = std::chrono::milliseconds(20);

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// For kernels older than 5.3, which have no pidfd_open: ask for the process until it is gone.
WaitOutcome wait_by_probing(pid_t pid, Clock::time_point deadline) {
  if (!process_exists(pid)) return WaitOutcome::NotFound;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::min<Clock::duration>(kProbeStep, deadline - Clock::now()));
    if (!process_exists(pid)) return WaitOutcome::Ended;
  }
  return WaitOutcome::TimedOut;
}

}  // namespace

WaitOutcome PidfdProcessWaiter::wait_for(std::uint32_t pid, std::chrono::milliseconds timeout) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return WaitOutcome::NotFound;
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) {
    if (errno == ESRCH) return WaitOutcome::NotFound;
    return wait_by_probing(static_cast<pid_t>(pid), deadline);
  }
  // The descriptor becomes readable when the process ends, whether or not it has been reaped.
  WaitOutcome outcome = WaitOutcome::TimedOut;
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) {
      outcome = WaitOutcome::Ended;
      break;
    }
    if (ready == 0) break;
    if (errno != EINTR) break;
  }
  ::close(fd);
  return outcome;
}

std::uint32_t SpawnProgramStarter::own_process_id() const { return static_cast<std::uint32_t>(::getpid()); }

Result<std::string, StartError> SpawnProgramStarter::own_executable() const {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    return fail(StartError{StartErrorKind::NoExecutable, std::string("/proc/self/exe: ") + std::strerror(errno)});
  }
  buffer.resize(static_cast<std::size_t>(length));
  // An update that replaced the program while it ran leaves the link marked; the new file is the
  // one to start.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
    buffer.resize(buffer.size() - kDeleted.size());
    struct stat info {};
    if (::stat(buffer.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return fail(StartError{StartErrorKind::NoExecutable, texts::at_path_text(buffer, texts::kExecutableRemoved)});
    }
  }
  return buffer;
}

Result<std::uint32_t, StartError> SpawnProgramStarter::start(const std::string& executable,
                                                             const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The caller may be a worker thread with signals blocked: the new program starts clean.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The new program finds the desktop's language as this one found it, not the interface language
  // this one gave the toolkit: it chooses its own from its arguments and the desktop.
  std::vector<std::string> variables;
  for (char** variable = environ; variable && *variable; ++variable) {
    if (std::strncmp(*variable, "LANGUAGE=", 9) != 0) variables.emplace_back(*variable);
  }
  if (const auto desktop = desktop_language_variable()) variables.push_back("LANGUAGE=" + *desktop);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int status = ::posix_spawn(&child, executable.c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    return fail(StartError{StartErrorKind::SpawnFailed, executable + ": " + std::strerror(status)});
  }
  return static_cast<std::uint32_t>(child);
}

}  // namespace tarvix::linux_platform
