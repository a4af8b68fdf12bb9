/*
 * Converts between UTF-8, UTF-32 code points, UTF-16 units and big-endian UTF-16 bytes. Every
 * encoding goes through append_utf16, which turns a code point into one unit or a surrogate pair;
 * UTF-8 input is walked with decode_utf8_at, one character's code and length at a time. Malformed
 * input never fails: unencodable code points and unpaired surrogates become the replacement
 * character.
 */
#include "base/utf16.h"

#include "base/utf8.h"

namespace tarvix {

namespace {

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char16_t kHighSurrogate = 0xD800;
constexpr char16_t kLowSurrogate = 0xDC00;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void append_utf16(std::u16string& out, char32_t code_point) {
  // Values above U+10FFFF or in the surrogate range cannot be encoded, so they become the
  // replacement character.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = kReplacementCharacter;
  if (code_point < kFirstSupplementary) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // Example: U+1F600 gives offset 0xF600; its top ten bits 0x3D make the high unit 0xD83D, and its
  // low ten bits 0x200 make the low unit 0xDE00.
  const char32_t offset = code_point - kFirstSupplementary;
  out.push_back(static_cast<char16_t>(kHighSurrogate + (offset >> 10)));
  out.push_back(static_cast<char16_t>(kLowSurrogate + (offset & 0x3FF)));
}

std::u16string utf16_of(std::u32string_view characters) {
  std::u16string units;
  units.reserve(characters.size());
  for (char32_t c : characters) append_utf16(units, c);
  return units;
}

std::u16string utf16_of_utf8(std::string_view utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const DecodedCharacter decoded = decode_utf8_at(utf8, at);
    append_utf16(units, decoded.code);
    at += decoded.length;
  }
  return units;
}

std::string utf8_of_utf16(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // A pair is joined only when a high unit is directly followed by a low one; D83D DE00 gives
    // back U+1F600.
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      append_utf8(text, kFirstSupplementary + ((static_cast<char32_t>(unit) - kHighSurrogate) << 10) +
                            (static_cast<char32_t>(units[i + 1]) - kLowSurrogate));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(text, kReplacementCharacter);
    } else {
      append_utf8(text, unit);
    }
  }
  return text;
}

std::u16string utf16_of_big_endian(std::string_view bytes) {
  std::u16string units;
  units.reserve((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned high = static_cast<unsigned char>(bytes[i]);
    // An odd final byte is taken as the high half, with a zero low byte.
    const unsigned low = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    units.push_back(static_cast<char16_t>(high << 8 | low));
  }
  return units;
}

}  // namespace tarvix
