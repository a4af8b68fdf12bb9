/*
 * Checks the DER reader and writer. read_der_element splits one element into tag, content, whole
 * and rest, and refuses broken headers. write_der_element uses the shortest length form and reads
 * back. oid_content and oid_text convert identifiers both ways, and write_der_set_of sorts its
 * members by encoding.
 */
#include "signing/der.h"

#include <gtest/gtest.h>

namespace tarvix::signing {
namespace {

// Turns int literals into bytes so the cases can be written compactly.
DerBytes bytes(std::initializer_list<int> values) {
  DerBytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(SigningDer, ReadsElementsAndRefusesBrokenOnes) {
  // 0x81 0x80 is one length byte of 128, and 0x82 0x01 0x00 is 256. The refused cases are an
  // indefinite length (0x80), five length bytes, a multi-byte tag (0x1F), lengths past the input
  // and headers that are cut short.
  struct Case {
    const char* name;
    DerBytes input;
    bool readable;
    std::uint8_t tag;
    std::size_t content;
    std::size_t rest;
  } cases[] = {
      {"short form", bytes({0x04, 0x02, 0xAA, 0xBB, 0x05}), true, 0x04, 2, 1},
      {"empty content", bytes({0x05, 0x00}), true, 0x05, 0, 0},
      {"long form", [] { DerBytes b = {0x30, 0x81, 0x80}; b.resize(3 + 0x80, 1); return b; }(), true, 0x30, 0x80, 0},
      {"two length bytes", [] { DerBytes b = {0x30, 0x82, 0x01, 0x00}; b.resize(4 + 256); return b; }(), true, 0x30,
       256, 0},
      {"length overruns", bytes({0x04, 0x05, 0x01}), false, 0, 0, 0},
      {"long length overruns", bytes({0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}), false, 0, 0, 0},
      {"indefinite length", bytes({0x30, 0x80, 0x00, 0x00}), false, 0, 0, 0},
      {"length of five bytes", bytes({0x30, 0x85, 0, 0, 0, 0, 1, 0}), false, 0, 0, 0},
      {"multi-byte tag", bytes({0x1F, 0x81, 0x01, 0x00}), false, 0, 0, 0},
      {"one byte", bytes({0x30}), false, 0, 0, 0},
      {"length bytes cut", bytes({0x30, 0x82, 0x01}), false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = read_der_element(c.input);
    ASSERT_EQ(element.has_value(), c.readable);
    if (!element) continue;
    EXPECT_EQ(element->tag, c.tag);
    EXPECT_EQ(element->content.size(), c.content);
    EXPECT_EQ(element->rest.size(), c.rest);
    // whole is header plus content, and together with rest it covers the input exactly.
    EXPECT_EQ(element->whole.size() + element->rest.size(), c.input.size());
  }
}

TEST(SigningDer, WritesLengthsThatReadBack) {
  // Each pair straddles a length-form boundary. For example, 128 gives 04 81 80 (3 header bytes),
  // 256 gives 4 and 70000 gives 0x83 plus three bytes (5).
  for (std::size_t size : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u, 70000u}) {
    SCOPED_TRACE(size);
    const DerBytes content(size, 0x5A);
    const DerBytes written = write_der_element(0x04, content);
    const auto element = read_der_element(written);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->content.size(), size);
    EXPECT_TRUE(element->rest.empty());
    // The shortest length form: one byte below 128, else 0x80 | count and no leading zero byte.
    const std::size_t header = written.size() - size;
    EXPECT_EQ(header, size < 128 ? 2u : size < 256 ? 3u : size < 65536 ? 4u : 5u);
  }
  EXPECT_EQ(concat_der_elements(bytes({1, 2}), bytes({3})), bytes({1, 2, 3}));
}

TEST(SigningDer, ObjectIdentifiersRoundTrip) {
  // The first two arcs share a byte as 40×first+second, so 2.16 gives 0x60 and 1.2 gives 0x2A.
  // Later arcs use base 128 with the high bit marking continuation: 840 becomes 0x86 0x48, that is
  // 6×128+72.
  struct Case {
    const char* name;
    const char* dotted;
    DerBytes content;
  } cases[] = {
      {"sha-256", "2.16.840.1.101.3.4.2.1", bytes({0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01})},
      {"signingCertificateV2", "1.2.840.113549.1.9.16.2.47",
       bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x2F})},
      {"any extended usage", "2.5.29.37.0", bytes({0x55, 0x1D, 0x25, 0x00})},
      {"microsoft document signing", "1.3.6.1.4.1.311.10.3.12", bytes({0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x0A, 0x03, 0x0C})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(oid_content(c.dotted), c.content);
    EXPECT_EQ(oid_text(c.content), std::string(c.dotted));
  }
  // 0x86 promises another byte that never comes, and a leading 0x80 pads an arc.
  struct Bad {
    const char* name;
    DerBytes content;
  } bad[] = {{"empty", {}}, {"last arc cut", bytes({0x2A, 0x86})}, {"padded arc", bytes({0x2A, 0x80, 0x01})}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(oid_text(c.content));
  }
  // Refused: an empty text, a single arc, a first arc above 2, a second arc of 40 under arc 1, an
  // empty arc, a non-digit and a trailing dot.
  for (const char* text : {"", "1", "3.1", "1.40", "1..2", "1.2.x", "1.2."}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(oid_content(text));
  }
}

TEST(SigningDer, SetsAreSortedByEncoding) {
  // The members sort bytewise to 02 01 05, 04 01 01, 04 01 09. Tag 0x31 then wraps their nine
  // bytes.
  const DerBytes set = write_der_set_of({bytes({0x04, 0x01, 0x09}), bytes({0x02, 0x01, 0x05}), bytes({0x04, 0x01, 0x01})});
  EXPECT_EQ(set, bytes({0x31, 0x09, 0x02, 0x01, 0x05, 0x04, 0x01, 0x01, 0x04, 0x01, 0x09}));
}

}  // namespace
}  // namespace tarvix::signing
