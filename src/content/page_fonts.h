// The fonts of a page as the line editor needs them: text of each code, widths, rewritability, style.
// Owns the font record, ToUnicode maps, the WinAnsi and glyph-name tables and the bounds on what a font declares.
#pragma once

#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>


namespace tarvix::content {

// Bounds on what a font declares. Codes beyond the byte width of the font can never be shown or
// written back, so they are not kept; the rest bound the work a crafted map or array can cause.
inline constexpr std::uint32_t kMaxSimpleCode = 0xFF;
inline constexpr std::uint32_t kMaxTwoByteCode = 0xFFFF;
inline constexpr std::size_t kMaxToUnicodeBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxRangeSpan = 65536;
inline constexpr std::size_t kMaxDestinationBytes = 512;  // one mapped text, UTF-16 bytes
inline constexpr std::size_t kMaxWidthElements = 1u << 20;

using CodeMap = std::map<std::uint32_t, std::string>;  // code → UTF-8 text
using WidthMap = std::map<std::uint32_t, double>;      // code → thousandths of an em

struct PageFont {
  std::string label;  // "Name|Family"
  CodeMap code_map;
  WidthMap widths;
  double missing_width = 0;
  std::optional<std::set<std::uint32_t>> used_codes;
  double space_advance = 250;
  double ascent = 800;
  double descent = -200;
  bool two_byte = false;
  // A simple font without /Encoding draws codes beyond ASCII through its own encoding, which the
  // WinAnsi start of code_map only guesses: right for reading, not safe for writing new text.
  bool guessed_high_codes = false;
  // The codes of a simple font whose text its ToUnicode map gives rather than a guessed encoding:
  // the producer named them, so they may be written whatever the encoding (subsets that number
  // their glyphs 1, 2, 3... in order of first use and have no /Encoding rely on this).
  std::set<std::uint32_t> to_unicode_codes;
  // A simple font with /Widths: a viewer draws a code the array gives no width (outside
  // /FirstChar.., past its end, not a number) with /MissingWidth, usually 0, so new text written
  // with such a code piles up on itself.
  bool declared_widths = false;
  bool rewritable = false;
  bool bold = false;
  bool italic = false;
};

// Keyed by the raw bytes of the /Font dictionary key, as "Tf" names it.
using PageFonts = std::map<std::string, PageFont, std::less<>>;

double glyph_width(const PageFont& font, std::uint32_t code);

// Whether new text may be written with this code of the font: its text is not a guess and, for a
// font with /Widths, the font gives it a width above 0 (0 is what producers write for codes they
// do not use). Which codes the font is known to have glyphs for (used_codes) is the caller's.
bool code_is_writable(const PageFont& font, std::uint32_t code);

// The text each code of a ToUnicode map stands for; codes above max_code are dropped.
CodeMap parse_to_unicode(std::string_view cmap, std::uint32_t max_code);

// Big-endian UTF-16 bytes as UTF-8; an odd last byte is the high half of a unit, unpaired
// surrogates become U+FFFD.
std::string text_of_utf16be(std::string_view bytes);

// Windows-1252 text of a code; none for control codes and the five undefined ones.
std::optional<char32_t> winansi_to_unicode(std::uint32_t code);

// The character a glyph name stands for: the WinAnsi names, fi, fl, dotlessi, uniXXXX and uXXXX.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);

using tarvix::append_utf8;
using tarvix::valid_utf8;

}  // namespace tarvix::content
