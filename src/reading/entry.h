// What the reading memory remembers of one document, and the text form of the memory file:
// the reader that accepts its stored forms and the writer that produces the canonical one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarvix::reading {

inline constexpr std::size_t kMaxEntries = 500;
// A memory file is at most 500 paths of at most 4 KiB each plus a little JSON around them.
inline constexpr std::size_t kMaxFileBytes = 8u << 20;

struct Entry {
  std::string path;
  std::uint32_t page = 1;  // 1-based; 1 while no page was ever reported
  std::optional<std::uint32_t> bookmark;
  std::optional<double> zoom;  // 1.0 = 100 %; none while the viewer's default zoom is in use

  // Only an entry that remembers something is worth keeping.
  bool worth_keeping() const { return page >= 2 || bookmark.has_value() || zoom.has_value(); }
  bool operator==(const Entry&) const = default;
};

enum class ParseError {
  NotJson,         // not JSON text, or nested too deeply
  WrongShape,      // JSON, but neither of the two accepted record forms
  BadEntry,        // an entry with a missing, repeated or wrongly typed field
};

struct ParseFailure {
  ParseError error;
  std::string detail;
};

// Reads the memory file's text. Duplicate paths keep their first (most recent) entry, and
// only the first kMaxEntries are kept; a zoom that is not a positive finite number is absent.
Result<std::vector<Entry>, ParseFailure> parse_reading_memory(std::string_view text);

// The canonical file text: pretty-printed, no final line feed. Entries whose path is not valid
// UTF-8 cannot be written as JSON text and are left out; `skipped` receives their paths.
std::string reading_memory_text(const std::vector<Entry>& entries, std::vector<std::string>* skipped = nullptr);

// "1.25", "1.0": the shortest text that reads back to `value`, always with a point or exponent.
std::string zoom_text(double value);
// "Some(12)", "None" / "Some(1.25)", "None": how the journal prints an optional value.
std::string optional_text(const std::optional<std::uint32_t>& value);
std::string optional_text(const std::optional<double>& value);

}  // namespace tarvix::reading
