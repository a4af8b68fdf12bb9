// Which installed family stands in for a PDF font, and which codes each embedded font object shows.
// Owns the family-name matching rules, the installed-family list and the document-wide used-code map.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"
#include "pdf/value.h"

namespace tarvix::fonts {
class FontCatalog;
}

namespace tarvix::content {

// Codes the document shows with each font object, by object id.
using UsedCodeMap = std::map<pdf::ObjectRef, std::set<std::uint32_t>>;

// ASCII letters and digits only, in lower case: "Times New Roman" and "TimesNewRoman" meet.
std::string family_key(std::string_view text);

// The installed family for a /BaseFont name (without subset prefix): a fixed name for the standard
// fonts, else the first installed family with the same key, else a serif or sans default.
std::string choose_family(std::string_view base_font, bool serif, std::span<const std::string> installed_families);

// The family part of a font label "Name|Family": up to the next "|"; "Arial" without any "|".
std::string family_of_font_label(std::string_view label);

// The English family names of the catalog in its order; empty without a catalog.
std::vector<std::string> collect_family_names(const fonts::FontCatalog* catalog);

// Advances in thousandths of an em, one per character, in the installed family; none when there
// is no catalog or the family cannot be found.
std::optional<std::vector<double>> installed_font_glyph_metrics(const fonts::FontCatalog* catalog,
                                                                std::string_view family, bool bold, bool italic,
                                                                std::u32string_view characters);

// Walks the document's own content of every page (form XObjects are not entered) and notes the
// codes each font object shows.
UsedCodeMap build_used_code_map(const pdf::Document& document, std::span<const pdf::ObjectRef> pages);

// The codes of one shown string: bytes, or big-endian byte pairs for a two-byte font (an odd last
// byte becomes the high byte of a last code).
std::vector<std::uint32_t> string_codes(std::string_view bytes, bool two_byte);

}  // namespace tarvix::content
