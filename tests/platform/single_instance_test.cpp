/*
 * Tests UnixSocketGuard, which lets one process hold a Unix socket so that later launches hand
 * their arguments and working folder to it. It also tests the launch message codec, the peer user
 * checks and the choice of socket path. The first acquire on a path returns First. A later acquire
 * connects, sends its SecondLaunch and returns HandedOver once acknowledged. The holder passes
 * each received launch to the closure from MainLoopQueue::poster, and the handler runs only when
 * the test calls run_next, so tests look at received after running the queue.
 */
#include "platform/linux/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "platform/linux/processes.h"
#include "platform/temp_folder.h"

namespace tarvix::linux_platform {
namespace {

using platform::GuardErrorKind;
using platform::GuardRole;
using platform::SecondLaunch;
using tarvix::testing::ScopedEnv;
using tarvix::testing::TempFolder;

// Stands in for the main loop: closures wait here until the test runs them.
class MainLoopQueue {
 public:
  // The closure captures this, so the queue must outlive every guard given it. Once ended is set
  // it stores nothing and returns false, which imitates a main loop that has stopped.
  PostToMainLoop poster() {
    return [this](std::function<void()> closure) {
      std::lock_guard lock(mutex_);
      if (ended) return false;
      queue_.push_back(std::move(closure));
      posted_.notify_all();
      return true;
    };
  }
  // Waits up to `within` for a closure, then runs it outside the lock so that it may post again
  // without deadlock. It returns false on timeout, which the tests turn into a failed assertion.
  bool run_next(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, within, [this] { return !queue_.empty(); })) return false;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next();
    return true;
  }
  // Counts closures still waiting without running them, to show that nothing was posted.
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Set by a test to make the poster refuse every closure from then on.
  bool ended = false;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

SecondLaunch launch_of(std::vector<std::string> arguments, std::string folder) {
  return SecondLaunch{std::move(arguments), std::move(folder)};
}

// lstat does not follow links, so a socket file or a link counts as present even with nothing
// behind it.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Leaves a socket file behind with nobody listening, as a crashed instance does.
void leave_stale_socket(const std::string& path) {
  // Binding creates the socket file. Closing the fd ends the listening but leaves the file, so a
  // connect to the path finds nobody.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most sizeof sun_path - 1 bytes into the zeroed address keeps it NUL-terminated; a
  // longer path would be cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
}

// Members are built in declaration order, so folder exists before socket takes a name inside it.
// record appends every launch it gets to received, which is shared by all cases of a test.
class GuardTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string socket = folder.file("g.sock");
  MainLoopQueue loop;
  std::vector<SecondLaunch> received;
  platform::SingleInstanceGuard::LaunchHandler record = [this](SecondLaunch launch) {
    received.push_back(std::move(launch));
  };
};

TEST_F(GuardTest, FirstAcquiresAndSecondHandsOverArgumentsAndFolder) {
  UnixSocketGuard first(socket, loop.poster());
  // The first instance's own launch goes to no handler; only later launches reach record.
  auto role = first.acquire(launch_of({"/usr/bin/tarvix"}, "/home"), record);
  ASSERT_TRUE(role.ok()) << role.error().detail;
  EXPECT_EQ(*role, GuardRole::First);
  EXPECT_TRUE(first.held());

  const SecondLaunch second_launch =
      launch_of({"/usr/bin/tarvix", "rapport annuel.pdf", "--tarvix-onglet=0", "été/ü.PDF"}, "/home/léa/Documents");
  UnixSocketGuard second(socket, loop.poster());
  auto handed = second.acquire(second_launch, record);
  ASSERT_TRUE(handed.ok()) << handed.error().detail;
  EXPECT_EQ(*handed, GuardRole::HandedOver);
  EXPECT_FALSE(second.held());

  // The launch reaches the handler only through the main loop.
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(loop.run_next());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], second_launch);
}

