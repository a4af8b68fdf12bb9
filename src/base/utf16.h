// UTF-16 as PDF text strings, ToUnicode maps and font tables hold it: code points to units and
// back. A code point above U+FFFF is a surrogate pair; a lone surrogate reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarvix {

void append_utf16(std::u16string& out, char32_t code_point);

std::u16string utf16_of(std::u32string_view characters);

// Invalid UTF-8 sequences become U+FFFD first.
std::u16string utf16_of_utf8(std::string_view utf8);

// Valid UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf8_of_utf16(std::u16string_view units);

// Big-endian bytes as units; an odd last byte is the high half of a last unit.
std::u16string utf16_of_big_endian(std::string_view bytes);

}  // namespace tarvix
