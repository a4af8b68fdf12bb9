/*
 * Reads a file's device, inode, size and nanosecond modification time, through an open descriptor
 * or by path, into a FileStamp whose equality shows whether the file changed.
 */
#include "editor/given_document.h"

#include <sys/stat.h>

namespace tarvix::editor {

namespace {

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<FileStamp> file_stamp(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  // Any stat failure, such as a missing file, gives no stamp, never a zeroed one.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

}  // namespace tarvix::editor
