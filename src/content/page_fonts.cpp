/*
 * Maps font codes to text and widths, and decides which codes may be written again.
 * parse_to_unicode runs a ToUnicode CMap through the content parser and hands each end-of-section
 * operation to read_bfchar or read_bfrange. Both of these store entries only through put, which
 * drops codes above the caller's max_code. glyph_name_to_unicode searches three constant tables in
 * turn, then the "uni" and "u" hex forms. No state is shared between calls.
 */
#include "content/page_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "base/hex_digits.h"
#include "base/utf16.h"
#include "content/content_operation.h"

namespace tarvix::content {

namespace {


// Windows-1252 characters of 0x80..0x9F; 0 marks the five undefined codes.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Glyph names of 0x20..0x7E.
constexpr std::array<std::string_view, 95> kAsciiNames{
    "space",     "exclam",    "quotedbl",    "numbersign", "dollar",     "percent",      "ampersand",
    "quotesingle", "parenleft", "parenright", "asterisk",  "plus",       "comma",        "hyphen",
    "period",    "slash",     "zero",        "one",        "two",        "three",        "four",
    "five",      "six",       "seven",       "eight",      "nine",       "colon",        "semicolon",
    "less",      "equal",     "greater",     "question",   "at",         "A",            "B",
    "C",         "D",         "E",           "F",          "G",          "H",            "I",
    "J",         "K",         "L",           "M",          "N",          "O",            "P",
    "Q",         "R",         "S",           "T",          "U",          "V",            "W",
    "X",         "Y",         "Z",           "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave",    "a",           "b",          "c",          "d",            "e",
    "f",         "g",         "h",           "i",          "j",          "k",            "l",
    "m",         "n",         "o",           "p",          "q",          "r",            "s",
    "t",         "u",         "v",           "w",          "x",          "y",            "z",
    "braceleft", "bar",       "braceright",  "asciitilde",
};

// Glyph names of 0xA1..0xFF.
constexpr std::array<std::string_view, 95> kLatinNames{
    "exclamdown", "cent",        "sterling",    "currency",    "yen",         "brokenbar",     "section",
    "dieresis",   "copyright",   "ordfeminine", "guillemotleft", "logicalnot", "uni00AD",      "registered",
    "macron",     "degree",      "plusminus",   "twosuperior", "threesuperior", "acute",       "mu",
    "paragraph",  "periodcentered", "cedilla",  "onesuperior", "ordmasculine", "guillemotright", "onequarter",
    "onehalf",    "threequarters", "questiondown", "Agrave",   "Aacute",      "Acircumflex",   "Atilde",
    "Adieresis",  "Aring",       "AE",          "Ccedilla",    "Egrave",      "Eacute",        "Ecircumflex",
    "Edieresis",  "Igrave",      "Iacute",      "Icircumflex", "Idieresis",   "Eth",           "Ntilde",
    "Ograve",     "Oacute",      "Ocircumflex", "Otilde",      "Odieresis",   "multiply",      "Oslash",
    "Ugrave",     "Uacute",      "Ucircumflex", "Udieresis",   "Yacute",      "Thorn",         "germandbls",
    "agrave",     "aacute",      "acircumflex", "atilde",      "adieresis",   "aring",         "ae",
    "ccedilla",   "egrave",      "eacute",      "ecircumflex", "edieresis",   "igrave",        "iacute",
    "icircumflex", "idieresis",  "eth",         "ntilde",      "ograve",      "oacute",        "ocircumflex",
    "otilde",     "odieresis",   "divide",      "oslash",      "ugrave",      "uacute",        "ucircumflex",
    "udieresis",  "yacute",      "thorn",       "ydieresis",
};

// Pairs a glyph name outside the ASCII and Latin tables with the character it stands for.
struct NamedCharacter {
  std::string_view name;
  char32_t character;
};

// Searched only after both ordered tables miss, so a name in those tables never reaches this one.
constexpr std::array<NamedCharacter, 30> kWindowsNames{{
    {"Euro", 0x20AC},        {"quotesinglbase", 0x201A}, {"florin", 0x0192},      {"quotedblbase", 0x201E},
    {"ellipsis", 0x2026},    {"dagger", 0x2020},         {"daggerdbl", 0x2021},   {"circumflex", 0x02C6},
    {"perthousand", 0x2030}, {"Scaron", 0x0160},         {"guilsinglleft", 0x2039}, {"OE", 0x0152},
    {"Zcaron", 0x017D},      {"quoteleft", 0x2018},      {"quoteright", 0x2019},  {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D}, {"bullet", 0x2022},       {"endash", 0x2013},      {"emdash", 0x2014},
    {"tilde", 0x02DC},       {"trademark", 0x2122},      {"scaron", 0x0161},      {"guilsinglright", 0x203A},
    {"oe", 0x0153},          {"zcaron", 0x017E},         {"Ydieresis", 0x0178},   {"fi", 0xFB01},
    {"fl", 0xFB02},          {"dotlessi", 0x0131},
}};

// Reads the hex part of a "uni"/"u" glyph name, for example "00E9" gives 0xE9.
std::optional<char32_t> hex_scalar(std::string_view digits) {
  // The length is checked before a leading '+' is removed, so "+" is followed by 3 to 5 digits.
  if (digits.size() < 4 || digits.size() > 6) return std::nullopt;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    const int nibble = hex_value(c);
    if (nibble < 0) return std::nullopt;
    value = value << 4 | static_cast<char32_t>(nibble);
  }
  // Values above the Unicode range and surrogate values are refused, so the result is always a
  // scalar value that can be encoded as UTF-8.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

// Reads the bytes big-endian: "\x01\x02" gives 0x0102. With more than four bytes, the earlier ones
// are shifted out of the 32-bit value.
std::uint32_t code_of_bytes(std::string_view bytes) {
  std::uint32_t code = 0;
  for (char byte : bytes) code = code << 8 | static_cast<unsigned char>(byte);
  return code;
}

// A code map that keeps only codes the font can show and never grows past the code space.
void put(CodeMap& map, std::uint32_t code, std::string text, std::uint32_t max_code) {
  // A later entry for the same code replaces the earlier one.
  if (code > max_code) return;
  map[code] = std::move(text);
}

// The operands come in source and destination pairs. A trailing unpaired operand is ignored, and a
// pair with a non-string side is skipped.
void read_bfchar(const ContentOperation& operation, std::uint32_t max_code, CodeMap& map) {
  const auto& operands = operation.operands;
  for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
    const ContentToken& source = operands[i];
    const ContentToken& destination = operands[i + 1];
    if (!source.is(TokenKind::String) || !destination.is(TokenKind::String)) continue;
    // The destination size is bounded before decoding, so one entry cannot make a huge string.
    if (destination.bytes().size() > kMaxDestinationBytes) continue;
    put(map, code_of_bytes(source.bytes()), utf8_of_utf16(utf16_of_big_endian(destination.bytes())), max_code);
  }
}

// The operands come in triples of low code, high code and destination. A destination that is
// neither an array nor a string adds nothing.
void read_bfrange(const ContentOperation& operation, std::uint32_t max_code, CodeMap& map) {
  const auto& operands = operation.operands;
  for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
    if (!operands[i].is(TokenKind::String) || !operands[i + 1].is(TokenKind::String)) continue;
    const std::uint32_t low = code_of_bytes(operands[i].bytes());
    const std::uint32_t high = code_of_bytes(operands[i + 1].bytes());
    // A reversed range, or one spanning kMaxRangeSpan codes or more, is skipped whole.
    if (high < low || high - low >= kMaxRangeSpan) continue;
    const ContentToken& destination = operands[i + 2];
    if (destination.is(TokenKind::Array)) {
      // Counting in 64 bits means that ++code cannot wrap back to zero when a range ends at the
      // largest 32-bit code.
      std::uint64_t code = low;
      for (const ContentToken& element : destination.elements()) {
        // Each array element maps the next code from low onwards. The walk stops once the codes
        // pass what the font can show.
        if (code > max_code) break;
        if (element.is(TokenKind::String) && element.bytes().size() <= kMaxDestinationBytes) {
          put(map, static_cast<std::uint32_t>(code), utf8_of_utf16(utf16_of_big_endian(element.bytes())), max_code);
        }
        ++code;
      }
    } else if (destination.is(TokenKind::String)) {
      // A longer destination would be copied once per code of the range.
      if (destination.bytes().size() > kMaxDestinationBytes) continue;
      // The destination is decoded once. Each code of the range then takes it with the last UTF-16
      // unit raised by one. For example, <0041> over codes 0x20..0x22 gives "A", "B", "C".
      std::u16string units = utf16_of_big_endian(destination.bytes());
      for (std::uint64_t code = low; code <= high && code <= max_code; ++code) {
        put(map, static_cast<std::uint32_t>(code), utf8_of_utf16(units), max_code);
        if (!units.empty()) units.back() = static_cast<char16_t>(units.back() + 1);
      }
    }
  }
}


}  // namespace

