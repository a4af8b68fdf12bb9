/*
 * Lets one instance per user run. The first process to take an exclusive flock on "<socket>.lock"
 * binds a Unix socket and serves it on a listener thread. A later process connects, checks that
 * the listener has its own user id, sends its working folder and arguments, and waits for a
 * one-byte acknowledgement. Each message is a 4-byte big-endian length, then the magic and
 * length-prefixed texts. The listener polls all pending connections against deadlines, posts each
 * decoded launch to the main loop, and stops when release signals the eventfd.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/internal_texts.h"

namespace tarvix::linux_platform {

using platform::GuardError;
using platform::GuardErrorKind;
using platform::GuardRole;
using platform::SecondLaunch;
using Clock = std::chrono::steady_clock;

namespace {

// Opens every payload. decode_launch refuses any payload that starts otherwise, with BadMagic.
constexpr std::string_view kMagic = "TVX1";
// The one byte the listener sends back once a launch has been decoded and posted.
constexpr char kAcknowledgement = 'K';
// A peer that connects and then stalls must not hold the listener (or the launching process) long.
constexpr auto kConnectionDeadline = std::chrono::seconds(2);
// One deadline covers both sending the launch and waiting for its reply.
constexpr auto kAcknowledgementDeadline = std::chrono::seconds(5);
// Between the lock being taken and the socket listening, a launch finds nothing to connect to.
constexpr auto kConnectRetryFor = std::chrono::seconds(3);
// With kConnectRetryFor of 3 seconds, this allows about 150 attempts.
constexpr auto kConnectRetryStep = std::chrono::milliseconds(20);

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Sets fd to -1, so a second call, or a call on an unopened descriptor, closes nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Clamped at 0, so an expired deadline makes poll return at once.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `fd`; gives up at the deadline or as soon as `wake_fd` (when given) is signalled.
bool wait_ready(int fd, short events, Clock::time_point deadline, int wake_fd) {
  // The remaining time is recomputed on every pass, so repeated EINTR cannot stretch the wait past
  // the deadline.
  for (;;) {
    pollfd entries[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(entries, wake_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (ready > 0) {
      // A signal on wake_fd wins even when fd is ready too. Error and hang-up events count as
      // ready, and the following send or recv then reports the failure.
      if (wake_fd >= 0 && entries[1].revents != 0) return false;
      return entries[0].revents != 0;
    }
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline, int wake_fd = -1) {
  while (!data.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline, wake_fd)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT keeps a
    // partial send from blocking past the deadline.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool read_exact(int fd, char* buffer, std::size_t size, Clock::time_point deadline, int wake_fd = -1) {
  std::size_t done = 0;
  while (done < size) {
    if (!wait_ready(fd, POLLIN, deadline, wake_fd)) return false;
    const ssize_t got = ::recv(fd, buffer + done, size - done, MSG_DONTWAIT);
    // Zero means the peer closed before all size bytes arrived.
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void put_u32(std::string& out, std::uint32_t value) {
  // Big-endian: 300 becomes the bytes 0, 0, 1, 44.
  out.push_back(static_cast<char>((value >> 24) & 0xFF));
  out.push_back(static_cast<char>((value >> 16) & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t get_u32(std::string_view bytes) {
  // The caller must have checked that at least four bytes are present. The unsigned char casts
  // keep bytes above 127 from sign-extending.
  return (std::uint32_t{static_cast<unsigned char>(bytes[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[2])} << 8) | std::uint32_t{static_cast<unsigned char>(bytes[3])};
}

// Reads one length-prefixed text, moving `rest` past it.
bool take_text(std::string_view& rest, std::string& out) {
  if (rest.size() < 4) return false;
  const std::uint32_t length = get_u32(rest);
  rest.remove_prefix(4);
  // The length is checked against what is left after the prefix, so a length beyond the data fails
  // without reading past it.
  if (length > rest.size()) return false;
  out.assign(rest.substr(0, length));
  rest.remove_prefix(length);
  return true;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating NUL, hence >=.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A folder that only we can enter: ours, a real folder (no link), no access for anyone else.
bool is_private_folder(const std::string& folder) {
  struct stat info {};
  // lstat does not follow links, so a link to a folder is refused. The 077 mask covers every group
  // and other permission bit.
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

Result<std::string, GuardError> guard_socket_path(std::string_view identifier) {
  const std::string uid = std::to_string(::getuid());
  // For example "app-1000.sock". The user id keeps users who share a folder apart.
  const std::string name = std::string(identifier) + "-" + uid + ".sock";
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime)) {
    folder = runtime;
  } else {
    // Without a runtime folder, /tmp is shared with every user: make a folder nobody else can use.
    folder = "/tmp/" + std::string(identifier) + "-" + uid;
    // EEXIST is accepted. The check below then refuses a folder that exists but belongs to another
    // user, is a link or grants others access.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(GuardError{GuardErrorKind::NoFolder, errno_text(folder.c_str())});
    }
    if (!is_private_folder(folder)) {
      return fail(GuardError{GuardErrorKind::NoFolder, texts::at_path_text(folder, texts::kNotAPrivateFolder)});
    }
  }
  std::string path = folder + "/" + name;
  sockaddr_un address;
  // Checked here, so a path too long for a socket is reported before acquire runs.
  if (!fill_address(path, address)) {
    return fail(GuardError{GuardErrorKind::NoFolder, texts::at_path_text(path, texts::kPathTooLongForSocket)});
  }
  return path;
}

Result<std::string, GuardError> encode_launch(const SecondLaunch& launch) {
  if (launch.arguments.size() > kMaxLaunchArguments) {
    return fail(GuardError{GuardErrorKind::TooLarge, std::string(texts::kTooManyArguments)});
  }
  // The 8 bytes hold the folder length and the argument count. The size leaves out its own 4-byte
  // prefix. Folder "/h" with argument "x" gives 4 + 8 + 2 + (4 + 1) = 19, so the whole message is
  // 23 bytes.
  std::size_t size = kMagic.size() + 8 + launch.working_folder.size();
  for (const auto& argument : launch.arguments) size += 4 + argument.size();
  if (size > kMaxLaunchMessage) {
    return fail(GuardError{GuardErrorKind::TooLarge, texts::launch_too_large_text(size)});
  }
  std::string message;
  message.reserve(size + 4);
  put_u32(message, static_cast<std::uint32_t>(size));
  message.append(kMagic);
  put_u32(message, static_cast<std::uint32_t>(launch.working_folder.size()));
  message.append(launch.working_folder);
  put_u32(message, static_cast<std::uint32_t>(launch.arguments.size()));
  for (const auto& argument : launch.arguments) {
    put_u32(message, static_cast<std::uint32_t>(argument.size()));
    message.append(argument);
  }
  return message;
}

Result<SecondLaunch, LaunchDecodeError> decode_launch(std::string_view payload) {
  // The payload comes without its size prefix, which the listener strips.
  if (payload.size() < kMagic.size()) return fail(LaunchDecodeError::Truncated);
  if (payload.substr(0, kMagic.size()) != kMagic) return fail(LaunchDecodeError::BadMagic);
  std::string_view rest = payload.substr(kMagic.size());
  SecondLaunch launch;
  if (!take_text(rest, launch.working_folder)) return fail(LaunchDecodeError::Truncated);
  if (rest.size() < 4) return fail(LaunchDecodeError::Truncated);
  const std::uint32_t count = get_u32(rest);
  rest.remove_prefix(4);
  if (count > kMaxLaunchArguments) return fail(LaunchDecodeError::TooMany);
  // Each argument needs at least its 4-byte length: a count the bytes cannot hold is refused
  // before anything is reserved.
  if (count > rest.size() / 4) return fail(LaunchDecodeError::Truncated);
  launch.arguments.resize(count);
  for (auto& argument : launch.arguments) {
    if (!take_text(rest, argument)) return fail(LaunchDecodeError::Truncated);
  }
  // Bytes after the last argument make the whole launch invalid.
  if (!rest.empty()) return fail(LaunchDecodeError::TrailingBytes);
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  // A NUL inside the folder or any argument fails the whole launch.
  if (has_nul(launch.working_folder) || std::any_of(launch.arguments.begin(), launch.arguments.end(), has_nul)) {
    return fail(LaunchDecodeError::NulInText);
  }
  return launch;
}

std::optional<uid_t> peer_uid(int socket_fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // A short answer is treated like a failed call.
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

// Missing credentials count as another user.
bool is_trusted_peer(std::optional<uid_t> peer, uid_t own_uid) { return peer.has_value() && *peer == own_uid; }

UnixSocketGuard::UnixSocketGuard(std::string socket_path, PostToMainLoop post)
    : path_(std::move(socket_path)), lock_path_(path_ + ".lock"), post_(std::move(post)) {}

UnixSocketGuard::~UnixSocketGuard() { release(); }

// True only in the first instance, from become_first until release.
bool UnixSocketGuard::held() const {
  std::lock_guard lock(mutex_);
  return listen_fd_ >= 0;
}

// The lock file decides who is first; the kernel drops the lock when its holder dies, so a
// crashed instance never blocks the next one, and its socket file is replaced.
UnixSocketGuard::LockState UnixSocketGuard::try_lock() {
  // The descriptor stays open while the lock is held, because closing it drops the lock.
  if (lock_fd_ < 0) {
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return LockState::Failed;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return LockState::Locked;
  // errno is kept across close so acquire can still describe a failed flock.
  const int saved = errno;
  close_fd(lock_fd_);
  errno = saved;
  // EWOULDBLOCK means another process holds the lock. Any other error is a failure.
  return saved == EWOULDBLOCK ? LockState::Busy : LockState::Failed;
}

Result<GuardRole, GuardError> UnixSocketGuard::acquire(const SecondLaunch& launch, LaunchHandler on_launch) {
  std::lock_guard lock(mutex_);
  // A repeated call in the first instance changes nothing.
  if (listen_fd_ >= 0) return GuardRole::First;

  const auto give_up_at = Clock::now() + kConnectRetryFor;
  for (;;) {
    // The lock is tried again on every pass, so if the holder exits during the retries, this
    // process becomes first.
    const LockState state = try_lock();
    if (state == LockState::Locked) return become_first(std::move(on_launch));
    if (state == LockState::Failed) {
      return fail(GuardError{GuardErrorKind::SocketFailed, errno_text(lock_path_.c_str())});
    }

    sockaddr_un address;
    if (!fill_address(path_, address)) {
      return fail(GuardError{GuardErrorKind::NoFolder, texts::at_path_text(path_, texts::kPathTooLongForSocket)});
    }
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return fail(GuardError{GuardErrorKind::SocketFailed, errno_text("socket")});
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int saved = errno;
      ::close(connection);
      // ENOENT and ECONNREFUSED mean the holder is not listening yet, or has just exited. Both are
      // retried until give_up_at, and other errors fail at once.
      if ((saved == ENOENT || saved == ECONNREFUSED) && Clock::now() < give_up_at) {
        std::this_thread::sleep_for(kConnectRetryStep);
        continue;
      }
      errno = saved;
      return fail(GuardError{GuardErrorKind::HandOverFailed, errno_text(path_.c_str())});
    }

    int fd = connection;
    // The listener's user id is checked before anything is sent.
    if (!is_trusted_peer(peer_uid(fd), ::getuid())) {
      close_fd(fd);
      return fail(
          GuardError{GuardErrorKind::HandOverFailed, texts::at_path_text(path_, texts::kListenerOfAnotherUser)});
    }
    auto message = encode_launch(launch);
    if (!message) {
      close_fd(fd);
      return fail(message.error());
    }
    const auto deadline = Clock::now() + kAcknowledgementDeadline;
    char reply = 0;
    // A closed connection, a timeout or any byte other than kAcknowledgement counts as a failed
    // hand-over.
    const bool acknowledged = write_all(fd, *message, deadline) && read_exact(fd, &reply, 1, deadline) &&
                              reply == kAcknowledgement;
    close_fd(fd);
    if (!acknowledged) {
      return fail(GuardError{GuardErrorKind::HandOverFailed, std::string(texts::kLaunchNotAcknowledged)});
    }
    return GuardRole::HandedOver;
  }
}

Result<GuardRole, GuardError> UnixSocketGuard::become_first(LaunchHandler on_launch) {
  // Closing the lock too leaves it free for the next launch after a failed start.
  auto fail_with = [this](GuardErrorKind kind, std::string detail) -> Result<GuardRole, GuardError> {
    close_fd(listen_fd_);
    close_fd(wake_fd_);
    close_fd(lock_fd_);
    return fail(GuardError{kind, std::move(detail)});
  };
  sockaddr_un address;
  if (!fill_address(path_, address)) return fail_with(GuardErrorKind::NoFolder, path_ + ": path too long");

  // Whatever is left at the path belongs to an instance that is gone: we hold the lock.
  struct stat info {};
  // Only a socket is removed. Any other file at the path stays and makes bind fail.
  if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path_.c_str());

  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail_with(GuardErrorKind::SocketFailed, errno_text("socket"));
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_with(GuardErrorKind::SocketFailed, errno_text(path_.c_str()));
  }
  ::chmod(path_.c_str(), 0600);
  // After listen or eventfd fails, the socket file that bind made is removed again.
  if (::listen(listen_fd_, 16) != 0) {
    const std::string detail = errno_text("listen");
    ::unlink(path_.c_str());
    return fail_with(GuardErrorKind::SocketFailed, detail);
  }
  // release writes to this descriptor to wake the listener's poll.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    const std::string detail = errno_text("eventfd");
    ::unlink(path_.c_str());
    return fail_with(GuardErrorKind::SocketFailed, detail);
  }
  // The thread works on its own copies of the descriptors and the handler, not on the members that
  // release resets.
  listener_ = std::thread([this, listen_fd = listen_fd_, wake_fd = wake_fd_, handler = std::move(on_launch)] {
    listen_loop(listen_fd, wake_fd, handler);
  });
  return GuardRole::First;
}

void UnixSocketGuard::release() {
  std::lock_guard lock(mutex_);
  // Not the first instance, so only the lock descriptor, if any, is closed.
  if (listen_fd_ < 0) {
    close_fd(lock_fd_);
    return;
  }
  const std::uint64_t one = 1;
  // The write makes the listener's poll return. The loop then closes its pending connections and
  // ends, so join does not wait on an idle listener.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  if (listener_.joinable()) listener_.join();
  // The socket goes before the lock, so the next holder of the lock finds the path free.
  ::unlink(path_.c_str());
  close_fd(listen_fd_);
  close_fd(wake_fd_);
  close_fd(lock_fd_);
}

namespace {

// One launch being received. The listener serves all of them at once: a peer that connects and
// then stalls only holds its own connection until its deadline, never the next launch.
struct PendingLaunch {
  int fd = -1;
  Clock::time_point deadline;
  std::string received;  // the 4-byte length, then the payload as it comes
  // The payload length from the prefix, valid once four bytes have arrived.
  std::uint32_t size = 0;

  // Asks only for bytes of this message: first those that complete the prefix, then exactly the
  // rest of the payload. With size 19 and 10 bytes received, 4 + 19 - 10 = 13 are wanted.
  std::size_t wanted() const { return received.size() < 4 ? 4 - received.size() : 4 + size - received.size(); }
  // A size of 0 is complete right after the prefix, and then fails decoding as Truncated.
  bool complete() const { return received.size() >= 4 && received.size() == 4 + std::size_t{size}; }
};

// A bound on what idle connections of the user's own processes can hold.
constexpr std::size_t kMaxPendingLaunches = 64;

enum class Progress { Waiting, Complete, Dropped };

Progress receive_some(PendingLaunch& pending) {
  char buffer[16384];
  const ssize_t got = ::recv(pending.fd, buffer, std::min(sizeof buffer, pending.wanted()), MSG_DONTWAIT);
  if (got == 0) return Progress::Dropped;
  // EAGAIN after a readiness report just waits for the next poll.
  if (got < 0) return errno == EINTR || errno == EAGAIN ? Progress::Waiting : Progress::Dropped;
  const bool had_size = pending.received.size() >= 4;
  pending.received.append(buffer, static_cast<std::size_t>(got));
  if (!had_size && pending.received.size() >= 4) {
    pending.size = get_u32(pending.received);
    // An oversized length drops the connection before any of its payload is kept.
    if (pending.size > kMaxLaunchMessage) return Progress::Dropped;
  }
  return pending.complete() ? Progress::Complete : Progress::Waiting;
}

int milliseconds_to_first(const std::vector<PendingLaunch>& pending) {
  // -1 makes poll wait without a timeout while nothing is pending.
  if (pending.empty()) return -1;
  auto first = pending.front().deadline;
  for (const auto& launch : pending) first = std::min(first, launch.deadline);
  return remaining_ms(first);
}

}  // namespace

void UnixSocketGuard::listen_loop(int listen_fd, int wake_fd, LaunchHandler handler) {
  std::vector<PendingLaunch> pending;
  const auto drop_all = [&pending] {
    for (auto& launch : pending) ::close(launch.fd);
    pending.clear();
  };
  for (;;) {
    // Rebuilt on every pass: entry 0 is the listener, entry 1 the eventfd, and entry index + 2
    // belongs to pending[index].
    std::vector<pollfd> entries{{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (const auto& launch : pending) entries.push_back({launch.fd, POLLIN, 0});
    const int ready = ::poll(entries.data(), entries.size(), milliseconds_to_first(pending));
    if (ready < 0) {
      if (errno == EINTR) continue;
      drop_all();
      return;
    }
    // A wake signal or a failed listener ends the loop. Pending connections are closed without an
    // acknowledgement.
    if (entries[1].revents != 0 || (entries[0].revents & (POLLERR | POLLNVAL)) != 0) {
      drop_all();
      return;
    }
    // Taken once, so every pending launch on this pass is judged against the same time.
    const auto now = Clock::now();
    std::vector<PendingLaunch> still_pending;
    for (std::size_t index = 0; index < pending.size(); ++index) {
      PendingLaunch& launch = pending[index];
      Progress progress = Progress::Waiting;
      // A launch with no event stays Waiting and is checked only against its deadline.
      if (entries[index + 2].revents != 0) progress = receive_some(launch);
      if (progress == Progress::Complete) finish(launch.fd, std::string_view(launch.received).substr(4), handler);
      // Complete and Dropped connections are closed as well, a complete one after finish has
      // answered it.
      if (progress == Progress::Waiting && now < launch.deadline) {
        still_pending.push_back(std::move(launch));
      } else {
        ::close(launch.fd);
      }
    }
    pending = std::move(still_pending);
    // A connection accepted here is first read on the next poll.
    if ((entries[0].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // A failed accept is ignored and the loop polls again.
    if (connection < 0) continue;
    // Nothing is read from a process of another user.
    if (!is_trusted_peer(peer_uid(connection), ::getuid()) || pending.size() >= kMaxPendingLaunches) {
      ::close(connection);
      continue;
    }
    // Each connection has kConnectionDeadline from its accept to deliver the whole message.
    pending.push_back(PendingLaunch{connection, Clock::now() + kConnectionDeadline, {}, 0});
  }
}

void UnixSocketGuard::finish(int connection, std::string_view payload, const LaunchHandler& handler) {
  auto launch = decode_launch(payload);
  // An undecodable payload gets no reply. The caller then closes the connection, and the sender
  // reports the launch as not acknowledged.
  if (!launch) return;
  // With no handler set, the launch is acknowledged without being delivered.
  if (handler) {
    // The handler runs on the main loop with its own copy of the launch. If post_ refuses it, no
    // acknowledgement is sent.
    if (!post_([handler, launch = std::move(*launch)] { handler(launch); })) return;
  }
  // One byte always fits in the buffer of a connection that has written nothing back yet.
  [[maybe_unused]] const ssize_t sent = ::send(connection, &kAcknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace tarvix::linux_platform
