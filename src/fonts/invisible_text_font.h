// The invisible one-glyph font that keeps text drawn as outlines searchable and copyable.
// Owns its TrueType program, its ToUnicode map, its PDF objects and how text is encoded for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pdf/incremental_writer.h"
#include "pdf/pdf_error.h"
#include "pdf/value.h"

namespace tarvix::fonts {

// The font's name in the file and the resource name its users select it by.
inline constexpr std::string_view kInvisibleFontName = "TarvixTexte";

// Every code shows glyph 0, which is blank and half an em wide.
inline constexpr double kInvisibleGlyphWidth = 500;
inline constexpr std::size_t kInvisibleFontProgramSize = 244;
inline constexpr std::size_t kInvisibleFontCMapSize = 5759;

// The TrueType program: six tables, one empty glyph, no character map of its own (the PDF's
// Identity-H encoding and CID-to-glyph map choose the glyph).
std::string invisible_font_program();

// A ToUnicode CMap sending every two-byte code to the UTF-16 unit of the same value.
std::string invisible_font_to_unicode_cmap();

// Adds the font's six objects to `update` and returns the top-level Type0 font, which callers
// put under the resource name kInvisibleFontName. On a compression failure the objects added
// so far stay in the update, which the caller then discards.
Result<pdf::ObjectRef, pdf::PdfError> add_invisible_text_font(pdf::IncrementalUpdate& update);

// The text as this font's codes: one UTF-16 unit per two-byte code, as a PDF hexadecimal string
// with upper-case digits ("<0041>"). Invalid UTF-8 becomes U+FFFD; an empty text is one space,
// so the invisible string always exists.
std::string invisible_text_hex(std::string_view utf8);

// A line of text in this font, for a layer under outlines that shape_line laid out. The codes
// come in reading order, each placed where the line draws its character: a right-to-left run is
// written first character first, standing right to left, so that poppler and PDF.js (which order
// a line by place) and mupdf (which reads in writing order) all give the text as it was typed.
struct InvisibleLine {
  // Where the first code stands, in codes from the line's left end: the writer moves there with
  // the line's own Td, since PDF.js reads a move that opens a TJ as a line of its own.
  std::size_t lead = 0;
  // "<hex> Tj" (invisible_text_hex) for a line without a right-to-left run, else a "TJ" array whose
  // numbers move between places; it starts with a code either way.
  std::string operation;
};
InvisibleLine invisible_text_line(std::string_view utf8);

// How many codes invisible_text_hex writes for the text (at least 1); the string's natural width
// at font size f is units * 0.5 * f, which its writer stretches with Tz to the drawn width.
std::size_t invisible_text_units(std::string_view utf8);

}  // namespace tarvix::fonts
