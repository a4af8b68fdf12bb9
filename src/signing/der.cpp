/*
 * Encodes and decodes single DER elements over byte spans. read_der_element splits one
 * tag-length-value off the front of its input and hands back the remainder, so callers can walk a
 * sequence element by element, while write_der_element builds the definite-length form. Object
 * identifiers pass through base-128 arcs in both directions, and write_der_set_of sorts ready
 * encodings before wrapping them in one element.
 */
#include "signing/der.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarvix::signing {

// Refuses rather than guesses: fewer than two bytes, a high-tag-number tag, an indefinite or
// over-long length, or a length running past the input all give nothing.
std::optional<DerElement> read_der_element(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const std::uint8_t tag = bytes[0];
  if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tags: nothing we read uses them
  std::size_t length = bytes[1];
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // 0x80 is the indefinite form, which DER forbids; more than four bytes is no real size here.
    if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
    length = 0;
    // Long form, big-endian: 0x82 0x01 0x2C reads as length 300 behind a four-byte header.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[2 + i];
    header += count;
  }
  // Compared against what is left after the header rather than adding header and length, so a huge
  // length cannot wrap around; the size check above keeps the subtraction from underflowing.
  if (length > bytes.size() - header) return std::nullopt;
  DerElement element;
  element.tag = tag;
  element.whole = bytes.subspan(0, header + length);
  element.content = bytes.subspan(header, length);
  element.rest = bytes.subspan(header + length);
  return element;
}

DerBytes write_der_element(std::uint8_t tag, std::span<const std::uint8_t> content) {
  DerBytes out;
  out.reserve(content.size() + 6);
  out.push_back(tag);
  const std::size_t length = content.size();
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    std::uint8_t digits[sizeof(std::size_t)];
    std::size_t count = 0;
    // Length digits are collected least significant first and emitted reversed: 300 gives the
    // digits 0x2C, 0x01 and the header 0x82 0x01 0x2C.
    for (std::size_t rest = length; rest != 0; rest >>= 8) digits[count++] = static_cast<std::uint8_t>(rest & 0xFF);
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    for (std::size_t i = count; i-- > 0;) out.push_back(digits[i]);
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

DerBytes concat_der_elements(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  DerBytes out(first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

namespace {

// Seven bits per byte, most significant group first, with the high bit set on every byte but the
// last: 840 becomes 0x86 0x48. Ten groups hold any 64-bit value.
void append_base128(DerBytes& out, std::uint64_t value) {
  std::uint8_t groups[10];
  std::size_t count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (std::size_t i = count; i-- > 0;) out.push_back(static_cast<std::uint8_t>(groups[i] | (i ? 0x80 : 0)));
}

}  // namespace

std::optional<DerBytes> oid_content(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  std::size_t start = 0;
  // The loop runs once past the last dot so the final arc is read; an empty text, a doubled or
  // trailing dot, or any non-digit gives nothing.
  while (start <= dotted.size()) {
    const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
    const std::string_view part = dotted.substr(start, dot - start);
    std::uint64_t arc = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), arc);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    arcs.push_back(arc);
    start = dot + 1;
  }
  // The first arc must be 0 to 2, and under 0 or 1 the second must be at most 39, because both are
  // packed into one number as first*40+second.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return std::nullopt;
  // Keeps first*40+second within 64 bits, which only matters under arc 2, where the second arc is
  // unbounded.
  if (arcs[1] > std::numeric_limits<std::uint64_t>::max() - 80) return std::nullopt;
  DerBytes out;
  append_base128(out, arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) append_base128(out, arcs[i]);
  return out;
}

DerBytes write_oid(std::string_view dotted) {
  const auto content = oid_content(dotted);
  return write_der_element(der_tag::kObjectIdentifier, content ? *content : DerBytes{});
}

std::optional<std::string> oid_text(std::span<const std::uint8_t> content) {
  if (content.empty()) return std::nullopt;
  std::string text;
  std::uint64_t value = 0;
  bool first = true;
  bool fresh = true;
  for (std::uint8_t byte : content) {
    // A leading 0x80 would pad the number: DER forbids it.
    if (fresh && byte == 0x80) return std::nullopt;
    // Stops before a shift would push bits out of the 64-bit value.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 7)) return std::nullopt;
    value = (value << 7) | (byte & 0x7F);
    fresh = false;
    if (byte & 0x80) continue;
    if (first) {
      // The first number packs two arcs: 42 (byte 0x2A) gives "1.2", and anything from 80 up
      // belongs to arc 2, so 100 gives "2.20".
      const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
    fresh = true;
  }
  if (!fresh) return std::nullopt;  // the last arc was cut off
  return text;
}

DerBytes write_der_set_of(std::vector<DerBytes> elements, std::uint8_t tag) {
  // Sorted by the lexicographic byte order of the whole encodings, which std::vector's operator<
  // provides.
  std::sort(elements.begin(), elements.end());
  DerBytes content;
  for (const auto& element : elements) content.insert(content.end(), element.begin(), element.end());
  return write_der_element(tag, content);
}

}  // namespace tarvix::signing
