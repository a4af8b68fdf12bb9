// The single-instance guard on Linux: a per-user Unix socket that the first instance listens on
// and a later launch hands its arguments and working folder to, as one bounded message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/services.h"

namespace tarvix::linux_platform {

// Runs a closure on the main loop; false when the loop has ended (the closure is dropped).
using PostToMainLoop = std::function<bool(std::function<void()>)>;

inline constexpr std::size_t kMaxLaunchMessage = 1024 * 1024;
inline constexpr std::size_t kMaxLaunchArguments = 4096;

// "<runtime folder>/<identifier>-<uid>.sock": $XDG_RUNTIME_DIR when it is a folder of ours, else a
// private folder made under /tmp.
Result<std::string, platform::GuardError> guard_socket_path(std::string_view identifier);

// The message a second launch sends: a 4-byte big-endian length, then the payload.
Result<std::string, platform::GuardError> encode_launch(const platform::SecondLaunch& launch);

enum class LaunchDecodeError { Truncated, BadMagic, TooMany, TrailingBytes, NulInText };
// Decodes a payload (the bytes after the length prefix); every declared size is checked. No
// argument or folder of a real launch holds a NUL byte: one that does would name another file
// than it shows once handed to the C library, so the launch is refused.
Result<platform::SecondLaunch, LaunchDecodeError> decode_launch(std::string_view payload);

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_uid(int socket_fd);
// Only the user's own processes may hand launches over, or take ours.
bool is_trusted_peer(std::optional<uid_t> peer, uid_t own_uid);

class UnixSocketGuard : public platform::SingleInstanceGuard {
 public:
  UnixSocketGuard(std::string socket_path, PostToMainLoop post);
  ~UnixSocketGuard() override;
  UnixSocketGuard(const UnixSocketGuard&) = delete;
  UnixSocketGuard& operator=(const UnixSocketGuard&) = delete;

  Result<platform::GuardRole, platform::GuardError> acquire(const platform::SecondLaunch& launch,
                                                            LaunchHandler on_launch) override;
  void release() override;
  bool held() const override;

  const std::string& socket_path() const { return path_; }

 private:
  enum class LockState { Locked, Busy, Failed };
  LockState try_lock();
  Result<platform::GuardRole, platform::GuardError> become_first(LaunchHandler on_launch);
  void listen_loop(int listen_fd, int wake_fd, LaunchHandler handler);
  // Decodes a whole launch, hands it to the main loop and acknowledges it.
  void finish(int connection, std::string_view payload, const LaunchHandler& handler);

  std::string path_;
  std::string lock_path_;
  PostToMainLoop post_;
  mutable std::mutex mutex_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread listener_;
};

}  // namespace tarvix::linux_platform
