/*
 * Checks certificate facts against the signing rules: a private key, current validity, a key usage
 * allowing signing, and an extended key usage naming one of the listed purposes. A missing
 * extension allows signing. Also strips direction controls from a name by decoding it and then
 * re-encoding it as UTF-8.
 */
#include "signing/certificate_filter.h"

#include <algorithm>

#include "base/utf8.h"

namespace tarvix::signing {

std::optional<std::uint8_t> key_usage_first_byte(std::span<const std::uint8_t> extension) {
  auto element = read_der_element(extension);
  if (!element || element->tag != 0x03 || element->content.empty()) return std::nullopt;
  // The first content byte counts the unused bits; the usage bits follow.
  if (element->content.size() == 1) return std::uint8_t{0};
  return element->content[1];
}

namespace {

bool key_usage_allows_signing(const std::optional<DerBytes>& extension) {
  if (!extension) return true;
  const auto first = key_usage_first_byte(*extension);
  // A first byte of 0x40 or more has the 0x80 or the 0x40 bit set, so 0xC0 and 0x40 pass and 0x20
  // fails. An unreadable extension fails.
  return first && *first >= 0x40;
}

bool extended_usage_allows_signing(const std::optional<DerBytes>& extension) {
  if (!extension) return true;
  auto sequence = read_der_element(*extension);
  // An extension that is not a SEQUENCE refuses signing, and so does any item in it that cannot be
  // read.
  if (!sequence || sequence->tag != der_tag::kSequence) return false;
  // A list that names nothing allows nothing; an identifier that cannot be read is passed over.
  for (auto rest = sequence->content; !rest.empty();) {
    auto item = read_der_element(rest);
    if (!item) return false;
    rest = item->rest;
    if (item->tag != der_tag::kObjectIdentifier) continue;
    const auto text = oid_text(item->content);
    if (text && std::find(kSigningExtendedUsages.begin(), kSigningExtendedUsages.end(), *text) !=
                    kSigningExtendedUsages.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool can_sign_documents(const CertificateFacts& facts) {
  return facts.has_private_key && facts.valid_now && key_usage_allows_signing(facts.key_usage) &&
         extended_usage_allows_signing(facts.extended_key_usage);
}

std::string without_direction_controls(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Whole characters are decoded first, so each control's several UTF-8 bytes are dropped
  // together.
  for (char32_t c : decode_utf8(name)) {
    const bool control = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                         c == 0x200F || c == 0x061C;
    if (!control) append_utf8(out, c);
  }
  return out;
}

}  // namespace tarvix::signing
