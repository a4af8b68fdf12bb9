// Drawing text in an installed family: a style opened from the catalog, shaping, outlines, advances.
// Owns the FreeType and HarfBuzz objects of one style; a style is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_catalog.h"
#include "fonts/outline.h"
#include "base/result.h"

namespace tarvix::fonts {

enum class FontError : std::uint8_t { FamilyNotInstalled, FaceUnreadable, TextTooLong };

std::string_view describe(FontError error);

// Longest line we lay out; a longer text is refused rather than shaped for minutes.
inline constexpr std::size_t kMaxTextCodePoints = 1u << 20;

// One glyph placed on the line, in the style's size unit, y up from the baseline.
struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t face = 0;     // index into the style's faces (0: the chosen face, then fallbacks)
  std::uint32_t cluster = 0;  // index of the first code point of the text this glyph shows
  double x = 0;
  double y = 0;
  double advance = 0;
};

// A stretch of glyphs in one face and one direction; runs stand side by side in visual order.
struct GlyphRun {
  std::size_t first = 0;  // into ShapedLine::glyphs
  std::size_t count = 0;
  std::uint32_t face = 0;
  bool right_to_left = false;
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // visual order, left to right
  std::vector<GlyphRun> runs;
  double width = 0;    // without trailing white space
  double advance = 0;  // everything, trailing white space included
};

class TextStyle {
 public:
  TextStyle(TextStyle&&) noexcept;
  TextStyle& operator=(TextStyle&&) noexcept;
  ~TextStyle();

  double size() const;
  // Both non-negative, in the size's unit, always from the family's regular upright face so that
  // line spacing does not change with bold or italic.
  double ascent() const;
  double descent() const;
  const FaceChoice& face() const;
  // The face behind a ShapedGlyph::face index (fallback faces appear once used).
  const FaceChoice& face_at(std::uint32_t index) const;

  struct Impl;

 private:
  friend Result<TextStyle, FontError> open_text_style(const FontCatalog&, std::string_view, double,
                                                      bool, bool, std::string_view);
  friend Impl& impl_of(TextStyle&);
  explicit TextStyle(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// `locale` is a language tag for shaping ("fr", "ar-EG"); empty for none.
Result<TextStyle, FontError> open_text_style(const FontCatalog& catalog, std::string_view family,
                                             double size, bool bold, bool italic,
                                             std::string_view locale);

// One line of UTF-8 (invalid bytes become U+FFFD): bidirectional runs in visual order on a
// left-to-right paragraph, ligatures and kerning applied, missing characters taken from fallbacks.
Result<ShapedLine, FontError> shape_line(TextStyle& style, std::string_view text);

// Where each code point of a line stands once shape_line has laid it out: element i is the
// number of code points drawn left of the i-th one (the bidirectional algorithm on a
// left-to-right paragraph, reordered character by character, nothing mirrored).
std::vector<std::size_t> visual_places(std::u32string_view text);

// The filled outlines of a line: each glyph run its own path ending in a fill; quadratic curves
// become cubic ones. Callers split text at line feeds first.
Result<TextOutline, FontError> text_outline(TextStyle& style, std::string_view text);

// The advance width of a line without its trailing white space.
Result<double, FontError> text_advance(TextStyle& style, std::string_view text);

// Advances in thousandths of an em of each character in `family` at the weight and slant asked;
// 0 for a character the face has no glyph for; none when the family is not installed.
std::optional<std::vector<double>> installed_font_glyph_metrics(const FontCatalog& catalog,
                                                                std::string_view family, bool bold,
                                                                bool italic,
                                                                std::u32string_view characters);

}  // namespace tarvix::fonts
