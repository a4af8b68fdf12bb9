/*
 * Converts between UTF-8 text and the bytes of a PDF text string. Encoding keeps printable ASCII
 * as it is and otherwise writes UTF-16BE after its byte-order mark; decoding recognises a UTF-16BE
 * or UTF-8 mark and otherwise reads one code point per byte.
 */
#include "pdf/text_string.h"

#include <algorithm>

#include "base/utf16.h"
#include "base/utf8.h"

namespace tarvix::pdf {

namespace {

constexpr std::string_view kUtf16Mark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

TextString encode_text_string(std::string_view utf8) {
  // The test is on bytes, so any control byte or any non-ASCII character switches the whole string
  // to UTF-16BE. An empty input counts as printable and gives empty bytes that are not hex.
  const bool printable = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (printable) return {std::string(utf8), false};
  std::string bytes(kUtf16Mark);
  for (char16_t unit : utf16_of_utf8(utf8)) {
    // High byte first: "é" (U+00E9) becomes FE FF 00 E9.
    bytes.push_back(static_cast<char>(unit >> 8));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return {std::move(bytes), true};
}

std::string decode_text_string(std::string_view bytes) {
  if (bytes.starts_with(kUtf16Mark)) {
    const std::string_view body = bytes.substr(kUtf16Mark.size());
    // An odd last byte is cut off before decoding and stands as one U+FFFD at the end.
    std::string text = utf8_of_utf16(utf16_of_big_endian(body.substr(0, body.size() - body.size() % 2)));
    if (body.size() % 2 != 0) append_utf8(text, kReplacementCharacter);
    return text;
  }
  if (bytes.starts_with(kUtf8Mark)) return valid_utf8(bytes.substr(kUtf8Mark.size()));
  std::string text;
  text.reserve(bytes.size());
  // Each byte becomes the code point of the same value, so 0xE9 gives U+00E9.
  for (unsigned char c : bytes) append_utf8(text, c);
  return text;
}

}  // namespace tarvix::pdf
