// Files read without ever blocking or reading without bound, files written so that a reader sees
// the old content or the new one, never a mix, and the descriptor handling every module shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tarvix {

// Owns a descriptor and closes it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the close failed (delayed write errors show up here).
  bool close();

 private:
  int fd_;
};

enum class ReadStep { Open, NotRegular, TooLarge, Read };

struct ReadFailure {
  ReadStep step;
  int error = 0;  // errno for Open and Read
};

// The system's text for Open and Read, else "not a regular file" / "file too large".
std::string describe(const ReadFailure& failure);

struct RegularFile {
  FileDescriptor fd;
  std::uint64_t size;
};

// Opens `path` for reading without waiting (a FIFO opened for reading would otherwise wait for a
// writer forever) and refuses anything that is not a regular file.
Result<RegularFile, ReadFailure> open_regular_file(const std::filesystem::path& path);

// Reads up to `limit` bytes from where `fd` stands; stops early at the end of the file.
Result<std::vector<std::uint8_t>, ReadFailure> read_prefix(int fd, std::size_t limit);

// Reads up to `limit` bytes starting at `offset`, without moving the file position; stops early
// at the end of the file.
Result<std::vector<std::uint8_t>, ReadFailure> read_at(int fd, std::uint64_t offset, std::size_t limit);

// The whole of a regular file of at most `max_bytes` bytes. A larger file is refused before a
// byte is read, and one that grows past the bound while being read is refused as well.
Result<std::vector<std::uint8_t>, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                                 std::size_t max_bytes);
Result<std::string, ReadFailure> read_regular_text(const std::filesystem::path& path, std::size_t max_bytes);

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

// The longest name of a folder entry on the usual Linux file systems (NAME_MAX).
inline constexpr std::size_t kMaxNameBytes = 255;

// "<prefix><name><suffix>" in at most `max_bytes` bytes: the name is cut short as needed, never
// inside a UTF-8 sequence; prefix and suffix stay whole.
std::string name_within(std::string_view prefix, std::string_view name, std::string_view suffix,
                        std::size_t max_bytes);

// The longest name `folder` takes, as its file system tells; kMaxNameBytes when it cannot tell.
std::size_t name_limit(const std::filesystem::path& folder);

// The temporary file a writer renames over `file`: "<prefix><name of file><suffix>" in the same
// folder, the name cut short to the folder's limit. A file whose own name is near the limit (a
// copy named with 250 bytes) would otherwise have a temporary sibling no file system takes.
// Every writer of this program names its temporary files here.
std::filesystem::path temporary_sibling(const std::filesystem::path& file, std::string_view prefix,
                                        std::string_view suffix);

// "<what> <path> : <system text>"
std::string describe(const ReplaceFailure& failure);

}  // namespace tarvix
