#include "files/document_key.h"

#include <cstdint>
#include <limits>

#include "base/utf8.h"

namespace tarvix::files {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

std::uint64_t modification_nanos(const struct stat& status) {
  if (status.st_mtim.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(status.st_mtim.tv_sec);
  const auto nanos = static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
  if (seconds > (std::numeric_limits<std::uint64_t>::max() - nanos) / kNanosPerSecond) return 0;
  return seconds * kNanosPerSecond + nanos;
}

}  // namespace

std::string document_key(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) status = {};
  return document_key(path, status);
}

std::string document_key(const std::filesystem::path& path, const struct stat& status) {
  // The page compares keys and sends them back: escaped, the name stays exact through JSON, where
  // U+FFFD would make two names one.
  return escaped_text(path.native()) + "|" + std::to_string(modification_nanos(status));
}

}  // namespace tarvix::files
