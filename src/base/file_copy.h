// Copies of a file that this process alone can see: the kernel copies the bytes, and the copy is
// mapped for reading. Another program may truncate or rewrite the original at any time; a mapping
// of the original would then crash the reader (SIGBUS) or show it two versions mixed, a mapping of
// a copy without a name cannot change under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"

namespace tarvix {

// Copies the first `size` bytes of `from` to where `to` stands, without passing them through this
// process where the kernel can: within a file system, then between any two files, then by reading
// and writing. Returns how many bytes were copied (fewer when `from` is shorter), or fails with
// the errno of the copy.
Result<std::uint64_t, int> copy_file_start(int from, int to, std::uint64_t size);

// A read-only mapping of the start of a file, unmapped when it goes. An empty one maps nothing.
class MappedBytes {
 public:
  MappedBytes() = default;
  ~MappedBytes();
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  MappedBytes(MappedBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedBytes& operator=(MappedBytes&& other) noexcept;

  // Maps the first `size` bytes of `fd`, or fails with errno.
  static Result<MappedBytes, int> map(int fd, std::size_t size);

  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

 private:
  MappedBytes(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The first bytes of a file, copied into a file without a name and mapped.
class PrivateCopy {
 public:
  PrivateCopy(FileDescriptor fd, MappedBytes mapping) : fd_(std::move(fd)), mapping_(std::move(mapping)) {}
  std::span<const std::uint8_t> bytes() const { return mapping_.bytes(); }

 private:
  FileDescriptor fd_;
  MappedBytes mapping_;
};

// Copies the first `size` bytes of `from` into a new unnamed file in `directory`. A file shorter
// than `size` (cut short since it was measured) fails with EIO; any other failure with its errno.
Result<PrivateCopy, int> make_private_copy(int from, std::uint64_t size, const std::filesystem::path& directory);

// A file's bytes kept for long: a private mapped copy, or the bytes held in memory where no copy
// could be made.
class KeptBytes {
 public:
  KeptBytes() = default;
  KeptBytes(std::vector<std::uint8_t> held) : store_(std::move(held)) {}  // NOLINT: implicit by design
  KeptBytes(PrivateCopy copy) : store_(std::move(copy)) {}                // NOLINT: implicit by design

  std::span<const std::uint8_t> bytes() const;
  operator std::span<const std::uint8_t>() const { return bytes(); }  // NOLINT: read as bytes anywhere
  std::vector<std::uint8_t> to_vector() const;

  friend bool operator==(const KeptBytes& kept, const std::vector<std::uint8_t>& other);

 private:
  std::variant<std::vector<std::uint8_t>, PrivateCopy> store_;
};

}  // namespace tarvix
