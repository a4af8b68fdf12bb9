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
#include "lib/result.h"

namespace tarvix::freetext {

// The family a free text without a chosen font is drawn in, resolved through the
// metric-compatible aliases of the font catalog.
inline constexpr std::string_view kDefaultFamily = "Arial";
// Room reserved after the input for the appended revision.
inline constexpr std::size_t kFreeTextMargin = 16384;
// Rectangles of the page and of the annotation agree when each edge differs by less than this.
inline constexpr double kRectTolerance = 0.05;

enum class FreeTextErrorKind { Encrypted, FontNotFound, Other };

struct FreeTextError {
  FreeTextErrorKind kind = FreeTextErrorKind::Other;
  std::string detail;  // FontNotFound: the family; Other: what failed
};

// "document chiffré", "police introuvable : <family>", or the detail.
std::string error_text(const FreeTextError& error);

// The new bytes, nothing when nothing had to change, or the reason it failed. `locale` is the
// language the text is shaped for.
Result<std::optional<std::vector<std::uint8_t>>, FreeTextError> redraw_free_texts(
    const fonts::FontCatalog& catalog, std::span<const std::uint8_t> bytes,
    const std::vector<FreeText>& texts, std::string_view locale);

}  // namespace tarvix::freetext