// A code the width map lacks takes the font's missing_width.
double glyph_width(const PageFont& font, std::uint32_t code) {
  const auto found = font.widths.find(code);
  return found == font.widths.end() ? font.missing_width : found->second;
}

std::string text_of_utf16be(std::string_view bytes) { return utf8_of_utf16(utf16_of_big_endian(bytes)); }

bool code_is_writable(const PageFont& font, std::uint32_t code) {
  // Where the encodings a font without /Encoding may use differ, the glyph drawn for a guessed
  // code is not known: the character is drawn as outlines instead of maybe as another one.
  const bool ascii_agreed = code >= 0x20 && code <= 0x7E && code != 0x27 && code != 0x60;
  // The ASCII range minus two codes counts as agreed. Any other code of a guessed encoding is
  // writable only if ToUnicode named it.
  if (font.guessed_high_codes && !ascii_agreed && !font.to_unicode_codes.contains(code)) return false;
  // With /Widths, a code whose width is absent, zero, negative or NaN fails, because !(x > 0) is
  // also true for NaN.
  if (font.declared_widths) {
    const auto width = font.widths.find(code);
    if (width == font.widths.end() || !(width->second > 0)) return false;
  }
  return true;
}

std::optional<char32_t> winansi_to_unicode(std::uint32_t code) {
  // Printable ASCII and 0xA0..0xFF stand for the same code points. Control codes, 0x7F and
  // anything above 0xFF give none.
  if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF)) return static_cast<char32_t>(code);
  if (code >= 0x80 && code <= 0x9F) {
    // An entry of 0 in the table marks an undefined code, and the code then falls through to none.
    const char16_t cp = kWindows1252High[code - 0x80];
    if (cp != 0) return cp;
  }
  return std::nullopt;
}

