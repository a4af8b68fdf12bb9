// Hexadecimal digits as PDF strings, content, file names and URLs write them.
#pragma once

#include <string>

namespace tarvix {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// The digit's value, or -1 when `c` is no hexadecimal digit (either case).
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(char c) { return hex_value(c) >= 0; }

// Two digits, the high one first.
inline void append_hex_byte(std::string& out, unsigned char byte, const char* digits = kUpperHexDigits) {
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0xF]);
}

// Four upper-case digits, the high one first.
inline void append_hex_unit(std::string& out, char16_t unit) {
  append_hex_byte(out, static_cast<unsigned char>(unit >> 8));
  append_hex_byte(out, static_cast<unsigned char>(unit & 0xFF));
}

}  // namespace tarvix
