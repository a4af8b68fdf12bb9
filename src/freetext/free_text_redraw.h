// Redrawing the free-text annotations that the annotating page saved: each matching annotation
// gets an appearance drawn as outlines of an installed family over an invisible text layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_catalog.h"
#include "fonts/text_style.h"
#include "freetext/free_text.h"
#include "lib/result.h"

namespace tarvix::freetext {

// The family a free text without a chosen font is drawn in, resolved through the
// metric-compatible aliases of the font catalog.
inline constexpr std::string_view kDefaultFamily = "Arial";
// Room reserved after the input for the appended revision.
inline constexpr std::size_t kFreeTextMargin = 16384;
// Rectangles of the page and of the annotation agree when each edge differs by less than this.
inline constexpr double kRectTolerance = 0.05;
// The largest magnitude a PDF real may have; larger numbers in a file are no numbers to us, so
// nothing a hostile file declares can overflow into an infinite coordinate.
inline constexpr double kMaxPdfReal = 3.403e38;

enum class FreeTextErrorKind { Encrypted, FontNotFound, Other };

struct FreeTextError {
  FreeTextErrorKind kind = FreeTextErrorKind::Other;
  std::string detail;  // FontNotFound: the family; Other: what failed
};

// "document chiffré", "police introuvable : <family>", or the detail.
std::string error_text(const FreeTextError& error);

// A number in PDF syntax only: an optional sign, digits with at most one point, at least one
// digit ("4.", "-.002"); no exponent, no "nan" or "inf", finite and within kMaxPdfReal.
std::optional<double> read_pdf_number(std::string_view token);

// What a default appearance string gives the redraw.
struct DefaultAppearance {
  double size = 10;               // the last "Tf" size above 0, else 10
  std::string color = "0 g";      // the last complete "g", "rg" or "k", operands as written
};
DefaultAppearance parse_default_appearance(std::string_view da);

// A PDF text string as UTF-8: FE FF starts UTF-16BE (an odd last byte dropped), EF BB BF starts
// UTF-8, anything else is one code point per byte. Bad units or sequences become U+FFFD.
std::string decode_text_string(std::string_view bytes);

// The /Rotate of an annotation in 0..359: integers as they are, reals truncated toward zero.
int normalized_rotation(double value);

// The rectangle with its corners ordered (min x, min y, max x, max y).
std::array<double, 4> normalized_rect(const std::array<double, 4>& rect);

// Everything the appearance content needs, measured before it is written.
struct AppearanceLayout {
  std::array<double, 4> rect{};  // normalised annotation rectangle
  int rotation = 0;
  double size = 10;
  std::string color = "0 g";
  double ascent = 0;
  double descent = 0;
  std::vector<std::string> lines;
  std::vector<fonts::TextOutline> outlines;  // one per line
};

// The content stream of the appearance: clip to the box, the invisible text layer in
// TarvixTexte, then the outlines, all in the frame the rotation gives.
std::string appearance_content(const AppearanceLayout& layout);

// The value split at line feeds; carriage returns stay in the lines.
std::vector<std::string> split_lines(std::string_view value);

// The new bytes, nothing when nothing had to change, or the reason it failed. `locale` is the
// language the text is shaped for.
Result<std::optional<std::vector<std::uint8_t>>, FreeTextError> redraw_free_texts(
    const fonts::FontCatalog& catalog, std::span<const std::uint8_t> bytes,
    const std::vector<FreeText>& texts, std::string_view locale);

}  // namespace tarvix::freetext
