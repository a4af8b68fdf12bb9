// The small DER reader and writer behind our CMS signatures: single elements, object identifiers
// and sorted sets. Enough for what we write and for reading issuer and serial out of a certificate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::signing {

using DerBytes = std::vector<std::uint8_t>;

namespace der_tag {
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kObjectIdentifier = 0x06;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
inline constexpr std::uint8_t kContext0 = 0xA0;  // [0], constructed
inline constexpr std::uint8_t kContext4 = 0xA4;  // [4], constructed
inline constexpr std::uint8_t kImplicitSet0 = 0xA0;
}  // namespace der_tag

// One element at the start of some bytes. The spans point into the bytes that were read.
struct DerElement {
  std::span<const std::uint8_t> whole;    // tag, length and content
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> content;
  std::span<const std::uint8_t> rest;     // what follows the element
};

// Nothing when the bytes do not start with a complete definite-length element with a one-byte tag
// (indefinite lengths and lengths that overrun the input are refused, never guessed).
std::optional<DerElement> read_der_element(std::span<const std::uint8_t> bytes);

DerBytes write_der_element(std::uint8_t tag, std::span<const std::uint8_t> content);
DerBytes concat_der_elements(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

// The content bytes of an object identifier written as dotted text ("1.2.840.113549.1.7.2");
// nothing for text that is not a valid identifier.
std::optional<DerBytes> oid_content(std::string_view dotted);
// The full OBJECT IDENTIFIER element; the identifier must be valid (our own constants).
DerBytes write_oid(std::string_view dotted);
// Dotted text of an identifier's content bytes; nothing for a malformed encoding.
std::optional<std::string> oid_text(std::span<const std::uint8_t> content);

// A SET OF: the elements sorted by their encodings, as DER requires of signed attributes.
DerBytes write_der_set_of(std::vector<DerBytes> elements, std::uint8_t tag = der_tag::kSet);

}  // namespace tarvix::signing
