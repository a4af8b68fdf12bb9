/*
 * Maps a path to a content type using only its last path segment. The extension is whatever
 * follows that segment's last dot. It is compared, ignoring ASCII case, against a fixed table
 * scanned in order. A segment without a dot is checked against two exact names, and every other
 * case gives application/octet-stream.
 */
#include "config/mime_type.h"

#include <array>
#include <utility>

namespace tarvix::config {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kByExtension{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"png", "image/png"},
    {"svg", "image/svg+xml; charset=utf-8"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"wasm", "application/wasm"},
    {"ftl", kPlainText},
    {"bcmap", kOctetStream},
    {"pfb", "application/x-font-type1"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"icc", "application/vnd.iccprofile"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"txt", kPlainText},
    {"pdf", "application/pdf"},
}};

constexpr std::array<std::string_view, 2> kPlainTextNames{"VERSION", "LICENSE"};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; bytes of 0x80 and above compare exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searching only the name keeps a dot in a directory, as in "/v1.2/README", from being read as
  // an extension; "/pdfjs/a.tar.gz" gives "gz", which is not in the table.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    for (const std::string_view plain : kPlainTextNames) {
      // These names compare case-sensitively, unlike extensions, so "license" is
      // application/octet-stream.
      if (name == plain) {
        return kPlainText;
      }
    }
    return kOctetStream;
  }
  // A trailing dot gives an empty extension, which matches nothing, and "/.htaccess" gives the
  // extension "htaccess".
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& [known, type] : kByExtension) {
    if (equals_ignoring_ascii_case(extension, known)) {
      return type;
    }
  }
  return kOctetStream;
}

}  // namespace tarvix::config
