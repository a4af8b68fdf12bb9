// Which installed family stands in for a PDF font, and which codes each embedded font object shows.
// Owns the family-name matching rules and the codes a shown string stands for.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/value.h"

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

// The codes of one shown string: bytes, or big-endian byte pairs for a two-byte font (an odd last
// byte becomes the high byte of a last code).
std::vector<std::uint32_t> string_codes(std::string_view bytes, bool two_byte);

}  // namespace tarvix::content
