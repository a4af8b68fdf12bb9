// A page's old content as the readers read it, before redaction shapes are painted after it or a
// line of it is rewritten: its streams joined, what in them could keep a reader from drawing what
// comes after, and how the content leaves the graphics-state stack.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content_reader.h"
#include "pdf/document.h"

namespace tarvix::content {

// Net effect of content operators on the graphics-state stack: the lowest depth reached and
// the depth at the end, counted from a start.
struct StateBalance {
  int lowest = 0;
  int final = 0;
};

// The decoded streams of a page's /Contents joined with nothing between them, as poppler and
// PDF.js join them, and the offsets where one stream ends and the next begins.
struct OldContent {
  std::string text;
  std::vector<std::size_t> joins;
};

// Why a page's old content was not read: the readers would not read it alike, or it is too large
// to decode within the page's or the job's bound.
struct ReadRefusal {
  std::string why;
  bool too_large = false;
};

// Reads the streams `items` name (a page's /Contents, in their order) into `content`, whose room
// is kept from one page to the next, through the job's reader. Refused when the readers would not
// read them alike: an item that is not a stream (mupdf refuses the page, poppler draws none of it,
// PDF.js skips the item), or a stream that does not decode whole (each reader keeps a different
// part of it); and when the reader's bounds are passed.
std::optional<ReadRefusal> read_old_content(pdf::ContentReader& reader, const pdf::Document& document,
                                            const std::vector<pdf::Value>& items, OldContent& content);

// One reading of the old content with the shapes' stream after it (it begins with "Q"):
// `derailment` says what would make a reader skip or move the shapes, else `balance` is what the
// content leaves on the graphics-state stack.
struct ContentScan {
  std::optional<std::string> derailment;
  StateBalance balance;
};
ContentScan scan_old_content(std::string_view text, std::span<const std::size_t> joins = {});

// The derailment of content made of one stream: a token that runs to the end, a word the readers
// would end differently before the shapes, nesting beyond the tokenizer's limit, a stray closing
// bracket, an operator without the operands poppler needs to go on drawing, an operator of
// numbers given something else, more operands in a row than PDF.js takes; nullopt when the
// content reads cleanly.
std::optional<std::string> content_derailment(std::string_view content);

}  // namespace tarvix::content
