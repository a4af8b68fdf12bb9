#include "files/file_path.h"

#include <cstdint>
#include <system_error>
#include <vector>

namespace tarvix::files {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid sequence starting at `i`, or the length of its longest valid prefix as a
// negative number (at least -1) when it is broken, so that one U+FFFD covers the whole prefix.
int sequence_length(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  int valid = 1;
  for (int k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return -valid;
    const auto byte = static_cast<unsigned char>(bytes[i + k]);
    const bool fits = k == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
    if (!fits) return -valid;
    ++valid;
  }
  return length;
}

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

std::filesystem::path comparable(const std::filesystem::path& path) {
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

}  // namespace

std::string valid_utf8_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int length = sequence_length(bytes, i);
    if (length > 0) {
      text.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      text.append(kReplacement);
      i += static_cast<std::size_t>(-length);
    }
  }
  return text;
}

std::string display_file_name(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const auto parts = meaningful_components(text);
  if (parts.empty() || parts.back() == "..") return valid_utf8_text(text);
  return valid_utf8_text(parts.back());
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return comparable(a).native() == comparable(b).native();
}

}  // namespace tarvix::files
