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
#include "freetext/annotation_values.h"
#include "freetext/free_text.h"
#include "freetext/free_text_appearance.h"
#include "base/result.h"

namespace tarvix::freetext {

// The family a free text without a chosen font is drawn in, resolved through the
// metric-compatible aliases of the font catalog.
inline constexpr std::string_view kDefaultFamily = "Arial";
// Room reserved after the input for the appended revision.
inline constexpr std::size_t kFreeTextMargin = 16384;
// Rectangles of the page and of the annotation agree when each edge differs by less than this.
inline constexpr double kRectTolerance = 0.05;

// What one save may draw, in characters. Every character becomes outlines held in memory until the
// appearance is written, about 2 KB each: a text of a million characters took the program past
// 2 GB, while a save at these bounds stays near 100 MB. A page of small print holds about 5,000
// characters; a free text is a note on a page.
struct FreeTextBounds {
  std::size_t per_text = 20'000;
  std::size_t per_save = 50'000;  // all the texts drawn in one save together
};

enum class FreeTextErrorKind { Encrypted, FontNotFound, TooLong, Other };

struct FreeTextError {
  FreeTextErrorKind kind = FreeTextErrorKind::Other;
  std::string detail;  // FontNotFound: the family; TooLong: the characters counted; Other: what failed
};

// The detail the user reads (internal_texts.h): kEncrypted, the font-not-found text with the family,
// the too-long text with the count, or the detail itself.
std::string error_text(const FreeTextError& error);

// What the user reads for TooLong: the catalogue text with the bounds, a blank line, error_text.
std::string too_long_message(const FreeTextError& error, const FreeTextBounds& bounds = {});

// The new bytes, nothing when nothing had to change, or the reason it failed. `locale` is the
// language the text is shaped for. A text to draw past `bounds.per_text` characters, or one that
// takes the texts drawn past `bounds.per_save`, stops the job (TooLong) before it is drawn.
Result<std::optional<std::vector<std::uint8_t>>, FreeTextError> redraw_free_texts(
    const fonts::FontCatalog& catalog, std::span<const std::uint8_t> bytes,
    const std::vector<FreeText>& texts, std::string_view locale, const FreeTextBounds& bounds = {});

}  // namespace tarvix::freetext
