/*
 * Measures and encodes text for the standard Helvetica faces without embedding them. Widths come
 * from two tables of advances, in thousandths of an em, for the printable ASCII range. width_base
 * folds accented Latin letters and a few typographic signs onto an ASCII character so they share
 * its width, and any other character gets a fixed width. Encoding maps each decoded character to
 * its WinAnsiEncoding byte, and anything outside that encoding becomes '?'.
 */
#include "fonts/standard_helvetica.h"

#include <array>

#include "base/utf8.h"

namespace tarvix::fonts {

namespace {

// Advance widths of the standard Helvetica metrics for the characters 32 to 126.
constexpr std::array<std::uint16_t, 95> kHelvetica = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
constexpr std::array<std::uint16_t, 95> kHelveticaBold = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

// Accented letters take the width of their base letter; a few wide signs have their own.
char32_t width_base(char32_t c) {
  // For example, U+00E9 lies in 0xE8..0xEB, so it measures as 'e': 556 in both the regular and the
  // bold table.
  if (c >= 0xC0 && c <= 0xC5) return U'A';
  if (c == 0xC7) return U'C';
  if (c >= 0xC8 && c <= 0xCB) return U'E';
  if (c >= 0xCC && c <= 0xCF) return U'I';
  if (c == 0xD1) return U'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return U'O';
  if (c >= 0xD9 && c <= 0xDC) return U'U';
  if (c == 0xDD || c == 0x178) return U'Y';
  if (c >= 0xE0 && c <= 0xE5) return U'a';
  if (c == 0xE7) return U'c';
  if (c >= 0xE8 && c <= 0xEB) return U'e';
  if (c >= 0xEC && c <= 0xEF) return U'i';
  if (c == 0xF1) return U'n';
  if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) return U'o';
  if (c >= 0xF9 && c <= 0xFC) return U'u';
  if (c == 0xFD || c == 0xFF) return U'y';
  if (c == 0x160) return U'S';
  if (c == 0x161) return U's';
  if (c == 0x17D) return U'Z';
  if (c == 0x17E) return U'z';
  if (c == 0x2018 || c == 0x2019) return U'\'';
  if (c == 0x2013) return U'-';
  return c;
}

double character_width(char32_t c, bool bold) {
  c = width_base(c);
  // c - 32 indexes the tables, so 'A' (65) is entry 33: 667 in regular and 722 in bold.
  if (c >= 32 && c <= 126) return (bold ? kHelveticaBold : kHelvetica)[c - 32];
  if (c == 0xC6 || c == 0x152 || c == 0x2026 || c == 0x2014) return 1000;
  if (c == 0xE6 || c == 0x153) return 944;
  // Any other character counts as 556, the width of a digit in both faces.
  return 556;
}

}  // namespace

std::uint8_t encode_win_ansi_char(char32_t c) {
  // Printable ASCII and the Latin-1 upper half keep their code point as their byte, because
  // WinAnsiEncoding places those characters at the same values.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  switch (c) {
    case 0x152: return 0x8C;
    case 0x153: return 0x9C;
    case 0x160: return 0x8A;
    case 0x161: return 0x9A;
    case 0x178: return 0x9F;
    case 0x17D: return 0x8E;
    case 0x17E: return 0x9E;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2026: return 0x85;
    // A narrow no-break space is written as a plain space.
    case 0x202F: return 0x20;
    case 0x20AC: return 0x80;
    default: return '?';
  }
}

std::string encode_win_ansi(std::string_view text) {
  std::string out;
  for (char32_t c : decode_utf8(text)) out.push_back(static_cast<char>(encode_win_ansi_char(c)));
  return out;
}

bool is_win_ansi_encodable(std::string_view text) {
  for (char32_t c : decode_utf8(text)) {
    // A literal '?' is allowed because its byte is '?' too. Any other character that falls back to
    // '?' makes the text unencodable.
    if (c != U'?' && encode_win_ansi_char(c) == '?') return false;
  }
  return true;
}

double helvetica_text_units(std::string_view text, bool bold) {
  double total = 0;
  for (char32_t c : decode_utf8(text)) total += character_width(c, bold);
  return total;
}

// For example, "Hi" in regular is 722 + 222 = 944 units, which is 0.944 per unit of font size.
double helvetica_text_width(std::string_view text, bool bold) { return helvetica_text_units(text, bold) / 1000.0; }

}  // namespace tarvix::fonts