TEST_F(GuardTest, ASecondProcessHandsOverAndEndsWithStatusZero) {
  UnixSocketGuard first(socket, loop.poster());
  // value_or(HandedOver) turns an error into a role that fails the comparison, so one line checks
  // both success and role.
  ASSERT_EQ(first.acquire(launch_of({"tarvix"}, "/"), record).value_or(GuardRole::HandedOver), GuardRole::First);

  SpawnProgramStarter starter;
  // What arrives is the launcher's own path followed by the arguments after the first two. The
  // working folder is the resolved form of the folder given here.
  auto child = starter.start(TARVIX_GUARD_LAUNCHER, {socket, folder.path(), "a.pdf", "--tarvix-onglet=+0"});
  ASSERT_TRUE(child.ok()) << child.error().detail;
  // Waits up to ten seconds for the child's launch to be posted.
  ASSERT_TRUE(loop.run_next());
  int status = -1;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(*child), &status, 0), static_cast<pid_t>(*child));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_EQ(received.size(), 1u);
  // The received folder is the resolved path, so the comparison uses std::filesystem::canonical.
  EXPECT_EQ(received[0].working_folder, std::filesystem::canonical(folder.path()).string());
  ASSERT_EQ(received[0].arguments.size(), 3u);
  EXPECT_EQ(received[0].arguments[0], TARVIX_GUARD_LAUNCHER);
  EXPECT_EQ(received[0].arguments[1], "a.pdf");
  EXPECT_EQ(received[0].arguments[2], "--tarvix-onglet=+0");
}

TEST_F(GuardTest, AStaleSocketIsReplaced) {
  leave_stale_socket(socket);
  ASSERT_TRUE(exists(socket));

  UnixSocketGuard first(socket, loop.poster());
  // The stale file from above must not make this acquire fail or hand over; it becomes First.
  auto role = first.acquire(launch_of({"tarvix"}, "/"), record);
  ASSERT_TRUE(role.ok()) << role.error().detail;
  EXPECT_EQ(*role, GuardRole::First);

  // The new socket answers: a launch is handed over, not refused.
  UnixSocketGuard second(socket, loop.poster());
  // value_or(First) makes an error fail the check, since First is not the role expected.
  EXPECT_EQ(second.acquire(launch_of({"tarvix", "x.pdf"}, "/tmp"), record).value_or(GuardRole::First),
            GuardRole::HandedOver);
  ASSERT_TRUE(loop.run_next());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].arguments.back(), "x.pdf");
}

TEST_F(GuardTest, ReleaseRemovesTheSocketAndLetsTheNextStartBeFirst) {
  UnixSocketGuard old_instance(socket, loop.poster());
  ASSERT_EQ(old_instance.acquire(launch_of({"tarvix"}, "/"), record).value_or(GuardRole::HandedOver),
            GuardRole::First);
  // release removes the socket file, so the next acquire binds anew rather than finding a leftover
  // file.
  old_instance.release();
  EXPECT_FALSE(old_instance.held());
  EXPECT_FALSE(exists(socket));

  UnixSocketGuard restarted(socket, loop.poster());
  auto role = restarted.acquire(launch_of({"tarvix", "a.pdf", "--tarvix-langue=de"}, "/"), record);
  ASSERT_TRUE(role.ok()) << role.error().detail;
  EXPECT_EQ(*role, GuardRole::First);
  // Becoming First posts nothing, so the queue stays empty.
  EXPECT_EQ(loop.pending(), 0u);

  // And the other way round: the old object can take the guard again once it is free.
  restarted.release();
  EXPECT_EQ(old_instance.acquire(launch_of({"tarvix"}, "/"), record).value_or(GuardRole::HandedOver),
            GuardRole::First);
  EXPECT_TRUE(old_instance.held());
  // Neither the restart nor the second acquire counts as a handed-over launch, so record never
  // ran.
  EXPECT_TRUE(received.empty());
}

