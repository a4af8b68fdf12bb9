#include "signing/signing_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "pdf/pdf_fixtures.h"
#include "signing/test_database.h"
#include "support/french_locale.h"

namespace tarvix::signing {
namespace {

inline std::filesystem::path fs_path(const std::string& text) { return text; }

using testing::Bytes;
using testing::write_file;
using testing::run_command;

const SigningTime kTime{60, 2026, 3, 5, 9, 7, 0};

class SigningJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = new testing::TestDatabase({testing::usual_signer()});
    database_->use();
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(database_->ok());
    database_->use();
    auto all = list_store_certificates();
    ASSERT_TRUE(all) << display_text(all.error());
    for (const auto& certificate : all.value()) {
      if (certificate.display_name() == "Tarvix Test Signer") signer_.emplace(certificate);
    }
    ASSERT_TRUE(signer_);
  }

  SigningJob job(Bytes bytes, Placement frame = {0, 20, 30, 220, 90}) const {
    return SigningJob{std::move(bytes), "Digitally signed by", "on 2026-03-05 at 09:07", *signer_, kTime, frame, {}, "en"};
  }

  Bytes sign(Bytes bytes, Placement frame = {0, 20, 30, 220, 90}) const {
    auto signed_copy = run_signing_job(job(std::move(bytes), frame));
    EXPECT_TRUE(signed_copy) << (signed_copy ? "" : display_text(signed_copy.error()));
    if (!signed_copy) return {};
    EXPECT_EQ(signed_copy.value().signer, "Tarvix Test Signer");
    return std::move(signed_copy).value().bytes;
  }

  // pdfsig's report over the copy, with our database for the certificates.
  std::string pdfsig(const Bytes& pdf) const {
    write_file(dir_ / "pdfsig.pdf", pdf);
    return run_command("pdfsig -nssdir " + testing::quoted(fs_path(database_->nss_dir())) + " " + testing::quoted(dir_ / "pdfsig.pdf")).output;
  }

  // The newest signature's CMS blob and signed bytes, cut out by its byte range.
  struct Parts {
    Bytes blob;
    Bytes signed_bytes;
  };
  Parts newest_signature(const Bytes& pdf) const {
    auto signatures = read_pdf_signatures(pdf);
    EXPECT_TRUE(signatures);
    Parts parts;
    if (!signatures || signatures.value().empty()) return parts;
    const SignatureInfo& info = signatures.value().back();
    EXPECT_EQ(info.byte_range.size(), 4u);
    if (info.byte_range.size() != 4) return parts;
    const auto r = info.byte_range;
    parts.signed_bytes.assign(pdf.begin() + r[0], pdf.begin() + r[0] + r[1]);
    parts.signed_bytes.insert(parts.signed_bytes.end(), pdf.begin() + r[2], pdf.begin() + r[2] + r[3]);
    // The contents keep trailing zero bytes of the placeholder; DER says where the blob ends.
    parts.blob.assign(info.contents.begin(), info.contents.end());
    if (auto element = read_der_element(parts.blob)) parts.blob.resize(element->whole.size());
    return parts;
  }

  testing::CommandResult openssl_verify(const Parts& parts) const {
    write_file(dir_ / "sig.der", parts.blob);
    write_file(dir_ / "data.bin", parts.signed_bytes);
    return run_command("openssl cms -verify -binary -inform DER -in " + testing::quoted(dir_ / "sig.der") + " -content " +
                       testing::quoted(dir_ / "data.bin") + " -CAfile " + testing::quoted(database_->ca_pem()) +
                       " -purpose any -out /dev/null");
  }

