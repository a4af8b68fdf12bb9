/*
 * Checks which certificates may sign documents and how they reach the picker. can_sign_documents
 * judges a certificate's facts: its private key, whether it is valid now, its key usage bits and
 * its extended usage identifiers. without_direction_controls strips text direction controls from
 * names and keeps every other character. choose_signing_certificate reads a test NSS database and
 * shows only the usable certificates. A cancelled picker yields an empty result, not an error, and
 * with no usable certificate it fails with NoCertificate before any picker is shown.
 */
#include "signing/certificate_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "signing/certificate_choice.h"
#include "signing/nss_store.h"
#include "signing/test_database.h"
#include "platform/fake/fake_certificate_picker.h"

namespace tarvix::signing {
namespace {

// Builds a DER BIT STRING (tag 0x03). The leading 0x00 counts the unused bits of the last byte,
// and the given bytes follow it. So key_usage({}) is a bit string that holds no bits at all.
DerBytes key_usage(std::initializer_list<int> bits) {
  DerBytes content = {0x00};
  for (int b : bits) content.push_back(static_cast<std::uint8_t>(b));
  return write_der_element(0x03, content);
}

// Concatenates each encoded identifier into one SEQUENCE. An empty list gives a SEQUENCE with no
// content, which the filter refuses; it does not treat it like an absent extension.
DerBytes extended_usages(std::initializer_list<const char*> oids) {
  DerBytes content;
  for (const char* oid : oids) {
    const DerBytes element = write_oid(oid);
    content.insert(content.end(), element.begin(), element.end());
  }
  return write_der_element(der_tag::kSequence, content);
}

TEST(SigningCertificateFilter, Rules) {
  const CertificateFacts usable{true, true, key_usage({0x80}), extended_usages({"1.3.6.1.5.5.7.3.4"})};
  // Each case copies the usable baseline and changes one field, so a wrong verdict points at that
  // field alone.
  auto with = [&usable](auto change) {
    CertificateFacts facts = usable;
    change(facts);
    return facts;
  };
  // The unreadable key usage carries tag 0x04 instead of a BIT STRING. The unreadable usage list
  // declares five content bytes but holds one. The prefix case shows identifiers are matched
  // whole, not by their leading arcs. An absent extension offers the certificate, while a present
  // one must name an accepted usage.
  struct Case {
    const char* name;
    CertificateFacts facts;
    bool offered;
  } cases[] = {
      {"signature and e-mail", usable, true},
      {"no private key", with([](auto& f) { f.has_private_key = false; }), false},
      {"expired or not yet valid", with([](auto& f) { f.valid_now = false; }), false},
      {"non-repudiation only", with([](auto& f) { f.key_usage = key_usage({0x40}); }), true},
      {"key encipherment only", with([](auto& f) { f.key_usage = key_usage({0x20}); }), false},
      {"key usage without bits", with([](auto& f) { f.key_usage = key_usage({}); }), false},
      {"unreadable key usage", with([](auto& f) { f.key_usage = DerBytes{0x04, 0x00}; }), false},
      {"no key usage extension", with([](auto& f) { f.key_usage.reset(); }), true},
      {"no extended usage extension", with([](auto& f) { f.extended_key_usage.reset(); }), true},
      {"server and client only",
       with([](auto& f) { f.extended_key_usage = extended_usages({"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"}); }), false},
      {"document signing", with([](auto& f) { f.extended_key_usage = extended_usages({"1.3.6.1.4.1.311.10.3.12"}); }), true},
      {"pdf signing after others",
       with([](auto& f) { f.extended_key_usage = extended_usages({"1.3.6.1.5.5.7.3.1", "1.2.840.113583.1.1.5"}); }), true},
      {"any usage", with([](auto& f) { f.extended_key_usage = extended_usages({"2.5.29.37.0"}); }), true},
      {"empty usage list", with([](auto& f) { f.extended_key_usage = extended_usages({}); }), false},
      {"unreadable usage list", with([](auto& f) { f.extended_key_usage = DerBytes{0x30, 0x05, 0x06}; }), false},
      {"prefix of an accepted identifier", with([](auto& f) { f.extended_key_usage = extended_usages({"1.3.6.1.5.5.7.3"}); }),
       false},
  };
  // SCOPED_TRACE adds the case name to any failure, since every case runs through the same two
  // lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(can_sign_documents(c.facts), c.offered);
  }
}

// The same rules over a real database made by certutil: only the usable ones reach the picker.
TEST(SigningCertificateFilter, NamesLoseTheirDirectionControls) {
  // The cases remove embeddings, overrides, isolates and the three marks. Right-to-left letters,
  // the zero width joiner, the soft hyphen and accented or Cyrillic letters pass through
  // unchanged.
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"override", "Acme \u202Eeciffo\u202C Ltd", "Acme eciffo Ltd"},
      {"embeddings", "\u202AA\u202B\u202CB", "AB"},
      {"isolates", "\u2066x\u2067y\u2068z\u2069", "xyz"},
      {"marks", "\u200E\u200Fname\u061C", "name"},
      {"right-to-left letters stay", "\u05E9\u05DC\u05D5\u05DD Ltd", "\u05E9\u05DC\u05D5\u05DD Ltd"},
      {"other format characters stay", "a\u200Db\u00ADc", "a\u200Db\u00ADc"},
      {"nothing else", "Zoé Иван", "Zoé Иван"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(without_direction_controls(c.input), c.expected);
  }
}