TEST_F(GuardTest, ALaunchTheLoopCannotTakeIsNotAcknowledged) {
  UnixSocketGuard first(socket, loop.poster());
  ASSERT_EQ(first.acquire(launch_of({"tarvix"}, "/"), record).value_or(GuardRole::HandedOver), GuardRole::First);
  // From here on the poster refuses every launch it is given.
  loop.ended = true;

  UnixSocketGuard second(socket, loop.poster());
  auto role = second.acquire(launch_of({"tarvix", "a.pdf"}, "/"), record);
  ASSERT_FALSE(role.ok());
  // The holder could not post the launch, so it sent no acknowledgement, and the sender reports
  // HandOverFailed.
  EXPECT_EQ(role.error().kind, GuardErrorKind::HandOverFailed);
}

TEST_F(GuardTest, JunkAndStalledConnectionsDoNotStopTheListener) {
  UnixSocketGuard first(socket, loop.poster());
  ASSERT_EQ(first.acquire(launch_of({"tarvix"}, "/"), record).value_or(GuardRole::HandedOver), GuardRole::First);

  // A plain connection to the guard's socket that bypasses UnixSocketGuard, so the test can send
  // any bytes.
  auto connect_raw = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  struct Junk {
    const char* name;
    std::string bytes;
  };
  // Each entry begins with the four-byte big-endian length that encode_launch puts before a
  // payload, as the round-trip test shows. The names say what is wrong with each one.
  const Junk junk[] = {
      {"declared size far beyond the limit", std::string("\x7F\xFF\xFF\xFF", 4)},
      {"wrong magic", std::string("\0\0\0\x08XXXX\0\0\0\0", 12)},
      {"argument count beyond the bytes", std::string("\0\0\0\x0CTVX1\0\0\0\0\0\0\xFF\xFF", 16)},
  };
  for (const auto& item : junk) {
    SCOPED_TRACE(item.name);
    const int fd = connect_raw();
    // MSG_NOSIGNAL keeps a send on a connection the peer has closed from raising SIGPIPE and
    // ending the test process.
    ASSERT_EQ(::send(fd, item.bytes.data(), item.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(item.bytes.size()));
    char reply = 0;
    // No acknowledgement: the listener closes the connection.
    EXPECT_EQ(::recv(fd, &reply, 1, 0), 0);
    ::close(fd);
  }
  // A peer that sends half a message and then nothing only holds the listener for a while.
  const int stalled = connect_raw();
  // A length prefix and the magic, with the rest never sent.
  ASSERT_EQ(::send(stalled, "\0\0\0\x40TVX1", 8, MSG_NOSIGNAL), 8);

  UnixSocketGuard second(socket, loop.poster());
  auto role = second.acquire(launch_of({"tarvix", "b.pdf"}, "/srv"), record);
  ::close(stalled);
  ASSERT_TRUE(role.ok()) << role.error().detail;
  EXPECT_EQ(*role, GuardRole::HandedOver);
  ASSERT_TRUE(loop.run_next());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], launch_of({"tarvix", "b.pdf"}, "/srv"));
}

TEST_F(GuardTest, IdleConnectionsDoNotDelayARealLaunch) {
  struct Case {
    const char* name;
    std::string sent;  // by each idle peer before it stalls
  };
  const Case cases[] = {
      {"peers that send nothing", ""},
      {"peers that send half a message", std::string("\0\0\0\x40TVX1", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder own;
    const std::string path = own.file("g.sock");
    UnixSocketGuard first(path, loop.poster());
    ASSERT_EQ(first.acquire(launch_of({"tarvix"}, "/"), record).value_or(GuardRole::HandedOver), GuardRole::First);
    // Each would hold a listener that serves one connection at a time for its whole deadline,
    // longer together than a launch waits for its acknowledgement.
    std::vector<int> idle;
    // Four peers connect before the real launch, and all of them stay open until acquire has
    // returned.
    for (int count = 0; count < 4; ++count) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      // Both cases send exactly 8 bytes when they send anything, which is the count asserted here.
      if (!c.sent.empty()) ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), 8);
      idle.push_back(fd);
    }
    UnixSocketGuard second(path, loop.poster());
    auto role = second.acquire(launch_of({"tarvix", "c.pdf"}, "/srv"), record);
    for (const int fd : idle) ::close(fd);
    ASSERT_TRUE(role.ok()) << role.error().detail;
    EXPECT_EQ(*role, GuardRole::HandedOver);
    ASSERT_TRUE(loop.run_next());
    // received keeps the launches of earlier cases, so the newest one is at the back.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), launch_of({"tarvix", "c.pdf"}, "/srv"));
  }
}

