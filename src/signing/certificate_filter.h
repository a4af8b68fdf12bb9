// Which certificates of the user's database may sign a document: the rules alone, over facts the
// NSS adapter reads, so that they can be checked without a database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "signing/der.h"

namespace tarvix::signing {

// Extended key usages that allow signing a document, in the order they are looked for:
// e-mail protection, document signing, PDF document signing, any use.
inline constexpr std::array<std::string_view, 4> kSigningExtendedUsages = {
    "1.3.6.1.5.5.7.3.4", "1.3.6.1.4.1.311.10.3.12", "1.2.840.113583.1.1.5", "2.5.29.37.0"};

struct CertificateFacts {
  bool has_private_key = false;
  bool valid_now = false;
  // The key usage extension's value (a BIT STRING), when the certificate has one.
  std::optional<DerBytes> key_usage;
  // The extended key usage extension's value (a SEQUENCE of identifiers), when it has one.
  std::optional<DerBytes> extended_key_usage;
};

// The first byte of the key usage bits (digitalSignature 0x80, nonRepudiation 0x40, ...); an
// extension without bits counts as 0, an unreadable one as nothing.
std::optional<std::uint8_t> key_usage_first_byte(std::span<const std::uint8_t> extension);

bool can_sign_documents(const CertificateFacts& facts);

// A certificate's name as the picker and the stamp show it: without the characters that reorder
// the text around them (embeddings, overrides, isolates and the direction marks), with which a
// name shows as another ("Acme \u202Eeciffo\u202C Ltd" reads "Acme office Ltd"). The letters
// still take their own direction.
std::string without_direction_controls(std::string_view name);

}  // namespace tarvix::signing
