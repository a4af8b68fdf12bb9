/*
 * Starts real /bin/sh children with SpawnProgramStarter and checks what
 * PidfdProcessWaiter.wait_for reports about them: Ended, NotFound or TimedOut. The tests reap each
 * child themselves with waitpid, so the waiter is checked both before reaping and after it. That
 * order matters: once reaped, an id names no process and reads as NotFound. The starter tests
 * check argument order, the own process id and executable, and a spawn error.
 */
#include "platform/linux/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tarvix::linux_platform {
namespace {

using platform::WaitOutcome;
using namespace std::chrono_literals;

// Starts /bin/sh with a script; the test reaps the child itself.
std::uint32_t start_shell(const std::string& script) {
  SpawnProgramStarter starter;
  auto child = starter.start("/bin/sh", {"-c", script});
  EXPECT_TRUE(child.ok());
  // A failed start becomes id 0, and every caller rejects that with ASSERT_NE before using it.
  return child.value_or(0u);
}

// Blocks until the child ends and returns its raw wait status; -1 stays if waitpid fails.
int reap(std::uint32_t pid) {
  int status = -1;
  ::waitpid(static_cast<pid_t>(pid), &status, 0);
  return status;
}

TEST(ProcessWaiter, AProcessThatEndsSoonIsWaitedFor) {
  const std::uint32_t child = start_shell("exec sleep 0.2");
  ASSERT_NE(child, 0u);
  PidfdProcessWaiter waiter;
  EXPECT_EQ(waiter.wait_for(child, 15s), WaitOutcome::Ended);
  const int status = reap(child);
  EXPECT_TRUE(WIFEXITED(status));
  // Once reaped, the id names no process any more.
  EXPECT_EQ(waiter.wait_for(child, 15s), WaitOutcome::NotFound);
}

TEST(ProcessWaiter, AnEndedButUnreapedProcessHasEnded) {
  const std::uint32_t child = start_shell("exit 0");
  ASSERT_NE(child, 0u);
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie: it has ended but is still unreaped, and the waiter must
  // count that as Ended.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  PidfdProcessWaiter waiter;
  EXPECT_EQ(waiter.wait_for(child, 15s), WaitOutcome::Ended);
  reap(child);
}

TEST(ProcessWaiter, AMissingProcessReturnsAtOnce) {
  const std::uint32_t gone = start_shell("exit 0");
  ASSERT_NE(gone, 0u);
  reap(gone);
  struct Case {
    const char* name;
    std::uint32_t pid;
  };
  // 4294967295 is the largest 32-bit unsigned value and 2147483648 is one past the largest signed
  // one. Like id 0, each must give NotFound at once rather than wait out the 15 s.
  const Case cases[] = {
      {"a process that has ended and been reaped", gone},
      {"id 0", 0},
      {"beyond the kernel's ids", 4294967295u},
      {"beyond a signed id", 2147483648u},
  };
  PidfdProcessWaiter waiter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waiter.wait_for(c.pid, 15s), WaitOutcome::NotFound);
  }
}

TEST(ProcessWaiter, AProcessThatRunsOnTimesOut) {
  const std::uint32_t child = start_shell("exec sleep 30");
  ASSERT_NE(child, 0u);
  PidfdProcessWaiter waiter;
  EXPECT_EQ(waiter.wait_for(child, 100ms), WaitOutcome::TimedOut);
  // A zero timeout on a running child still reports TimedOut, not NotFound.
  EXPECT_EQ(waiter.wait_for(child, 0ms), WaitOutcome::TimedOut);
  ::kill(static_cast<pid_t>(child), SIGKILL);
  // After SIGKILL the child ends. wait_for sees that while the child is still unreaped, and reap
  // then collects it.
  EXPECT_EQ(waiter.wait_for(child, 15s), WaitOutcome::Ended);
  reap(child);
}

TEST(ProgramStarter, StartsWithTheGivenArgumentsInOrder) {
  SpawnProgramStarter starter;
  EXPECT_EQ(starter.own_process_id(), static_cast<std::uint32_t>(::getpid()));
  auto executable = starter.own_executable();
  ASSERT_TRUE(executable.ok()) << executable.error().detail;
  // The test binary must be named platform_tests for this to hold.
  EXPECT_TRUE(executable->ends_with("/platform_tests"));

  // The child checks its own arguments and says so through its exit status.
  auto started = starter.start("/bin/sh", {"-c", "[ \"$0\" = 'a b.pdf' ] && [ \"$1\" = '--tarvix-onglet=1' ] && "
                                                 "[ \"$2\" = 'é' ] && exit 7", "a b.pdf", "--tarvix-onglet=1", "é"});
  // Under sh -c the first argument after the script becomes $0, so the three values land in $0, $1
  // and $2. Exit status 7 comes only if all three match, space and non-ASCII text included.
  ASSERT_TRUE(started.ok());
  const int status = reap(*started);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ProgramStarter, AMissingExecutableIsAnError) {
  SpawnProgramStarter starter;
  // A path that does not exist gives an error of kind SpawnFailed, not a child id that later
  // exits.
  auto started = starter.start("/nonexistent/tarvix", {"--tarvix-langue=de"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind, platform::StartErrorKind::SpawnFailed);
}

}  // namespace
}  // namespace tarvix::linux_platform