  static inline testing::TestDatabase* database_ = nullptr;
  std::optional<StoreCertificate> signer_;
  testing::TempDir dir_;
};

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(SigningJobTest, SignedCopyVerifiesWithPdfsigAndOpenssl) {
  const Bytes input = testing::pdf_fixture("simple");
  const Bytes signed_pdf = sign(input);
  ASSERT_FALSE(signed_pdf.empty());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), signed_pdf.begin()));

  const std::string report = pdfsig(signed_pdf);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_NE(report.find("ETSI.CAdES.detached"), std::string::npos) << report;

  const Parts parts = newest_signature(signed_pdf);
  const auto verified = openssl_verify(parts);
  EXPECT_EQ(verified.status, 0) << verified.output;

  // Exactly the three signed attributes, and no signing time.
  write_file(dir_ / "sig.der", parts.blob);
  const auto printed = run_command("openssl cms -cmsout -print -inform DER -in " + testing::quoted(dir_ / "sig.der"));
  ASSERT_EQ(printed.status, 0) << printed.output;
  const auto begin = printed.output.find("signedAttrs:");
  const auto end = printed.output.find("signatureAlgorithm:", begin);
  ASSERT_NE(begin, std::string::npos) << printed.output;
  const std::string attributes = printed.output.substr(begin, end - begin);
  std::vector<std::string> objects;
  const std::regex object_line(R"(object: ([^\s]+) \(([0-9.]+)\))");
  for (std::sregex_iterator it(attributes.begin(), attributes.end(), object_line), last; it != last; ++it) {
    objects.push_back((*it)[2]);
  }
  EXPECT_EQ(objects, (std::vector<std::string>{"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.4",
                                               "1.2.840.113549.1.9.16.2.47"}))
      << attributes;
  // The chain travels with the signature: signer and CA.
  EXPECT_EQ(count(printed.output, "subject: "), 2) << printed.output;
}

