#include "files/file_path.h"

#include <cstdint>
#include <system_error>
#include <vector>

namespace tarvix::files {

namespace {

std::vector<std::string_view> meaningful_components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::filesystem::path comparable_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // Without a current folder a relative path can only equal its own spelling.
  if (error) absolute = path;
  // Linux gives a leading "//" no meaning of its own; the library would keep it as a root name.
  std::string text = absolute.native();
  const std::size_t slashes = text.find_first_not_of('/');
  if (slashes != std::string::npos ? slashes > 1 : text.size() > 1) {
    text.erase(0, (slashes == std::string::npos ? text.size() : slashes) - 1);
  }
  std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
  // "/a/b/" and "/a/b" name the same entry.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

std::string display_file_name(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const auto parts = meaningful_components(text);
  if (parts.empty() || parts.back() == "..") return valid_utf8_text(text);
  return valid_utf8_text(parts.back());
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return comparable_path(a).native() == comparable_path(b).native();
}

}  // namespace tarvix::files