TEST(SigningCertificateFilter, OffersOnlyUsableCertificatesOfTheDatabase) {
  using testing::TestCertificate;
  // Of these eight, the picker is expected to get only the usable signer and the two certificates
  // lacking usage extensions. Encipherment only, TLS only, expired, not yet valid and keyless
  // certificates stay out.
  const testing::TestDatabase database({
      testing::usual_signer("usable", "Usable Signer"),
      {"no-eku", "CN=No Extended Usage,O=Tarvix Tests", "digitalSignature", ""},
      {"no-usages", "CN=No Usages At All,O=Tarvix Tests", "", ""},
      {"encipher", "CN=Encipherment Only,O=Tarvix Tests", "keyEncipherment", "emailProtection"},
      {"tls", "CN=Server And Client,O=Tarvix Tests", "digitalSignature", "serverAuth,clientAuth"},
      {"expired", "CN=Expired Signer,O=Tarvix Tests", "digitalSignature", "emailProtection", -30, 2},
      {"future", "CN=Future Signer,O=Tarvix Tests", "digitalSignature", "emailProtection", 30, 12},
      {"no-key", "CN=Certificate Without Key,O=Tarvix Tests", "digitalSignature", "emailProtection", 0, 24, false},
  });
  ASSERT_TRUE(database.ok());
  database.use();

  fake::FakeCertificatePicker picker;
  // nullopt makes the fake picker cancel. The call still succeeds, with an empty value, so a
  // cancel is told apart from a failure.
  picker.answer = std::nullopt;
  auto chosen = choose_signing_certificate(picker, "main", "Title", "Prompt", {"Nom", "Émis par", "Valable jusqu'au"});
  ASSERT_TRUE(chosen) << display_text(chosen.error());
  EXPECT_FALSE(chosen.value()) << "a cancelled picker chooses nothing";
  const auto choices = picker.shown();
  ASSERT_EQ(choices.size(), 1u);
  const auto& shown = choices.front();
  EXPECT_EQ(shown.title, "Title");
  EXPECT_EQ(shown.prompt, "Prompt");
  EXPECT_EQ(shown.columns.name, "Nom");
  EXPECT_EQ(shown.columns.issuer, "Émis par");
  EXPECT_EQ(shown.columns.valid_until, "Valable jusqu'au");
  std::vector<std::string> names;
  for (const auto& row : shown.rows) {
    names.push_back(row.name);
    EXPECT_EQ(row.issuer, "Tarvix Test CA");
    // Every row's validity end has the same fixed width of ten characters.
    EXPECT_EQ(row.valid_until.size(), 10u) << row.valid_until;
  }
  // Sorted because the test does not check the order in which the picker lists rows.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"No Extended Usage", "No Usages At All", "Usable Signer"}));

  // Answering 0 picks the first row. This call passes no column headings, and back() compares
  // against this second showing.
  picker.answer = 0;
  auto picked = choose_signing_certificate(picker, "main", "Title", "Prompt");
  ASSERT_TRUE(picked && picked.value());
  EXPECT_EQ(picked.value()->display_name(), picker.shown().back().rows[0].name);
}

// An empty certificate list still leaves the database's CA, which must not be offered either.
TEST(SigningCertificateFilter, NoUsableCertificateShowsNoPicker) {
  struct Case {
    const char* name;
    std::vector<testing::TestCertificate> certificates;
  } cases[] = {
      {"only the CA", {}},
      {"unusable ones", {{"tls", "CN=Server,O=Tarvix Tests", "digitalSignature", "serverAuth"},
                         {"expired", "CN=Expired,O=Tarvix Tests", "digitalSignature", "", -30, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TestDatabase database(c.certificates);
    ASSERT_TRUE(database.ok());
    database.use();
    fake::FakeCertificatePicker picker;
    auto chosen = choose_signing_certificate(picker, "main", "T", "P");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().kind, SignErrorKind::NoCertificate);
    EXPECT_TRUE(picker.shown().empty());
  }
  // A user without any database, or with an empty folder, has no certificate either.
  testing::TempDir empty;
  // Covers a folder that does not exist and one that exists but is empty, both given through
  // TARVIX_NSSDB.
  for (const auto& folder : {empty / "absent", empty.path()}) {
    SCOPED_TRACE(folder);
    ::setenv("TARVIX_NSSDB", folder.c_str(), 1);
    fake::FakeCertificatePicker picker;
    auto chosen = choose_signing_certificate(picker, "main", "T", "P");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().kind, SignErrorKind::NoCertificate);
    EXPECT_TRUE(picker.shown().empty());
  }
}

}  // namespace
}  // namespace tarvix::signing
