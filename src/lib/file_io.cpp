/*
 * Wraps POSIX files. FileDescriptor owns a descriptor. write_all and copy_file_prefix move bytes
 * into a descriptor. replace_file_with writes a fresh temporary file and renames it over the
 * target, and MappedFile maps a regular file read-only while keeping its descriptor open. Errors
 * travel as errno values, either returned directly or inside a ReplaceFailure that describe turns
 * into text. replace_file is replace_file_with with write_all as the writer.
 */
#include "lib/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tarvix {

FileDescriptor::~FileDescriptor() {
  // The result of close is ignored here; a caller that must know whether the close failed calls
  // close() first.
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  // fd_ becomes -1 before the close, so the destructor never closes the same number again, even
  // when this close failed.
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  return closed;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write is not an error: the loop drops what was written and writes the rest.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace {

void sync_folder(const std::filesystem::path& folder) {
  // An empty parent path means the file is named relative to the working directory, hence ".".
  // Flushing the folder makes the rename itself durable. A folder that cannot be opened or synced
  // is ignored.
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Result<Done, ReplaceFailure> replace_file(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                          std::string_view bytes, unsigned mode) {
  return replace_file_with(
      file, temporary, [bytes](int fd) { return write_all(fd, bytes) ? 0 : errno; }, mode);
}

Result<Done, ReplaceFailure> replace_file_with(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                               const WriteContent& write, unsigned mode) {
  // O_EXCL and O_NOFOLLOW: a file or link planted under the temporary name is never written through.
  ::unlink(temporary.c_str());
  // Any entry already under the temporary name was unlinked just above, so O_EXCL only fails for
  // one created in between.
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.valid()) return fail(ReplaceFailure{ReplaceStep::WriteTemporary, errno, temporary});
  int error = write(fd.get());
  // fsync comes before close so the data is on disk before the rename makes it visible. The close
  // is checked too, and errno then holds whichever of the two failed.
  if (error == 0 && (::fsync(fd.get()) != 0 || !fd.close())) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{ReplaceStep::WriteTemporary, error, temporary});
  }
  // rename swaps the name in one step, which is what lets a reader see only the old content or the
  // new. This needs the temporary file on the same file system as `file`.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{ReplaceStep::Rename, error, file});
  }
  // Reached only after a successful rename.
  sync_folder(file.parent_path());
  return Done{};
}

int copy_file_prefix(int from, int to, std::uint64_t count) {
  // copy_file_range advances in_offset itself. The nullptr output offset makes it write at `to`'s
  // current file offset and move that offset.
  off_t in_offset = 0;
  std::uint64_t left = count;
  // The kernel copies between files without the bytes entering this process (or shares the
  // blocks, on file systems that can).
  while (left > 0) {
    const ssize_t copied = ::copy_file_range(from, &in_offset, to, nullptr, left, 0);
    if (copied < 0 && errno == EINTR) continue;
    // Zero, or any error other than EINTR, ends the fast path without failing; the read loop goes
    // on from in_offset with what is left. Example: count 100, the kernel copies 60 and then
    // returns 0, so the loop below copies the last 40 from offset 60.
    if (copied <= 0) break;
    left -= static_cast<std::uint64_t>(copied);
  }
  // Other file systems, or a file that shrank: plain reads, as far as the file goes.
  std::array<char, 1 << 16> buffer{};
  while (left > 0) {
    const ssize_t got = ::pread(from, buffer.data(), std::min<std::uint64_t>(left, buffer.size()), in_offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // the original is shorter than what was read of it
    if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return errno;
    in_offset += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

MappedFile::MappedFile(FileDescriptor fd, const std::uint8_t* data, std::size_t size)
    : fd_(std::move(fd)), data_(data), size_(size) {}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::move(other.fd_)), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  // An empty file is never mapped, and a moved-from object has a null data_, so only real mappings
  // are unmapped.
  if (data_ != nullptr && size_ > 0) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

Result<MappedFile, int> MappedFile::map(FileDescriptor fd) {
  struct stat info {};
  if (!fd.valid()) return fail(EBADF);
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode)) return fail(EINVAL);
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap rejects a length of zero, so an empty file gets a null pointer and bytes() is an empty
  // span.
  if (size == 0) return MappedFile(std::move(fd), nullptr, 0);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return fail(errno);
  // Read ahead: a job over the mapping reads the file front to back as often as not.
  ::madvise(data, size, MADV_WILLNEED);
  return MappedFile(std::move(fd), static_cast<const std::uint8_t*>(data), size);
}

std::string describe(const ReplaceFailure& failure) {
  // Example result: "rename /home/u/a.pdf : Permission denied".
  const char* what = failure.step == ReplaceStep::Rename ? "rename" : "write";
  return std::string(what) + " " + failure.path.string() + " : " + std::strerror(failure.error);
}

}  // namespace tarvix
