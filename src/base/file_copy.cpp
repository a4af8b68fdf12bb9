/*
 * Makes a private snapshot of a file's start. copy_file_start moves the bytes with the first
 * kernel way that works, and make_private_copy writes them into an unnamed file, checks its length
 * and maps it read-only. KeptBytes serves either that mapping or an in-memory vector as one byte
 * span.
 */
#include "base/file_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix {

Result<std::uint64_t, int> copy_file_start(int from, int to, std::uint64_t size) {
  // Starts with copy_file_range and falls back, in order, to sendfile and then to pread and write;
  // `in` is the read offset that every way advances.
  enum class Way { Range, Sendfile, ReadWrite } way = Way::Range;
  off_t in = 0;
  std::vector<char> buffer;
  std::uint64_t copied = 0;
  while (copied < size) {
    // Each call is capped at 2^30 bytes, so a 3 GiB copy takes at least three calls.
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, std::uint64_t{1} << 30));
    ssize_t done = -1;
    switch (way) {
      case Way::Range: done = ::copy_file_range(from, &in, to, nullptr, step, 0); break;
      case Way::Sendfile: done = ::sendfile(to, from, &in, step); break;
      case Way::ReadWrite: {
        if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
        done = ::pread(from, buffer.data(), std::min(step, buffer.size()), in);
        if (done > 0) {
          if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(done)))) return fail(errno);
          in += done;
        }
        break;
      }
    }
    if (done < 0) {
      if (errno == EINTR) continue;
      // Nothing copied yet by this way: the next one may work between these two files.
      const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
      // An error meaning this way is unsupported moves on to the next way from the same offset;
      // other errors, and any error while reading and writing, fail with errno.
      if (unsupported && way != Way::ReadWrite && static_cast<std::uint64_t>(in) == copied) {
        way = way == Way::Range ? Way::Sendfile : Way::ReadWrite;
        continue;
      }
      return fail(errno);
    }
    // Zero means end of file: the returned count is short, and make_private_copy turns that into
    // EIO.
    if (done == 0) break;  // the file is shorter than it was
    copied += static_cast<std::uint64_t>(done);
  }
  return copied;
}

MappedBytes::~MappedBytes() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Result<MappedBytes, int> MappedBytes::map(int fd, std::size_t size) {
  // mmap refuses a zero length, so an empty file gives an empty mapping without calling it.
  if (size == 0) return MappedBytes();
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return fail(errno);
  return MappedBytes(data, size);
}

namespace {

// A new file in `directory` that has no name: made without one where the file system can, else
// named and unlinked at once.
Result<FileDescriptor, int> unnamed_file(const std::filesystem::path& directory) {
  // O_TMPFILE makes the file without a name; the listed errors fall back to a named temporary that
  // is unlinked at once.
  FileDescriptor fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
  std::string name = (directory / "tarvix-copie-XXXXXX").string();
  FileDescriptor named(::mkostemp(name.data(), O_CLOEXEC));
  if (!named.valid()) return fail(errno);
  if (::unlink(name.c_str()) != 0) {
    const int error = errno;
    return fail(error);
  }
  return named;
}

}  // namespace

Result<PrivateCopy, int> make_private_copy(int from, std::uint64_t size, const std::filesystem::path& directory) {
  // The mapping length is a size_t, so a larger size fails with EFBIG before any file is made.
  if (size > SIZE_MAX) return fail(EFBIG);
  auto fd = unnamed_file(directory);
  if (!fd) return fail(fd.error());
  auto copied = copy_file_start(from, fd->get(), size);
  if (!copied) return fail(copied.error());
  // A short copy, or a file whose size differs after writing, fails with EIO.
  if (*copied != size) return fail(EIO);
  struct stat written {};
  if (::fstat(fd->get(), &written) != 0) return fail(errno);
  if (static_cast<std::uint64_t>(written.st_size) != size) return fail(EIO);
  auto mapping = MappedBytes::map(fd->get(), static_cast<std::size_t>(size));
  if (!mapping) return fail(mapping.error());
  return PrivateCopy(std::move(fd).value(), std::move(mapping).value());
}

std::span<const std::uint8_t> KeptBytes::bytes() const {
  // Held bytes come from the vector; otherwise they come from the copy's mapping.
  if (const auto* held = std::get_if<std::vector<std::uint8_t>>(&store_)) return *held;
  return std::get<PrivateCopy>(store_).bytes();
}

std::vector<std::uint8_t> KeptBytes::to_vector() const {
  const auto all = bytes();
  return {all.begin(), all.end()};
}

bool operator==(const KeptBytes& kept, const std::vector<std::uint8_t>& other) {
  const auto all = kept.bytes();
  return std::equal(all.begin(), all.end(), other.begin(), other.end());
}

}  // namespace tarvix
