// The document an editing page was given, kept while the page may save it: what the page sends
// back is judged against these bytes, whatever another program did to the file meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/file_copy.h"

namespace tarvix::editor {

// What tells that a file is still the one that was read: the same file, size and modification time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanos = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of an open file.
std::optional<FileStamp> file_stamp(int fd);
// The stamp of the file at `path` now; none when there is none (moved away or deleted).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

struct GivenDocument {
  std::filesystem::path path;
  std::optional<FileStamp> stamp;  // of the file the bytes were read from
  KeptBytes bytes;
};

}  // namespace tarvix::editor
