/*
 * Implements the descriptor owner, the bounded reads and the replace-by-rename writes that the
 * header declares. Reading starts in open_regular_file, which opens without blocking and refuses
 * anything but a regular file. Whole files then go through read_whole, which checks the size
 * against the bound before reading and again as data arrives; prefixes and offsets go through
 * read_up_to. Writing goes through replace_file_with: a fresh temporary is written, flushed and
 * closed, then renamed over the target, and the folder is flushed, while temporary_sibling and
 * name_within keep the temporary's name within the folder's limit. Failures come back as
 * ReadFailure or ReplaceFailure values, which describe turns into text.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/internal_texts.h"

namespace tarvix {

// Only a descriptor of 0 or more is closed, so a moved-from object or a failed open (fd_ is -1)
// closes nothing; the result of close is dropped here, which is why close() exists for callers who
// need it.
FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  // std::exchange sets fd_ to -1 before the close runs, so the destructor never closes this number
  // a second time, even when the close reports failure.
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  return closed;
}

// The self check stops a self-move from closing its own descriptor; otherwise the held descriptor
// is closed before other's is taken.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// NotRegular and TooLarge carry error 0 and get fixed French texts; Open and Read fall through to
// the generic category's message for their errno.
std::string describe(const ReadFailure& failure) {
  switch (failure.step) {
    case ReadStep::NotRegular: return std::string(texts::kNotARegularFile);
    case ReadStep::TooLarge: return std::string(texts::kFileTooLarge);
    case ReadStep::Open:
    case ReadStep::Read: break;
  }
  return std::error_code(failure.error, std::generic_category()).message();
}

Result<RegularFile, ReadFailure> open_regular_file(const std::filesystem::path& path) {
  // O_NOCTTY: a terminal named like a document must not become the process's controlling one.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return fail(ReadFailure{ReadStep::Open, errno});
  struct stat info {};
  // fstat works on the descriptor already open, so the type and size checked belong to the file
  // opened, not to whatever the path names later.
  if (::fstat(fd.get(), &info) != 0) return fail(ReadFailure{ReadStep::Read, errno});
  if (!S_ISREG(info.st_mode)) return fail(ReadFailure{ReadStep::NotRegular});
  // The size is only used for an early refusal and a reserve; read_to_end still enforces the bound
  // on what actually arrives.
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

namespace {

// Appends what `fd` holds until its end; refuses once more than `max_bytes` would be held.
template <typename Bytes>
Result<Done, ReadFailure> read_to_end(int fd, std::size_t max_bytes, Bytes& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFailure{ReadStep::Read, errno});
    }
    if (got == 0) return Done{};
    // The subtraction cannot wrap because out never grows past max_bytes. Example: max_bytes 100,
    // out holding 90, got 20: 20 > 10, so the read is refused and nothing is appended.
    if (static_cast<std::size_t>(got) > max_bytes - out.size()) return fail(ReadFailure{ReadStep::TooLarge});
    out.insert(out.end(), buffer, buffer + got);
  }
}

template <typename Bytes>
Result<Bytes, ReadFailure> read_whole(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file.ok()) return fail(file.error());
  // Refused from the stat size before any byte is read or memory reserved.
  if (file->size > max_bytes) return fail(ReadFailure{ReadStep::TooLarge});
  Bytes bytes;
  // A reserve from a stale size is harmless: a file that shrank just leaves spare capacity, one
  // that grew is caught by read_to_end.
  bytes.reserve(static_cast<std::size_t>(file->size));
  if (auto read = read_to_end(file->fd.get(), max_bytes, bytes); !read.ok()) return fail(read.error());
  return bytes;
}

}  // namespace

namespace {

// Up to `limit` bytes from `read_some(buffer, wanted, done_so_far)`, retrying on interruption;
// stops early at the end of the file.
template <typename ReadSome>
Result<std::vector<std::uint8_t>, ReadFailure> read_up_to(std::size_t limit, ReadSome read_some) {
  // Allocates the full limit up front and shrinks to what was read; a limit of 0 returns an empty
  // vector without calling read_some.
  std::vector<std::uint8_t> bytes(limit);
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = read_some(bytes.data() + filled, limit - filled, filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFailure{ReadStep::Read, errno});
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>, ReadFailure> read_prefix(int fd, std::size_t limit) {
  // The count already read is ignored because read advances the descriptor's own position.
  return read_up_to(limit, [fd](std::uint8_t* into, std::size_t wanted, std::size_t) { return ::read(fd, into, wanted); });
}

Result<std::vector<std::uint8_t>, ReadFailure> read_at(int fd, std::uint64_t offset, std::size_t limit) {
  // Each pread starts at offset plus what is already read: offset 1000 with 300 bytes read gives
  // the next pread at 1300.
  return read_up_to(limit, [fd, offset](std::uint8_t* into, std::size_t wanted, std::size_t done) {
    return ::pread(fd, into, wanted, static_cast<off_t>(offset + done));
  });
}

Result<std::vector<std::uint8_t>, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                                 std::size_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

Result<std::string, ReadFailure> read_regular_text(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write only removes the bytes written, and the loop writes the rest.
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

// A bare file name has an empty parent path, hence ".". A failed open or fsync is ignored, so the
// replacement still counts as done.
void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Result<Done, ReplaceFailure> replace_file(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                          std::string_view bytes, unsigned mode) {
  // errno is read right after write_all returns false, so it is still the failing write's.
  return replace_file_with(
      file, temporary, [bytes](int fd) { return write_all(fd, bytes) ? 0 : errno; }, mode);
}

Result<Done, ReplaceFailure> replace_file_with(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                               const WriteContent& write, unsigned mode) {
  // O_EXCL and O_NOFOLLOW: a file or link planted under the temporary name is never written through.
  ::unlink(temporary.c_str());
  // Open for reading too, so that a writer may read back (or map) what it wrote.
  FileDescriptor fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.valid()) return fail(ReplaceFailure{ReplaceStep::WriteTemporary, errno, temporary});
  // The writer reports 0 or an errno; the fsync and close are only tried when it succeeded.
  int error = write(fd.get());
  // close() reports delayed write errors; it also leaves fd at -1, so the destructor does nothing
  // more.
  if (error == 0 && (::fsync(fd.get()) != 0 || !fd.close())) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{ReplaceStep::WriteTemporary, error, temporary});
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{ReplaceStep::Rename, error, file});
  }
  // Flushing the folder makes the rename itself durable; this runs only after a rename that
  // succeeded.
  sync_folder(file.parent_path());
  return Done{};
}

std::string name_within(std::string_view prefix, std::string_view name, std::string_view suffix,
                        std::size_t max_bytes) {
  const std::size_t fixed = prefix.size() + suffix.size();
  // Example: prefix "." and suffix ".tmp" (5 bytes), max_bytes 255 and a 300-byte name keep 250
  // bytes of it. When max_bytes is 5 or less, kept is 0 and prefix and suffix are still written
  // whole.
  std::size_t kept = max_bytes > fixed ? std::min(name.size(), max_bytes - fixed) : 0;
  // Never half a character: a cut inside a UTF-8 sequence would leave a name no longer UTF-8.
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  std::string joined(prefix);
  joined.append(name.substr(0, kept));
  joined.append(suffix);
  return joined;
}

std::size_t name_limit(const std::filesystem::path& folder) {
  // pathconf returns -1 on error or when the folder sets no limit; both fall back to
  // kMaxNameBytes.
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kMaxNameBytes;
}

std::filesystem::path temporary_sibling(const std::filesystem::path& file, std::string_view prefix,
                                        std::string_view suffix) {
  const std::filesystem::path folder = file.parent_path();
  return folder / name_within(prefix, file.filename().native(), suffix, name_limit(folder));
}

std::string describe(const ReplaceFailure& failure) {
  // Rename failures start with "renommage ", write failures with "écriture "; the reason is
  // strerror's text for the saved errno.
  return texts::replace_failed_text(failure.step == ReplaceStep::Rename, failure.path.string(),
                                    std::strerror(failure.error));
}

}  // namespace tarvix
