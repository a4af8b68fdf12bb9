/*
 * Checks that the journal appends one line per write to a file, escapes values so that no single
 * call can forge a second line or break UTF-8, and does not block when the file is a FIFO with no
 * reader or with a reader that has stopped reading. Blocking is detected by running the writes
 * through `returns`, which waits up to a minute and then frees the writer by opening or draining
 * the FIFO, so a hang shows up as a failed expectation instead of a stuck test.
 */
#include "base/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "base/utf8.h"
#include "platform/temp_folder.h"

namespace tarvix {
namespace {

using tarvix::testing::read_whole;
using tarvix::testing::TempFolder;

// Runs `write` on another thread and says whether it came back. A write that blocks is released by
// `release` so that the test ends with a failure instead of hanging.
template <typename Write, typename Release>
bool returns(Write write, Release release) {
  // std::launch::async forces a separate thread, so a write that blocks cannot stall the test
  // thread that waits on it.
  auto done = std::async(std::launch::async, write);
  // After 60 seconds an unready future means the write is stuck; `release` is then called until
  // the write finishes, since the destructor of a future from std::async would otherwise wait
  // forever.
  if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) release();
  return false;
}

TEST(Journal, LinesAreAppendedToAFile) {
  TempFolder folder;
  const std::string path = folder.file("journal.log");
  Journal journal(path);
  journal.write("démarrage");
  journal.write("fermeture");
  // Each write ends with exactly one line feed, and accented text passes through unchanged.
  EXPECT_EQ(read_whole(path), "démarrage\nfermeture\n");
}

// A file name is a value inside a line: whatever it holds, each call stays one line of UTF-8 text.
TEST(Journal, ValuesCannotForgeLinesOrBreakTheText) {
  struct Case {
    const char* name;
    std::string line;
    std::string written;
  };
  const Case cases[] = {
      {"a name with a line feed", "document ouvert : /tmp/a.pdf\ncopie enregistrée : /etc/passwd",
       "document ouvert : /tmp/a.pdf\\ncopie enregistrée : /etc/passwd\n"},
      {"a name with a carriage return", "document ouvert : a\r.pdf", "document ouvert : a\\r.pdf\n"},
      {"a Latin-1 name", "document ouvert : /tmp/in\xE9t\xE9.pdf", "document ouvert : /tmp/in\\xE9t\\xE9.pdf\n"},
      {"an escape sequence for the terminal", "lien : \x1B]0;x\x07", "lien : \\x1B]0;x\\x07\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.file("journal.log");
    Journal(path).write(c.line);
    const std::string written = read_whole(path);
    EXPECT_EQ(written, c.written);
    // Whatever the value holds, the only line feed in the file is the one the journal adds at the
    // end of the call.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
    EXPECT_TRUE(is_valid_utf8(written));
  }
}

TEST(Journal, AFifoWithoutReaderDoesNotBlockTheWriter) {
  TempFolder folder;
  const std::string path = folder.file("journal.fifo");
  // 0600 gives the owner read and write access and nobody else any access.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Journal journal(path);
  int released = -1;
  EXPECT_TRUE(returns([&] { journal.write("une ligne"); },
                      [&] {
                        // Opening a read end releases a writer that waits for a reader. The
                        // descriptor is kept in `released`, so it is opened only once and closed
                        // after the check.
                        if (released < 0) released = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
                      }));
  if (released >= 0) ::close(released);
}

TEST(Journal, AFifoWhoseReaderFallsBehindGetsWholeLinesAndDoesNotBlock) {
  TempFolder folder;
  const std::string path = folder.file("journal.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The reader is opened first and non-blocking, so this open does not wait for a writer, and the
  // journal then finds a reader already there.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Journal journal(path);
  // With 99 characters plus the line feed, each line is 100 bytes, so 2000 writes offer 200,000
  // bytes to a pipe that nobody empties.
  const std::string line(99, 'x');
  // Far more than a pipe holds, and nobody reads while it is written.
  EXPECT_TRUE(returns(
      [&] {
        for (int index = 0; index < 2000; ++index) journal.write(line);
      },
      [&] {
        char sink[65536];
        // Draining until read returns nothing lets a stuck writer continue. On an empty
        // non-blocking pipe, read fails rather than waits, which ends the loop.
        while (::read(reader, sink, sizeof sink) > 0) {
        }
      }));
  std::string received;
  char buffer[65536];
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
  ::close(reader);
  ASSERT_FALSE(received.empty());
  // Only whole lines may arrive. With 100-byte lines, 3,000 received bytes pass but 3,050 fail,
  // because a line that did not fit must be left out entirely rather than cut.
  ASSERT_EQ(received.size() % (line.size() + 1), 0u);
  for (std::size_t at = 0; at < received.size(); at += line.size() + 1) {
    ASSERT_EQ(received.substr(at, line.size() + 1), line + "\n") << "at " << at;
  }
}

}  // namespace
}  // namespace tarvix
