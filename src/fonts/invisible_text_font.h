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

// How many codes invisible_text_hex writes for the text (at least 1); the string's natural width
// at font size f is units * 0.5 * f, which its writer stretches with Tz to the drawn width.
std::size_t invisible_text_units(std::string_view utf8);

}  // namespace tarvix::fonts
