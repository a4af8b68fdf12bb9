/*
 * Implements the UTF-8 routines on top of one decoder, decode_utf8_at, which reads a single
 * sequence and reports how many bytes it used. is_valid_utf8, valid_utf8, escaped_text and
 * decode_utf8 all walk their input with it and advance by the reported length, so each maximal
 * invalid subpart is handled once, as a unit. append_utf8 is the encoding direction, and
 * valid_utf8 also uses it to write U+FFFD.
 */
#include "base/utf8.h"

#include <cstdint>

#include "base/hex_digits.h"

namespace tarvix {

DecodedCharacter decode_utf8_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  // The allowed range of the second byte rules out overlong forms, surrogates and values
  // above U+10FFFF at once.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 0x80 to 0xBF and the leads C0, C1 and F5 to FF start no sequence, so they
    // get the default result: U+FFFD, one byte, invalid.
    return {};
  }
  std::size_t used = 1;
  for (; used < length; ++used) {
    // `used` counts the lead plus the continuation bytes accepted so far, which is the maximal
    // subpart: E2 82 at the end of the text gives one U+FFFD for both bytes.
    if (at + used >= text.size()) return {kReplacementCharacter, used, false};
    const auto next = static_cast<unsigned char>(text[at + used]);
    const unsigned char min = used == 1 ? low : 0x80;
    const unsigned char max = used == 1 ? high : 0xBF;
    // E0 80 fails at the second byte with `used` 1, so E0 alone is replaced and 80 is read next as
    // an invalid lead of its own.
    if (next < min || next > max) return {kReplacementCharacter, used, false};
    // Example: E2 82 AC starts with code 0x2, which becomes 0x82 and then 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const DecodedCharacter decoded = decode_utf8_at(text, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedCharacter decoded = decode_utf8_at(bytes, at);
    if (decoded.valid) {
      // Valid sequences are copied byte for byte, while each invalid subpart becomes three bytes,
      // so the result can be longer than the input and the reserve is only a starting size.
      text.append(bytes.substr(at, decoded.length));
    } else {
      append_utf8(text, kReplacementCharacter);
    }
    at += decoded.length;
  }
  return text;
}

namespace {

void append_hex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kUpperHexDigits[(value >> shift) & 0xF]);
}

bool escaped_as_unicode(char32_t code) { return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

}  // namespace

std::string escaped_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedCharacter decoded = decode_utf8_at(bytes, at);
    if (!decoded.valid) {
      // Every byte of an invalid subpart gets its own \xHH, which keeps the bytes recoverable.
      // These bytes are always 80 to FF, while valid controls come out as 00 to 1F or 7F, so the
      // two never collide.
      for (std::size_t i = 0; i < decoded.length; ++i) {
        text += "\\x";
        append_hex(text, static_cast<unsigned char>(bytes[at + i]), 2);
      }
    } else if (decoded.code == '\\') {
      text += "\\\\";
    } else if (decoded.code == '\n') {
      text += "\\n";
    } else if (decoded.code == '\r') {
      text += "\\r";
    } else if (decoded.code == '\t') {
      text += "\\t";
    } else if (decoded.code < 0x20 || decoded.code == 0x7F) {
      text += "\\x";
      append_hex(text, decoded.code, 2);
    } else if (escaped_as_unicode(decoded.code)) {
      text += "\\u";
      append_hex(text, decoded.code, 4);
    } else {
      text.append(bytes.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return text;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedCharacter character = decode_utf8_at(text, at);
    // An invalid subpart still pushes the struct's default code, so each one becomes a single
    // U+FFFD.
    decoded.push_back(character.code);
    at += character.length;
  }
  return decoded;
}

void append_utf8(std::string& out, char32_t code_point) {
  // Surrogates and values above U+10FFFF have no UTF-8 form and are written as U+FFFD.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = kReplacementCharacter;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    // Example: U+20AC gives E0|2, 80|02 and 80|2C, that is E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace tarvix
