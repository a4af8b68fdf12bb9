// How much one PDF object holds, counted on its bytes before the library builds it. The library
// turns every item of an array or dictionary into an object of its own (a few hundred bytes each)
// as soon as anything touches it, and an object stream can pack a million items into a few
// kilobytes; counting first is the only way to refuse such an object before it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <string_view>

namespace tarvix::pdf {

// Items one object may hold, nested ones included (a reference counts three: number, generation,
// R). A CID font's widths written one glyph at a time for the whole two-byte code space stay well
// below it, as does a flat page tree of a hundred thousand pages.
inline constexpr std::size_t kMaxObjectItems = std::size_t{1} << 19;

// Items of all the objects packed in object streams together, at least this many; a larger file
// may hold more (see object_stream_item_budget).
inline constexpr std::size_t kMinObjectStreamItems = std::size_t{1} << 21;
// Decoded bytes of all object streams together, at least this many.
inline constexpr std::size_t kMinObjectStreamBytes = std::size_t{32} << 20;

// What a file of this size may unpack from its object streams: compressed object text rarely
// packs more than one item per stored byte, so a few per byte leaves room for real files while
// keeping what a small file can make the library build small.
std::size_t object_stream_item_budget(std::size_t file_bytes);
std::size_t object_stream_byte_budget(std::size_t file_bytes);

struct ItemCount {
  std::size_t items = 0;
  std::size_t bytes = 0;  // how far the count read
  bool over = false;      // stopped at the limit: the object holds more than `limit` items
};

// Counts the tokens of the one value at the start of `text` (closing brackets aside), as the
// library reads it: an array or a dictionary up to its closing bracket, else one token. A leading
// "N G obj" is skipped, as is what follows the value. The count also stops at the end of the text,
// at the keyword "endobj" or "stream", or once `limit` is passed. Strings, names and comments are
// read by PDF's rules so that their bytes count once.
ItemCount count_object_items(std::string_view text, std::size_t limit = kMaxObjectItems);

// How an object stored on its own is framed where its cross-reference entry points: "N G obj"
// (after any blanks and comments), one value, then "endobj", or for a dictionary "stream" and the
// dictionary's /Length, given directly or by reference. Read on the bytes, without building the value.
struct StoredObject {
  bool framed = false;  // "N G obj" stands at the start
  std::uint64_t number = 0;
  std::uint64_t generation = 0;
  bool ended = false;   // the value is followed by "endobj"
  bool stream = false;  // the value is followed by "stream"
  bool reference = false;  // the value is a reference "N G R" alone
  std::size_t after_keyword = 0;  // just past that "endobj" or "stream"
  std::optional<std::uint64_t> length;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> length_reference;
  std::size_t value_start = 0;  // where the last dictionary entry's value began
};
// A dictionary entry as written: its key with the slash (empty when the key is no name) and the
// bytes of its value, a reference "N G R" whole.
struct StoredEntry {
  std::string_view key;
  std::string_view value;
};
// With `entries`, a dictionary's entries are added there in their order.
StoredObject read_stored_object(std::string_view text, std::vector<StoredEntry>* entries = nullptr);

}  // namespace tarvix::pdf
