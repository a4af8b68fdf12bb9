// PDF text strings (titles, field names, annotation values): the bytes of a string object and
// the text they stand for.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::pdf {

// A string object's bytes: printable ASCII as it is, anything else UTF-16BE after its byte-order
// mark, which a content stream must write as a hexadecimal string (`hex`).
struct TextString {
  std::string bytes;
  bool hex = false;
};
TextString encode_text_string(std::string_view utf8);

// UTF-8 of a string object's bytes: UTF-16BE or UTF-8 after their byte-order mark, anything else
// one code point per byte. Unpaired surrogates, a lone last byte of UTF-16 and invalid UTF-8
// become U+FFFD.
std::string decode_text_string(std::string_view bytes);

}  // namespace tarvix::pdf
