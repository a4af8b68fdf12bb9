// The revision that carries a visible signature: a signature field with its stamp on the page, and
// a signature dictionary whose byte range and contents are reserved by fixed-size placeholders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "base/result.h"
#include "pdf/document.h"
#include "pdf/value.h"
#include "signing/placement.h"
#include "signing/sign_error.h"

namespace tarvix::signing {

inline constexpr std::string_view kByteRangePlaceholder = "0 1111111111 2222222222 3333333333";
inline constexpr std::size_t kContentsBytes = 16384;
inline constexpr std::size_t kContentsPlaceholderLength = 2 * kContentsBytes + 2;  // "<", digits, ">"

// Local date and time of the signature and the local offset from UTC.
struct SigningTime {
  std::int32_t offset_minutes = 0;
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Where the stamp finds a face for names the standard fonts cannot show.
struct StampFonts {
  const fonts::FontCatalog* catalog = nullptr;  // none: the text path only
  std::string locale;                           // language tag for shaping
};

struct PreparedSignature {
  std::vector<std::uint8_t> bytes;
  std::size_t contents_start = 0;  // the "<" of the contents
  std::size_t contents_end = 0;    // just after its ">"
};

// The two signed stretches: everything except the contents string.
std::array<std::span<const std::uint8_t>, 2> signed_byte_ranges(const PreparedSignature& prepared);

// "D:YYYYMMDDHHmmSS+HH'mm'".
std::string signature_date(const SigningTime& time);

// The field's /T bytes of a /Fields entry, if it has a string there.
std::optional<std::string> read_field_name(const pdf::Document& document, const pdf::Value& entry);

Result<PreparedSignature, SignError> prepare_signature_revision(std::span<const std::uint8_t> bytes,
                                                               const Placement& frame,
                                                               const std::array<std::string, 3>& lines,
                                                               const SigningTime& time, std::string_view signer,
                                                               const StampFonts& fonts);

// Searches in the written bytes from `from` on; nothing when absent.
std::optional<std::size_t> find_contents_placeholder(std::span<const std::uint8_t> bytes, std::size_t from);
std::optional<std::size_t> find_byte_range_placeholder(std::span<const std::uint8_t> bytes, std::size_t from);
// The four integers of a byte range text ("0 10 20 30"); nothing unless exactly four.
std::optional<std::array<std::int64_t, 4>> parse_byte_range_placeholder(std::string_view text);

}  // namespace tarvix::signing
