/*
 * Decides in two stages whether a path is a PDF. First it tests the extension of the last
 * component, then it opens the file as a regular file and looks for the header in its first 1024
 * bytes. The header search also serves plain byte buffers, so files and returned bytes obey one
 * rule.
 */
#include "files/pdf_file_check.h"

#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tarvix::files {

namespace {

constexpr std::string_view kHeader = "%PDF-";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool has_pdf_extension(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // A trailing "." component is skipped as the display name skips it.
  while (rest.size() >= 2 && rest.substr(rest.size() - 2) == "/.") {
    // Example: "/d/a.pdf/./" loses its trailing slash, then "/.", leaving "/d/a.pdf" with the name
    // a.pdf.
    rest.remove_suffix(2);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  }
  const std::size_t slash = rest.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A dot at 0 means a name like ".pdf", which has no extension; "a." leaves an empty extension
  // and fails the size test below.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension.size() == 3 && ascii_lower(extension[0]) == 'p' && ascii_lower(extension[1]) == 'd' &&
         ascii_lower(extension[2]) == 'f';
}

bool has_pdf_header(std::span<const std::uint8_t> bytes) {
  const auto window = bytes.first(std::min(bytes.size(), kHeaderWindow));
  const auto header = std::span(reinterpret_cast<const std::uint8_t*>(kHeader.data()), kHeader.size());
  // All five header bytes must lie in the window: a header starting at byte 1019 fits, while one
  // starting at 1020 does not.
  return std::search(window.begin(), window.end(), header.begin(), header.end()) != window.end();
}

Result<Done, FileError> check_pdf_file(const std::filesystem::path& path) {
  if (!has_pdf_extension(path)) return fail(FileError{FileErrorKind::NotPdf, path});
  auto file = open_regular_file(path);
  if (!file.ok()) {
    // Only ENOENT at the open step is NotFound; every other open failure becomes Unreadable.
    const bool missing = file.error().step == ReadStep::Open && file.error().error == ENOENT;
    return fail(FileError{missing ? FileErrorKind::NotFound : FileErrorKind::Unreadable, path});
  }
  const auto prefix = read_prefix(file->fd.get(), kHeaderWindow);
  if (!prefix.ok()) return fail(FileError{FileErrorKind::Unreadable, path});
  if (!has_pdf_header(prefix.value())) return fail(FileError{FileErrorKind::NotPdf, path});
  return Done{};
}

}  // namespace tarvix::files
