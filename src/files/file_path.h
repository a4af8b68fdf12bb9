// How document paths are shown to the user and compared with each other.
// Paths are Linux byte strings: shown as UTF-8 text, compared exactly after normalising.
#pragma once

#include "base/utf8.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvix::files {

// The last component of the path, trailing separators and "." components ignored; the whole path
// when there is none ("/", a path ending in ".."). Bytes that are not UTF-8 become U+FFFD.
std::string display_file_name(const std::filesystem::path& path);

// Both paths made absolute against the current folder and lexically normalised, then compared
// byte for byte. File names on Linux are case-sensitive, so letter case is never folded.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The form `same_path` compares: absolute, lexically normal, no trailing separator, one leading one.
std::filesystem::path comparable_path(const std::filesystem::path& path);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes one U+FFFD.
inline std::string valid_utf8_text(std::string_view bytes) { return valid_utf8(bytes); }

}  // namespace tarvix::files
