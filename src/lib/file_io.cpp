#include "lib/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvix {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  return closed;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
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
  FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Result<Done, ReplaceFailure> replace_file(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                          std::string_view bytes, unsigned mode) {
  // O_EXCL and O_NOFOLLOW: a file or link planted under the temporary name is never written through.
  ::unlink(temporary.c_str());
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.valid()) return fail(ReplaceFailure{ReplaceStep::WriteTemporary, errno, temporary});
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{ReplaceStep::WriteTemporary, error, temporary});
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{ReplaceStep::Rename, error, file});
  }
  sync_folder(file.parent_path());
  return Done{};
}

std::string describe(const ReplaceFailure& failure) {
  const char* what = failure.step == ReplaceStep::Rename ? "rename" : "write";
  return std::string(what) + " " + failure.path.string() + " : " + std::strerror(failure.error);
}

}  // namespace tarvix
