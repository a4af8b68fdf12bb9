// UTF-8 for the whole program: checking, decoding and repairing text that comes from files,
// the command line or the system. Invalid sequences become U+FFFD, one per maximal subpart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvix {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct DecodedCharacter {
  char32_t code = kReplacementCharacter;
  std::size_t length = 1;  // bytes consumed, at least 1
  bool valid = false;
};

// Decodes the sequence at `at` (< text.size()); an invalid one is its maximal subpart.
DecodedCharacter decode_utf8_at(std::string_view text, std::size_t at);

// No overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

std::u32string decode_utf8(std::string_view text);

// Bytes as one line of valid UTF-8 from which they can be read back exactly. Escaped, each with a
// backslash: the backslash itself (doubled), line feed, carriage return and tab (n, r, t), every
// other control character below U+0080 and every byte that is not part of valid UTF-8 (xHH), the
// controls U+0080 to U+009F and the separators U+2028 and U+2029 (uHHHH). Nothing in the result
// breaks a line, so a file name can never start a line of its own in a log.
std::string escaped_text(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace tarvix
