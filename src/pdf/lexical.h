// The lexical layer of PDF that every reader and writer of this program shares: which bytes are
// white space, delimiters or regular, and how a number is spelt in a file or in page content.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarvix::pdf {

enum class ByteClass : std::uint8_t { Regular, WhiteSpace, Delimiter };

// White space: NUL, tab, line feed, form feed, carriage return and space. Delimiters: the ten
// bytes ( ) < > [ ] { } / %. Every other byte is regular and belongs to a word.
inline constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (unsigned char byte : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) classes[byte] = ByteClass::WhiteSpace;
  for (unsigned char byte : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) classes[byte] = ByteClass::Delimiter;
  return classes;
}();

constexpr ByteClass byte_class(unsigned char byte) { return kByteClasses[byte]; }
constexpr bool is_white_space(unsigned char byte) { return kByteClasses[byte] == ByteClass::WhiteSpace; }
constexpr bool is_delimiter(unsigned char byte) { return kByteClasses[byte] == ByteClass::Delimiter; }
constexpr bool is_regular(unsigned char byte) { return kByteClasses[byte] == ByteClass::Regular; }
constexpr bool is_white_space(char byte) { return is_white_space(static_cast<unsigned char>(byte)); }
constexpr bool is_delimiter(char byte) { return is_delimiter(static_cast<unsigned char>(byte)); }
constexpr bool is_regular(char byte) { return is_regular(static_cast<unsigned char>(byte)); }

// Shortest decimal text that reads back to the same double, fixed notation, no trailing zeros.
// Zero (negative zero included) is "0"; a non-finite value is written "0" so content stays valid.
std::string format_number(double value);

// `value` rounded half away from zero to `decimals` places (0 to 6), then written as
// format_number writes it.
std::string format_rounded(double value, int decimals);

// `value` rounded half away from zero to `decimals` places (0 to 6) and written with every one of
// them ("199.20"), never as "-0.00"; a non-finite value is written as zero. For the appearance
// streams whose numbers keep a fixed width.
std::string format_fixed(double value, int decimals);

void append_number(std::string& out, double value);
void append_rounded(std::string& out, double value, int decimals);

// `value` in decimal with zeros in front up to `width` digits, never cut when it has more: the
// fixed-width offsets and generations of a cross-reference table's entries.
void append_padded_integer(std::string& out, std::uint64_t value, int width);

}  // namespace tarvix::pdf
