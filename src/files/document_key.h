// The key by which the pages and the program tell one state of a document file from another.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace tarvix::files {

// "<path>|<modification time in ns since 1970>", the path as escaped_text (valid UTF-8 that keeps
// the exact bytes of any name); the time is 0 when the file cannot be read or predates 1970.
std::string document_key(const std::filesystem::path& path);
// The same key from a status already read: the `fstat` of an open descriptor gives the key of the
// bytes read through it, even when the path has led to another file since.
std::string document_key(const std::filesystem::path& path, const struct stat& status);

}  // namespace tarvix::files
