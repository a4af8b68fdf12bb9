// The standard Helvetica faces every reader has without an embedded font: their advance widths and
// the WinAnsiEncoding bytes text is shown with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix::fonts {

// The WinAnsiEncoding byte of a character, or '?' when the encoding has none.
std::uint8_t encode_win_ansi_char(char32_t character);
// A UTF-8 text character by character.
std::string encode_win_ansi(std::string_view text);
// True when every character is '?' or has a WinAnsi byte of its own.
bool is_win_ansi_encodable(std::string_view text);

// Width per unit font size of a line in Helvetica (or Helvetica-Bold), as the text path draws it.
double helvetica_text_width(std::string_view text, bool bold);
// The same in thousandths of the font size: whole numbers, so the widths of pieces add up exactly
// to the width of the text they make.
double helvetica_text_units(std::string_view text, bool bold);

}  // namespace tarvix::fonts
