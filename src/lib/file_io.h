// Files written so that a reader sees the old content or the new one, never a mix, and the
// descriptor handling every module that touches files shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tarvix {

// Owns a descriptor and closes it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&&) = delete;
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

// Writes the temporary file's content through `write` (0, or the errno of what failed); otherwise as
// replace_file. For content that the kernel can copy from another file without passing it through
// this process.
using WriteContent = std::function<int(int fd)>;
Result<Done, ReplaceFailure> replace_file_with(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                               const WriteContent& write, unsigned mode = 0600);

// Copies `count` bytes from the start of `from` to the current end of `to` inside the kernel, falling
// back to reading and writing where the file systems cannot; 0, or the errno of what failed.
int copy_file_prefix(int from, int to, std::uint64_t count);

// A whole regular file mapped read-only: its pages are read in as they are touched, and shared with
// the page cache instead of copied. The bytes must not be used after the mapping is gone.
class MappedFile {
 public:
  // The descriptor is kept open (for copy_file_prefix); errno on failure.
  static Result<MappedFile, int> map(FileDescriptor fd);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  int fd() const { return fd_.get(); }

 private:
  MappedFile(FileDescriptor fd, const std::uint8_t* data, std::size_t size);
  FileDescriptor fd_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// "<what> <path> : <system text>"
std::string describe(const ReplaceFailure& failure);

}  // namespace tarvix
