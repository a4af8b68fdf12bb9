#include "base/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/utf8.h"

namespace tarvix {

Journal::Journal(std::string path) : path_(std::move(path)) {}

Journal Journal::from_environment() {
  Journal journal("");
  journal.from_environment_ = true;
  return journal;
}

std::string Journal::path() const {
  if (!from_environment_) return path_;
  const char* path = std::getenv("TARVIX_JOURNAL");
  return path ? path : "";
}

void Journal::write(std::string_view line) const {
  const std::string file = path();
  if (file.empty()) return;
  // O_APPEND with a single write keeps lines from different threads whole. O_NONBLOCK: a FIFO at
  // that name must never stall the caller (the main thread among them): without a reader the open
  // fails, and with a reader that does not keep up the line is dropped.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return;
  // A file name may hold a line feed, or bytes that are not UTF-8: escaped, it can neither forge a
  // line of its own nor make the journal unreadable as text, and its exact bytes stay readable.
  std::string text = escaped_text(line);
  text.push_back('\n');
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace tarvix