// The first match wins. The table position gives the character: "A" sits at index 33 of
// kAsciiNames, so it maps to 0x20 + 33 = 0x41.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
  for (std::size_t i = 0; i < kAsciiNames.size(); ++i) {
    if (kAsciiNames[i] == name) return static_cast<char32_t>(0x20 + i);
  }
  for (std::size_t i = 0; i < kLatinNames.size(); ++i) {
    if (kLatinNames[i] == name) return static_cast<char32_t>(0xA1 + i);
  }
  for (const NamedCharacter& named : kWindowsNames) {
    if (named.name == name) return named.character;
  }
  // A "uni" name that is not valid hex returns none here, without trying the "u" form.
  if (name.starts_with("uni")) return hex_scalar(name.substr(3));
  // Names such as "underscore" are found in the tables first. Any other long "u" name fails the
  // length check in hex_scalar.
  if (name.starts_with("u")) return hex_scalar(name.substr(1));
  return std::nullopt;
}

// Codespace ranges are not read; max_code alone limits which codes are kept. A map with no bf
// sections gives an empty map.
CodeMap parse_to_unicode(std::string_view cmap, std::uint32_t max_code) {
  CodeMap map;
  // The entries between a begin operator and its end reach this loop as the operands of the end
  // operator. That is why only "endbfchar" and "endbfrange" are handled.
  for (const ContentOperation& operation : parse_content_operations(cmap)) {
    if (operation.operator_name == "endbfchar") {
      read_bfchar(operation, max_code, map);
    } else if (operation.operator_name == "endbfrange") {
      read_bfrange(operation, max_code, map);
    }
  }
  return map;
}

}  // namespace tarvix::content
