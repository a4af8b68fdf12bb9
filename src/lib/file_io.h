// Files written so that a reader sees the old content or the new one, never a mix, and the
// descriptor handling every module that touches files shares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tarvix {

// Owns a descriptor and closes it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the close failed (delayed write errors show up here).
  bool close();

 private:
  int fd_;
};

// Writes everything, retrying on interruption.
bool write_all(int fd, std::string_view bytes);

enum class ReplaceStep { WriteTemporary, Rename };

struct ReplaceFailure {
  ReplaceStep step;
  int error;  // errno
  std::filesystem::path path;  // the file the failing step was about
};

// Writes `bytes` to `temporary` (a sibling of `file`, created afresh, never through a link),
// flushes it, renames it over `file` and flushes the folder. On failure the temporary file is
// removed and `file` is as it was.
Result<Done, ReplaceFailure> replace_file(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                          std::string_view bytes, unsigned mode = 0600);

// "<what> <path> : <system text>"
std::string describe(const ReplaceFailure& failure);

}  // namespace tarvix
