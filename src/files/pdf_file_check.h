// The one check every path passes before it is shown or edited as a document, and the header rule
// it shares with PDF bytes that a page hands back. Reads at most 1 KiB and never blocks on odd files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "files/file_error.h"
#include "base/result.h"

namespace tarvix::files {

inline constexpr std::size_t kHeaderWindow = 1024;

// True when the last component's extension is "pdf" in any letter case. A name whose only dot is
// its first character, ".", ".." and a name ending in a dot have no such extension.
bool has_pdf_extension(const std::filesystem::path& path);

// A regular file with the pdf extension holding "%PDF-" wholly within its first 1024 bytes.
// FIFOs, devices and folders are refused without waiting on them.
Result<Done, FileError> check_pdf_file(const std::filesystem::path& path);

// True when "%PDF-" lies wholly within the first 1024 bytes. The one rule for a file and for the
// bytes a page hands back: the page saves what it was given, bytes before the header included.
bool has_pdf_header(std::span<const std::uint8_t> bytes);

}  // namespace tarvix::files