TEST_F(SigningJobTest, OneChangedByteFailsBothVerifiers) {
  Bytes signed_pdf = sign(testing::pdf_fixture("simple"));
  ASSERT_FALSE(signed_pdf.empty());
  // A byte inside the original's comment line: the file stays readable, the digest does not match.
  const std::string text(testing::as_text(signed_pdf));
  const auto at = text.find("Tarvix test fixture");
  ASSERT_NE(at, std::string::npos);
  signed_pdf[at] = 't';

  const std::string report = pdfsig(signed_pdf);
  EXPECT_EQ(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Signature #1"), std::string::npos) << report;
  const auto verified = openssl_verify(newest_signature(signed_pdf));
  EXPECT_NE(verified.status, 0) << verified.output;
}

TEST_F(SigningJobTest, SecondSignatureKeepsTheFirstValid) {
  const Bytes once = sign(testing::pdf_fixture("simple"));
  ASSERT_FALSE(once.empty());
  const Bytes twice = sign(once, {1, 20, 100, 220, 160});
  ASSERT_FALSE(twice.empty());
  EXPECT_TRUE(std::equal(once.begin(), once.end(), twice.begin()));

  const std::string report = pdfsig(twice);
  EXPECT_EQ(count(report, "Signature is Valid"), 2) << report;
  EXPECT_EQ(count(report, "Not total document signed"), 1) << report;
  EXPECT_NE(report.find("Signature #2"), std::string::npos) << report;

  auto signatures = read_pdf_signatures(twice);
  ASSERT_TRUE(signatures);
  ASSERT_EQ(signatures.value().size(), 2u);
  EXPECT_EQ(openssl_verify(newest_signature(twice)).status, 0);
}

TEST_F(SigningJobTest, RefusesWithoutTouchingAnything) {
  const Bytes simple = testing::pdf_fixture("simple");
  const auto encrypted = testing::qpdf_variant(simple, "--encrypt '' owner 256 --");
  ASSERT_TRUE(encrypted);
  struct Case {
    const char* name;
    Bytes input;
    Placement frame;
    SignErrorKind kind;
  } cases[] = {
      {"encrypted with an owner password only", *encrypted, {0, 20, 30, 220, 90}, SignErrorKind::Protected},
      {"frame 3.9 points wide", simple, {0, 20, 30, 23.9, 130}, SignErrorKind::FrameOutside},
      {"frame 3.9 points high", simple, {0, 20, 30, 220, 33.9}, SignErrorKind::FrameOutside},
      {"frame not finite", simple, {0, 20, 30, INFINITY, 90}, SignErrorKind::FrameOutside},
      {"frame not a number", simple, {0, NAN, 30, 220, 90}, SignErrorKind::FrameOutside},
      {"page beyond the document", simple, {5, 20, 30, 220, 90}, SignErrorKind::FrameOutside},
      {"not a document", testing::to_bytes("%PDF-1.7\ngarbage"), {0, 20, 30, 220, 90}, SignErrorKind::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_signing_job(job(c.input, c.frame));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << display_text(result.error());
  }
}

TEST_F(SigningJobTest, ContentsThatDoNotFitAreRefused) {
  PreparedSignature prepared;
  prepared.bytes.assign(2 * kContentsBytes + 10, '0');
  prepared.contents_start = 0;
  prepared.contents_end = kContentsPlaceholderLength;
  const Bytes exact(kContentsBytes, 0xAB);
  ASSERT_TRUE(write_signature_contents(prepared, exact));
  EXPECT_EQ(prepared.bytes[1], 'A');
  EXPECT_EQ(prepared.bytes[2 * kContentsBytes], 'B');
  const Bytes longer(kContentsBytes + 1, 0xAB);
  auto refused = write_signature_contents(prepared, longer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_text(refused.error()), "signature refusée par NSS (signature trop longue (16385 octets))");
}

// The signature's value follows from the signed bytes, which hold the new file identifier.
std::string without_signature_value(std::string pdf) {
  const std::size_t contents = pdf.rfind("/Contents <");
  if (contents == std::string::npos) return pdf;
  for (std::size_t at = contents + 11; at < pdf.size() && pdf[at] != '>'; ++at) pdf[at] = '0';
  return pdf;
}

int pixels_unlike(const testing::Raster& page, const Placement& frame, int r, int g, int b) {
  int count = 0;
  for (double y = frame.bottom + 2; y < frame.top - 2; y += 1) {
    for (double x = frame.left + 2; x < frame.right - 2; x += 1) {
      if (!testing::near_color(page.at_point(x, y), r, g, b, 40)) ++count;
    }
  }
  return count;
}

// The stamp's numbers were written with printf: "179,20 47,20 re" on a French desktop, which
// poppler cannot read, inside bytes that the signature makes final.
TEST_F(SigningJobTest, TheSignedCopyIsTheSameUnderAFrenchLocale) {
  const Bytes input = testing::pdf_fixture("decimals");
  const Placement frame{0, 100.25, 150.5, 279.45, 197.7};
  const auto [in_c, in_french] = testing::made_in_c_and_french([&]() -> std::string {
    auto signed_copy = run_signing_job(job(input, frame));
    if (!signed_copy) return "failed: " + display_text(signed_copy.error());
    return std::string(testing::as_text(signed_copy.value().bytes));
  });
  ASSERT_FALSE(in_c.starts_with("failed")) << in_c;
  EXPECT_EQ(without_signature_value(testing::without_identifiers(in_french)),
            without_signature_value(testing::without_identifiers(in_c)));
  EXPECT_NE(in_french.find("0.4 0.4 178.40 46.40 re S"), std::string::npos);

  const Bytes copy = testing::to_bytes(in_french);
  const std::string report = pdfsig(copy);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  write_file(dir_ / "original.pdf", input);
  write_file(dir_ / "signed.pdf", copy);
  EXPECT_EQ(testing::page_boxes(dir_ / "signed.pdf"), testing::page_boxes(dir_ / "original.pdf"));
  // pdftoppm draws the crop box, whose corner is at (10.5, 20.25): the stamp shows on the page's green.
  const auto before = testing::render_page(dir_ / "original.pdf", 1);
  const auto after = testing::render_page(dir_ / "signed.pdf", 1);
  ASSERT_TRUE(before && after);
  const Placement seen{0, frame.left - 10.5, frame.bottom - 20.25, frame.right - 10.5, frame.top - 20.25};
  EXPECT_EQ(pixels_unlike(*before, seen, 0, 128, 0), 0);
  EXPECT_GT(pixels_unlike(*after, seen, 0, 128, 0), 200);
}

}  // namespace
}  // namespace tarvix::signing