TEST(GuardPeer, ThePeerOfALocalSocketIsThisUser) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The two ends of a socketpair belong to this process, so the peer's uid is the test's own.
  EXPECT_EQ(peer_uid(pair[0]), std::optional<uid_t>(::getuid()));
  ::close(pair[0]);
  ::close(pair[1]);
  // -1 is no socket, so the peer cannot be known.
  EXPECT_EQ(peer_uid(-1), std::nullopt);
}

TEST(GuardPeer, OnlyTheSameUserIsTrusted) {
  struct Case {
    const char* name;
    std::optional<uid_t> peer;
    uid_t own;
    bool trusted;
  };
  // is_trusted_peer is true only when the peer uid is known and equal to the own uid; root on
  // either side gives no exception.
  const Case cases[] = {
      {"same user", 1000, 1000, true},
      {"root peer of a user instance", 0, 1000, false},
      {"user peer of a root instance", 1000, 0, false},
      {"unknown peer", std::nullopt, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_trusted_peer(c.peer, c.own), c.trusted);
  }
}

TEST(LaunchMessage, RoundTripsAnyBytes) {
  // Covers an empty folder, bytes that are not UTF-8, an empty argument and no arguments at all.
  const SecondLaunch cases[] = {
      launch_of({"/usr/bin/tarvix"}, ""),
      launch_of({"tarvix", "\xFF\xFE raw bytes.pdf", ""}, "/home/ünï"),
      launch_of({}, "/"),
  };
  for (const auto& launch : cases) {
    auto message = encode_launch(launch);
    ASSERT_TRUE(message.ok());
    ASSERT_GE(message->size(), 4u);
    // The first four bytes, read big-endian, count the bytes after them. decode_launch takes the
    // payload without that prefix.
    const std::uint32_t declared = (std::uint32_t{static_cast<unsigned char>((*message)[0])} << 24) |
                                   (std::uint32_t{static_cast<unsigned char>((*message)[1])} << 16) |
                                   (std::uint32_t{static_cast<unsigned char>((*message)[2])} << 8) |
                                   std::uint32_t{static_cast<unsigned char>((*message)[3])};
    EXPECT_EQ(declared, message->size() - 4);
    auto decoded = decode_launch(std::string_view(*message).substr(4));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, launch);
  }
}

// Drops the four-byte length prefix, leaving what decode_launch expects.
std::string encoded_payload(const SecondLaunch& launch) { return encode_launch(launch).value().substr(4); }

TEST(LaunchMessage, DamagedPayloadsAreRefused) {
  // The payload starts with the four-byte magic. The cases cut, extend or alter this one valid
  // payload.
  const std::string good = encode_launch(launch_of({"tarvix", "a.pdf"}, "/w")).value().substr(4);
  struct Case {
    const char* name;
    std::string payload;
    LaunchDecodeError expected;
  };
  // Truncated covers any length or count that runs past the bytes left. TooMany is a count over
  // the limit, and TrailingBytes is anything left after a complete launch.
  const Case cases[] = {
      {"empty", "", LaunchDecodeError::Truncated},
      {"other magic", "TVX2" + good.substr(4), LaunchDecodeError::BadMagic},
      {"cut in the folder", good.substr(0, 9), LaunchDecodeError::Truncated},
      {"cut in the last argument", good.substr(0, good.size() - 1), LaunchDecodeError::Truncated},
      {"one byte too many", good + "x", LaunchDecodeError::TrailingBytes},
      {"count beyond the limit", std::string("TVX1\0\0\0\0\0\0\x10\x01", 12), LaunchDecodeError::TooMany},
      {"count beyond the bytes", std::string("TVX1\0\0\0\0\0\0\x0F\xFF", 12), LaunchDecodeError::Truncated},
      {"argument length beyond the bytes", std::string("TVX1\0\0\0\0\0\0\0\x01\xFF\xFF\xFF\xF0" "ab", 18),
       LaunchDecodeError::Truncated},
      {"a NUL inside a path", encoded_payload(launch_of({"tarvix", std::string("a.pdf\0.txt", 10)}, "/w")),
       LaunchDecodeError::NulInText},
      {"a NUL at the end of a path", encoded_payload(launch_of({"tarvix", std::string("a.pdf\0", 6)}, "/w")),
       LaunchDecodeError::NulInText},
      {"a NUL inside the folder", encoded_payload(launch_of({"tarvix", "a.pdf"}, std::string("/w\0/etc", 7))),
       LaunchDecodeError::NulInText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_launch(c.payload);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.expected);
  }
}

