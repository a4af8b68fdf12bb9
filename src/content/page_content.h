// A page's content bytes and resources as the line editor reads them from a loaded document.
// Owns the concatenation of content streams and the lenient object look-ups the font and text readers share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/document.h"
#include "pdf/value.h"

namespace tarvix::content {

// A page whose streams together decode to more than this has no content for the line editor:
// one crafted page must not hold gigabytes of tokens in memory.
inline constexpr std::size_t kMaxPageContentBytes = std::size_t{64} << 20;

// The page's content streams, decoded, each followed by one line feed; none when the page has no
// /Contents, a part is not a stream, or the whole passes kMaxPageContentBytes. An empty array
// gives empty content.
std::optional<std::string> page_content_from_document(const pdf::Document& document, pdf::ObjectRef page);

// The /Resources dictionary that applies to the page: its own, else the nearest ancestor's, looking
// at no more than the page and 31 ancestors.
std::optional<pdf::Value> page_resources(const pdf::Document& document, pdf::ObjectRef page);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

// The value with references followed; null when it cannot be resolved.
pdf::Value resolved(const pdf::Document& document, const pdf::Value& value);

// The entry of a dictionary (or stream dictionary), resolved; null when absent or unresolvable.
pdf::Value resolved_entry(const pdf::Document& document, const pdf::Value& dictionary, std::string_view key);

// Decoded data of a stream given by `value` (a reference to a stream); none when it is not one,
// cannot be decoded, or passes max_bytes.
std::optional<std::string> stream_bytes(const pdf::Document& document, const pdf::Value& value,
                                        std::size_t max_bytes);

}  // namespace tarvix::content
