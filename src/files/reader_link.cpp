#include "files/reader_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/hex_digits.h"
#include "files/file_path.h"
#include "base/file_io.h"

namespace tarvix::files {

namespace {

// Ours, a real folder (not a link to one), closed to everyone else: nobody can plant a link here.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return is_private_folder(folder);
}

// Stable across runs, so that a document keeps its link (and the viewer its URL) from one run to the next.
std::string path_digest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string digest(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) digest[static_cast<std::size_t>(i)] = kLowerHexDigits[hash & 15];
  return digest;
}

// The display name with its extension kept whole, so that the engine still takes the file for a PDF.
std::string link_name(const std::filesystem::path& document, std::size_t limit) {
  const std::string shown = display_file_name(document);
  const std::size_t dot = shown.rfind('.');
  const std::size_t split = dot == std::string::npos || dot == 0 ? shown.size() : dot;
  return name_within("", std::string_view(shown).substr(0, split), std::string_view(shown).substr(split), limit);
}

bool points_at(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::string read(target.native().size() + 1, '\0');
  const ssize_t length = ::readlink(link.c_str(), read.data(), read.size());
  return length >= 0 && static_cast<std::size_t>(length) == target.native().size() &&
         read.compare(0, static_cast<std::size_t>(length), target.native()) == 0;
}

}  // namespace

std::filesystem::path reader_links_folder(std::string_view identifier) {
  const std::string name = std::string(identifier) + "-liens";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime)) return std::filesystem::path(runtime) / name;
  return std::filesystem::path("/tmp") / (name + "-" + std::to_string(::getuid()));
}

std::optional<std::filesystem::path> reader_link(const std::filesystem::path& folder,
                                                 const std::filesystem::path& document) {
  if (!document.is_absolute() || !private_folder(folder)) return std::nullopt;
  const std::filesystem::path own = folder / path_digest(document.native());
  if (!private_folder(own)) return std::nullopt;
  const std::filesystem::path link = own / link_name(document, name_limit(own));
  if (points_at(link, document)) return link;
  // Whatever stands there (an older link of a document renamed since) gives way: the folder is ours.
  ::unlink(link.c_str());
  if (::symlink(document.c_str(), link.c_str()) != 0) return std::nullopt;
  return link;
}

}  // namespace tarvix::files