TEST(LaunchMessage, ALaunchBeyondTheLimitIsNotSent) {
  // A single argument of kMaxLaunchMessage bytes, plus the rest of the message, passes the limit,
  // so encoding fails with TooLarge and nothing is sent.
  const SecondLaunch huge = launch_of({"tarvix", std::string(kMaxLaunchMessage, 'a')}, "/");
  auto message = encode_launch(huge);
  ASSERT_FALSE(message.ok());
  EXPECT_EQ(message.error().kind, GuardErrorKind::TooLarge);

  SecondLaunch many = launch_of({}, "/");
  // One argument over kMaxLaunchArguments is refused as well; the kind is not checked here.
  many.arguments.assign(kMaxLaunchArguments + 1, "x.pdf");
  EXPECT_FALSE(encode_launch(many).ok());
}

TEST(GuardSocketPath, NamesTheUserAndTheIdentifierInAPrivateFolder) {
  TempFolder runtime;
  const std::string uid = std::to_string(::getuid());
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto path = guard_socket_path("com.tarvix.viewer");
    ASSERT_TRUE(path.ok()) << path.error().detail;
    // With a usable XDG_RUNTIME_DIR the socket sits directly in it, named by identifier and uid.
    EXPECT_EQ(*path, runtime.path() + "/com.tarvix.viewer-" + uid + ".sock");
  }

  const std::string fallback = "/tmp/com.tarvix.test-" + uid;
  // The per-user fallback folder under /tmp is removed first, so each case below has to make it
  // again with mode 0700.
  std::filesystem::remove_all(fallback);
  struct Case {
    const char* name;
    std::optional<std::string> runtime_dir;
  };
  ::chmod(runtime.path().c_str(), 0755);
  // The chmod above opens the runtime folder to others, which makes it unusable for the third
  // case.
  const Case cases[] = {
      {"no runtime folder", std::nullopt},
      {"a relative runtime folder", std::string("run/user")},
      {"a runtime folder others can enter", runtime.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("XDG_RUNTIME_DIR", c.runtime_dir ? c.runtime_dir->c_str() : nullptr);
    auto path = guard_socket_path("com.tarvix.test");
    ASSERT_TRUE(path.ok()) << path.error().detail;
    EXPECT_EQ(*path, fallback + "/com.tarvix.test-" + uid + ".sock");
    struct stat info {};
    // lstat checks the fallback folder itself rather than anything a link there points to.
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  std::filesystem::remove_all(fallback);

  // Somebody else's folder (or a link) at the fallback name is not used.
  std::filesystem::create_directory_symlink("/", fallback);
  {
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    auto path = guard_socket_path("com.tarvix.test");
    ASSERT_FALSE(path.ok());
    // A link at the fallback name, even one to a real folder, gives NoFolder rather than a path
    // through it.
    EXPECT_EQ(path.error().kind, GuardErrorKind::NoFolder);
  }
  // std::filesystem::remove deletes the link itself, not the folder it points to.
  std::filesystem::remove(fallback);
}

}  // namespace
}  // namespace tarvix::linux_platform
