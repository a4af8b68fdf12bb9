/*
 * Runs whole signing jobs through run_signing_job against a test certificate database and checks
 * the signed copies with outside tools: pdfsig and mutool for the PDF signatures, openssl cms for
 * the raw CMS blob, renderers and PDF.js for what readers show. The fixture builds the database
 * once per suite, then each test selects it and looks up the signer's certificate. job and sign
 * wrap run_signing_job with the fixed time and a default frame, and newest_signature cuts the last
 * signature's blob and signed bytes out by its byte range. Small PDFs are written inline with
 * markers that fill_pdf_template completes. Refusals are checked both by kind and by their French
 * display text.
 */
#include "signing/signing_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <sstream>

#include "freetext/annotation_values.h"
#include "base/json.h"
#include "pdf/document.h"
#include "pdf/pdf_fixtures.h"
#include "pdf/text_string.h"
#include "signing/test_database.h"
#include "support/french_locale.h"

namespace tarvix::signing {
namespace {

// Turns a string into a path so it can go through testing::quoted like the other paths.
inline std::filesystem::path fs_path(const std::string& text) { return text; }

// Counts occurrences, overlapping ones included, since each search resumes one byte after the last
// hit: "aaa" holds "aa" twice.
int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

using testing::Bytes;
using testing::write_file;
using testing::run_command;

// The same signing time as the revision tests use.
const SigningTime kTime{60, 2026, 3, 5, 9, 7, 0};

class SigningJobTest : public ::testing::Test {
 protected:
  // The database and its certificates are built once per suite and held through a raw pointer
  // until TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    database_ = new testing::TestDatabase({testing::usual_signer()});
    database_->use();
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  // use() runs again before each test so that the store lookup below reads this database.
  void SetUp() override {
    ASSERT_TRUE(database_->ok());
    database_->use();
    auto all = list_store_certificates();
    ASSERT_TRUE(all) << display_text(all.error());
    for (const auto& certificate : all.value()) {
      // Keeps the certificate whose display name matches; if several match, the last one wins.
      if (certificate.display_name() == "Tarvix Test Signer") signer_.emplace(certificate);
    }
    ASSERT_TRUE(signer_);
  }

  // Default frame on the first page, (20, 30) to (220, 90); the two fixed text lines bracket the
  // signer's name, which the job takes from the certificate.
  SigningJob job(Bytes bytes, Placement frame = {0, 20, 30, 220, 90}) const {
    return SigningJob{std::move(bytes), "Digitally signed by", "on 2026-03-05 at 09:07", *signer_, kTime, frame, {}, "en"};
  }

  Bytes sign(Bytes bytes, Placement frame = {0, 20, 30, 220, 90}) const {
    auto signed_copy = run_signing_job(job(std::move(bytes), frame));
    EXPECT_TRUE(signed_copy) << (signed_copy ? "" : display_text(signed_copy.error()));
    // An empty result makes the caller's check on empty bytes stop the test.
    if (!signed_copy) return {};
    EXPECT_EQ(signed_copy.value().signer, "Tarvix Test Signer");
    return std::move(signed_copy).value().bytes;
  }

  // pdfsig's report over the copy, with our database for the certificates.
  std::string pdfsig(const Bytes& pdf) const {
    write_file(dir_ / "pdfsig.pdf", pdf);
    // Points pdfsig at the database's NSS directory so the chain can be checked against its CA.
    return run_command("pdfsig -nssdir " + testing::quoted(fs_path(database_->nss_dir())) + " " + testing::quoted(dir_ / "pdfsig.pdf")).output;
  }

  // The newest signature's CMS blob and signed bytes, cut out by its byte range.
  struct Parts {
    // The DER CMS blob with the placeholder's trailing zeros cut off.
    Bytes blob;
    // The two byte-range spans joined: exactly what the signature covers.
    Bytes signed_bytes;
  };
  Parts newest_signature(const Bytes& pdf) const {
    auto signatures = read_pdf_signatures(pdf);
    EXPECT_TRUE(signatures);
    Parts parts;
    // Returns empty parts when there is no signature, which makes the later openssl check fail.
    if (!signatures || signatures.value().empty()) return parts;
    const SignatureInfo& info = signatures.value().back();
    EXPECT_EQ(info.byte_range.size(), 4u);
    if (info.byte_range.size() != 4) return parts;
    const auto r = info.byte_range;
    // The range reads [start1, length1, start2, length2]: the bytes before the contents and those
    // after them, skipping the hex string itself.
    parts.signed_bytes.assign(pdf.begin() + r[0], pdf.begin() + r[0] + r[1]);
    parts.signed_bytes.insert(parts.signed_bytes.end(), pdf.begin() + r[2], pdf.begin() + r[2] + r[3]);
    // The contents keep trailing zero bytes of the placeholder; DER says where the blob ends.
    parts.blob.assign(info.contents.begin(), info.contents.end());
    // read_der_element yields the first element's full encoding, whose size is where the blob
    // really ends.
    if (auto element = read_der_element(parts.blob)) parts.blob.resize(element->whole.size());
    return parts;
  }

  // mutool's report over the copy: one block per signature, each saying whether it is valid.
  std::string mutool_verify(const Bytes& pdf) const {
    write_file(dir_ / "mutool.pdf", pdf);
    // mutool sign -v lists every signature field, signed or not.
    return run_command("mutool sign -v " + testing::quoted(dir_ / "mutool.pdf")).output;
  }

  // Both independent verifiers find `signatures` signatures valid and none broken; fields that are
  // not signed yet are listed apart. mutool knows no trusted roots, so only its digest counts.
  void expect_verified(const Bytes& pdf, int signatures) const {
    const std::string poppler = pdfsig(pdf);
    EXPECT_EQ(count(poppler, "Signature Validation: Signature is Valid."), signatures) << poppler;
    // No other validation line may appear, so one invalid signature fails even if the count of
    // valid ones matches.
    EXPECT_EQ(count(poppler, "Signature Validation:"), signatures) << poppler;
    const std::string mupdf = mutool_verify(pdf);
    // Fields that mutool lists as not signed yet are taken off its count of verified blocks.
    EXPECT_EQ(count(mupdf, "Verifying signature") - count(mupdf, "Signature is not signed."), signatures) << mupdf;
    // Exactly one block may say the document is unchanged, whatever the number of signatures.
    EXPECT_EQ(count(mupdf, "The document is unchanged since signing."), 1) << mupdf;
    EXPECT_EQ(count(mupdf, "Digest error"), 0) << mupdf;
  }

  testing::CommandResult openssl_verify(const Parts& parts) const {
    write_file(dir_ / "sig.der", parts.blob);
    write_file(dir_ / "data.bin", parts.signed_bytes);
    // Verifies the detached blob against the separate content with the database's CA, accepting
    // the certificate for any purpose; status 0 means verified.
    return run_command("openssl cms -verify -binary -inform DER -in " + testing::quoted(dir_ / "sig.der") + " -content " +
                       testing::quoted(dir_ / "data.bin") + " -CAfile " + testing::quoted(database_->ca_pem()) +
                       " -purpose any -out /dev/null");
  }

  // Shared by all tests in the suite; set in SetUpTestSuite.
  static inline testing::TestDatabase* database_ = nullptr;
  std::optional<StoreCertificate> signer_;
  // Per-test scratch folder for the files handed to the tools.
  testing::TempDir dir_;
};

TEST_F(SigningJobTest, SignedCopyVerifiesWithPdfsigAndOpenssl) {
  const Bytes input = testing::pdf_fixture("simple");
  const Bytes signed_pdf = sign(input);
  ASSERT_FALSE(signed_pdf.empty());
  // The input stays a prefix of the signed copy.
  EXPECT_TRUE(std::equal(input.begin(), input.end(), signed_pdf.begin()));

  expect_verified(signed_pdf, 1);
  const std::string report = pdfsig(signed_pdf);
  // pdfsig reports that the only signature covers the whole file.
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_NE(report.find("ETSI.CAdES.detached"), std::string::npos) << report;

  const Parts parts = newest_signature(signed_pdf);
  const auto verified = openssl_verify(parts);
  EXPECT_EQ(verified.status, 0) << verified.output;

  // Exactly the three signed attributes, and no signing time.
  write_file(dir_ / "sig.der", parts.blob);
  // openssl prints the CMS structure; the signed attributes lie between "signedAttrs:" and the
  // next "signatureAlgorithm:".
  const auto printed = run_command("openssl cms -cmsout -print -inform DER -in " + testing::quoted(dir_ / "sig.der"));
  ASSERT_EQ(printed.status, 0) << printed.output;
  const auto begin = printed.output.find("signedAttrs:");
  const auto end = printed.output.find("signatureAlgorithm:", begin);
  ASSERT_NE(begin, std::string::npos) << printed.output;
  const std::string attributes = printed.output.substr(begin, end - begin);
  std::vector<std::string> objects;
  // Captures the dotted identifier in parentheses on each "object:" line, in print order.
  const std::regex object_line(R"(object: ([^\s]+) \(([0-9.]+)\))");
  for (std::sregex_iterator it(attributes.begin(), attributes.end(), object_line), last; it != last; ++it) {
    objects.push_back((*it)[2]);
  }
  // The vector comparison needs these three in this order, so any fourth attribute, a signing time
  // included, fails it.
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
  // Lowercases the first letter of the fixture's comment, which lies inside the signed range, so
  // every verifier must reject the copy.
  signed_pdf[at] = 't';

  const std::string report = pdfsig(signed_pdf);
  EXPECT_EQ(report.find("Signature is Valid"), std::string::npos) << report;
  // The signature is still found and listed, just not reported valid.
  EXPECT_NE(report.find("Signature #1"), std::string::npos) << report;
  const std::string mupdf = mutool_verify(signed_pdf);
  EXPECT_EQ(mupdf.find("The document is unchanged since signing."), std::string::npos) << mupdf;
  const auto verified = openssl_verify(newest_signature(signed_pdf));
  EXPECT_NE(verified.status, 0) << verified.output;
}

TEST_F(SigningJobTest, SecondSignatureKeepsTheFirstValid) {
  const Bytes once = sign(testing::pdf_fixture("simple"));
  ASSERT_FALSE(once.empty());
  // A second signature on page index 1 of the already signed copy, appended after it.
  const Bytes twice = sign(once, {1, 20, 100, 220, 160});
  ASSERT_FALSE(twice.empty());
  // The first signed copy stays a byte-for-byte prefix, so the first signature's range still
  // matches its bytes.
  EXPECT_TRUE(std::equal(once.begin(), once.end(), twice.begin()));

  expect_verified(twice, 2);
  const std::string report = pdfsig(twice);
  // The first signature now covers only its own revision, so exactly one report says it does not
  // cover the whole document.
  EXPECT_EQ(count(report, "Not total document signed"), 1) << report;
  EXPECT_NE(report.find("Signature #2"), std::string::npos) << report;

  auto signatures = read_pdf_signatures(twice);
  ASSERT_TRUE(signatures);
  ASSERT_EQ(signatures.value().size(), 2u);
  // openssl checks the newest one, which covers the whole file.
  EXPECT_EQ(openssl_verify(newest_signature(twice)).status, 0);
}

TEST_F(SigningJobTest, RefusesWithoutTouchingAnything) {
  const Bytes simple = testing::pdf_fixture("simple");
  // qpdf encrypts with an empty user password and an owner password, so the file opens but stays
  // protected.
  const auto encrypted = testing::qpdf_variant(simple, "--encrypt '' owner 256 --");
  ASSERT_TRUE(encrypted);
  // Frames under 4 points are refused: 23.9 - 20 = 3.9 wide, 33.9 - 30 = 3.9 high; infinite and
  // NaN edges are refused the same way.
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
    // Each case must fail with its kind; the display text is printed to help when the kind
    // differs.
    auto result = run_signing_job(job(c.input, c.frame));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << display_text(result.error());
  }
}

TEST_F(SigningJobTest, ContentsThatDoNotFitAreRefused) {
  // A hand-built PreparedSignature: 2N + 10 digit zeros with the placeholder span starting at
  // offset 0, where N is kContentsBytes.
  PreparedSignature prepared;
  prepared.bytes.assign(2 * kContentsBytes + 10, '0');
  prepared.contents_start = 0;
  prepared.contents_end = kContentsPlaceholderLength;
  const Bytes exact(kContentsBytes, 0xAB);
  // Exactly N bytes fit, written as 2N hex digits from offset 1 just inside the opening delimiter,
  // so 0xAB puts 'A' at 1 and the last 'B' at 2N.
  ASSERT_TRUE(write_signature_contents(prepared, exact));
  EXPECT_EQ(prepared.bytes[1], 'A');
  EXPECT_EQ(prepared.bytes[2 * kContentsBytes], 'B');
  const Bytes longer(kContentsBytes + 1, 0xAB);
  // N + 1 bytes, 16385 here, no longer fit.
  auto refused = write_signature_contents(prepared, longer);
  ASSERT_FALSE(refused);
  // The error reads as an NSS refusal, in French.
  EXPECT_EQ(display_text(refused.error()), "signature refusée par NSS (signature trop longue (16385 octets))");
}

// The signature's value follows from the signed bytes, which hold the new file identifier.
std::string without_signature_value(std::string pdf) {
  // The last "/Contents <" belongs to the newest signature; its hex begins 11 characters later,
  // past that text.
  const std::size_t contents = pdf.rfind("/Contents <");
  if (contents == std::string::npos) return pdf;
  // Zeros every hex digit up to the closing ">", so two copies compare equal apart from the
  // signature value.
  for (std::size_t at = contents + 11; at < pdf.size() && pdf[at] != '>'; ++at) pdf[at] = '0';
  return pdf;
}

// Counts pixels inside the frame, kept 2 points from each edge, whose colour near_color finds more
// than 40 away from (r, g, b).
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
  // A fixture whose crop box is offset from the origin; the frame has fractional edges and is
  // 179.2 wide and 47.2 high.
  const Bytes input = testing::pdf_fixture("decimals");
  const Placement frame{0, 100.25, 150.5, 279.45, 197.7};
  // Runs the same job once under the C locale and once under a French one, returning the text or a
  // line starting with "failed".
  const auto [in_c, in_french] = testing::made_in_c_and_french([&]() -> std::string {
    auto signed_copy = run_signing_job(job(input, frame));
    if (!signed_copy) return "failed: " + display_text(signed_copy.error());
    return std::string(testing::as_text(signed_copy.value().bytes));
  });
  ASSERT_FALSE(in_c.starts_with("failed")) << in_c;
  // Apart from file identifiers and the signature value, which follows from them, both copies are
  // identical.
  EXPECT_EQ(without_signature_value(testing::without_identifiers(in_french)),
            without_signature_value(testing::without_identifiers(in_c)));
  // A border of 179.2 - 0.8 = 178.40 by 47.2 - 0.8 = 46.40, written with points, not commas.
  EXPECT_NE(in_french.find("0.4 0.4 178.40 46.40 re S"), std::string::npos);

  const Bytes copy = testing::to_bytes(in_french);
  expect_verified(copy, 1);
  write_file(dir_ / "original.pdf", input);
  write_file(dir_ / "signed.pdf", copy);
  // Signing leaves every page box as it was.
  EXPECT_EQ(testing::page_boxes(dir_ / "signed.pdf"), testing::page_boxes(dir_ / "original.pdf"));
  // pdftoppm draws the crop box, whose corner is at (10.5, 20.25): the stamp shows on the page's green.
  const auto before = testing::render_page(dir_ / "original.pdf", 1);
  const auto after = testing::render_page(dir_ / "signed.pdf", 1);
  ASSERT_TRUE(before && after);
  // Shifts the frame by the crop box's corner to get raster coordinates.
  const Placement seen{0, frame.left - 10.5, frame.bottom - 20.25, frame.right - 10.5, frame.top - 20.25};
  // The frame area is plain green before signing and shows the stamp after.
  EXPECT_EQ(pixels_unlike(*before, seen, 0, 128, 0), 0);
  EXPECT_GT(pixels_unlike(*after, seen, 0, 128, 0), 200);
}

// A form filled and saved by an office suite asks readers to redraw its fields from their values
// (/NeedAppearances true). poppler then redraws the signature's widget as well, and drew it empty.
TEST_F(SigningJobTest, AFormThatReadersRedrawShowsTheStampAndEveryField) {
  const Bytes input = testing::pdf_fixture("need_appearances_form");
  const Placement frame{0, 40, 15, 260, 85};
  const Bytes signed_pdf = sign(input, frame);
  ASSERT_FALSE(signed_pdf.empty());
  expect_verified(signed_pdf, 1);
  write_file(dir_ / "form.pdf", input);
  write_file(dir_ / "signed-form.pdf", signed_pdf);
  std::string report;
  EXPECT_TRUE(testing::qpdf_check_clean(dir_ / "signed-form.pdf", &report)) << report;

  struct Field {
    const char* name;
    Placement box;
  } fields[] = {
      {"text field with a stored appearance", {0, 20, 140, 200, 165}},
      {"text field without an appearance", {0, 20, 105, 200, 130}},
      {"check box", {0, 220, 140, 240, 160}},
  };
  // Each field's ink is compared before and after signing, under both renderers.
  for (const auto renderer : {testing::Renderer::Poppler, testing::Renderer::Mupdf}) {
    SCOPED_TRACE(testing::renderer_name(renderer));
    const auto before = testing::render_page(dir_ / "form.pdf", 1, renderer);
    const auto after = testing::render_page(dir_ / "signed-form.pdf", 1, renderer);
    ASSERT_TRUE(before && after);
    // Nothing lies inside the frame before signing; the stamp adds over 300 non-white pixels.
    EXPECT_EQ(pixels_unlike(*before, frame, 255, 255, 255), 0);
    EXPECT_GT(pixels_unlike(*after, frame, 255, 255, 255), 300) << "the stamp";
    for (const auto& field : fields) {
      SCOPED_TRACE(field.name);
      const int unsigned_ink = pixels_unlike(*before, field.box, 255, 255, 255);
      const int signed_ink = pixels_unlike(*after, field.box, 255, 255, 255);
      // Readers size a field of size 0 each their own way: the same ink within a factor of 3.
      EXPECT_GT(unsigned_ink, 15);
      EXPECT_GT(signed_ink, unsigned_ink / 3);
      EXPECT_LT(signed_ink, unsigned_ink * 3);
    }
  }
  // The values themselves, as mupdf reads the page's text with its annotations.
  const auto text = run_command("mutool draw -q -F txt -o - " + testing::quoted(dir_ / "signed-form.pdf"));
  // mutool draw extracts the text, annotations included; each field value and the signer's name
  // must appear.
  ASSERT_EQ(text.status, 0) << text.output;
  for (const char* shown : {"Jean Dupont", "Lyon", "Tarvix Test Signer"}) {
    EXPECT_NE(text.output.find(shown), std::string::npos) << shown << " in:\n" << text.output;
  }

  // PDF.js: the viewer leaves the fields to its HTML layer, filled with their values, and draws
  // the stamp on the canvas; printing draws both.
  const auto drawn = run_command("node " + testing::quoted(TARVIX_SOURCE_DIR "/tests/signing/pdfjs_drawn_text.mjs") +
                                 " " + testing::quoted(dir_ / "signed-form.pdf") + " 2>/dev/null");
  // The script prints JSON with "viewer", "printed" and "fields" members.
  ASSERT_EQ(drawn.status, 0) << drawn.output;
  const auto pdfjs = parse_json(drawn.output);
  ASSERT_TRUE(pdfjs && pdfjs->is_object()) << drawn.output;
  // Looks for an exact string entry in a JSON array.
  const auto has = [](const Json& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), Json(text)) != texts.end();
  };
  for (const char* line : {"Digitally signed by", "Tarvix Test Signer", "on 2026-03-05 at 09:07"}) {
    EXPECT_TRUE(has((*pdfjs)["viewer"], line)) << line << " in " << drawn.output;
    EXPECT_TRUE(has((*pdfjs)["printed"], line)) << line << " in " << drawn.output;
  }
  for (const char* value : {"Jean Dupont", "Lyon"}) EXPECT_TRUE(has((*pdfjs)["printed"], value)) << drawn.output;
  // Field values as PDF.js reads them; the signature field has no value.
  EXPECT_EQ((*pdfjs)["fields"], Json::parse(R"({"Name": "Jean Dupont", "City": "Lyon", "Agreed": "Yes",
                                                 "Signature1": null})"));
}

// Small documents for the field-name and page cases: one or two pages of 300 x 200, a form whose
// fields are given as written in the file.
Bytes form_document(const std::string& fields, const std::string& annots_of_first, const std::string& annots_of_second,
                    const std::string& more_objects) {
  // Both pages take the tree's 300 x 200 media box; fill_pdf_template completes @XREF@, @SIZE@ and
  // @STARTXREF@.
  return testing::to_bytes(testing::fill_pdf_template(
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 200] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R " + annots_of_first + " >>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R " + annots_of_second + " >>\nendobj\n" + more_objects +
      "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n"));
}

// A signature widget whose /T is written verbatim, with an empty rect, on the first page (object
// 3).
std::string signature_field(int number, const std::string& name) {
  return std::to_string(number) + " 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Sig /T " + name +
         " /Rect [0 0 0 0] /F 132 /P 3 0 R >>\nendobj\n";
}

// The /T of the newest field the signed copy's form holds, decoded.
std::string newest_field_name(const Bytes& pdf) {
  // Returns "unreadable" instead of failing, so the EXPECT_EQ shows the cause.
  auto loaded = pdf::Document::load(pdf);
  if (!loaded) return "unreadable";
  const auto& document = loaded.value();
  auto catalog = document.resolve(*document.trailer().find("Root")).value();
  auto form = document.resolve(*catalog.find("AcroForm")).value();
  auto fields = document.resolve(*form.find("Fields")).value();
  // The newest field is taken as the last entry of /Fields.
  auto field = document.resolve(fields.items().back()).value();
  // Decodes the text string, so UTF-16 and PDFDoc names compare as text.
  return pdf::decode_text_string(field.find("T")->text());
}

TEST_F(SigningJobTest, FieldNamesAreComparedAsText) {
  struct Case {
    const char* name;
    std::vector<std::string> names;  // the existing fields' /T as written
    std::string expected;
  } cases[] = {
      {"literal Signature1", {"(Signature1)"}, "Signature2"},
      {"UTF-16 Signature1", {"<FEFF005300690067006E006100740075007200650031>"}, "Signature2"},
      {"UTF-16 Signature1 and literal Signature2",
       {"<FEFF005300690067006E006100740075007200650031>", "(Signature2)"},
       "Signature3"},
      {"UTF-16 Signature11 is another name", {"<FEFF005300690067006E0061007400750072006500310031>"}, "Signature1"},
      {"hex without a mark is PDFDoc text", {"<5369676E617475726531>"}, "Signature2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refs;
    std::string objects;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      // Objects 1 to 4 are the template's catalog, page tree and two pages, so the fields start at
      // 5.
      const int number = 5 + static_cast<int>(i);
      refs += std::to_string(number) + " 0 R ";
      objects += signature_field(number, c.names[i]);
    }
    // Each existing field is listed both in /Fields and in the first page's /Annots.
    const Bytes signed_pdf = sign(form_document(refs, "/Annots [" + refs + "]", "", objects), {0, 20, 30, 220, 90});
    ASSERT_FALSE(signed_pdf.empty());
    // The new name is the lowest SignatureN whose decoded text is not taken; an existing
    // "Signature11" leaves "Signature1" free.
    EXPECT_EQ(newest_field_name(signed_pdf), c.expected);
    expect_verified(signed_pdf, 1);
  }
}

// Two pages that share one /Annots array: the stamp belongs to the signed page only.
TEST_F(SigningJobTest, PagesSharingTheirAnnotationsKeepTheStampOnTheSignedPage) {
  // A red square in the top right corner, (250, 150) to (290, 190), reaching both pages through
  // the shared array.
  const std::string square =
      "6 0 obj\n<< /Type /Annot /Subtype /Square /Rect [250 150 290 190] /C [1 0 0] /IC [1 0 0] /F 4 >>\nendobj\n";
  struct Case {
    const char* name;
    std::uint32_t page;
  } cases[] = {{"first page signed", 0}, {"second page signed", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Object 5 is the single /Annots array that both pages point to.
    const Bytes input = form_document("", "/Annots 5 0 R", "/Annots 5 0 R", "5 0 obj\n[6 0 R]\nendobj\n" + square);
    const Placement frame{c.page, 20, 30, 220, 90};
    const Bytes signed_pdf = sign(input, frame);
    ASSERT_FALSE(signed_pdf.empty());
    expect_verified(signed_pdf, 1);
    write_file(dir_ / "shared.pdf", signed_pdf);
    for (const auto renderer : {testing::Renderer::Poppler, testing::Renderer::Mupdf}) {
      SCOPED_TRACE(testing::renderer_name(renderer));
      for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const auto raster = testing::render_page(dir_ / "shared.pdf", page, renderer);
        ASSERT_TRUE(raster);
        const int ink = pixels_unlike(*raster, frame, 255, 255, 255);
        // The renderer numbers pages from 1, the frame from 0.
        if (static_cast<std::uint32_t>(page - 1) == c.page) {
          EXPECT_GT(ink, 300);
        } else {
          EXPECT_EQ(ink, 0);
        }
        // The shared annotation stays on both pages.
        EXPECT_TRUE(testing::near_color(raster->at_point(270, 170), 255, 0, 0, 40));
      }
    }
  }
}

TEST_F(SigningJobTest, FramesThePageCannotShowAreRefusedWithTheReason) {
  // A crop box smaller than the media box: readers show only [0 0 150 100].
  const Bytes cropped = testing::to_bytes(testing::fill_pdf_template(
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] /CropBox [0 0 150 100] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n"));
  const Bytes simple = testing::pdf_fixture("simple");
  // 1e30 fits in a float, but a frame there lies far outside any page.
  const float huge = 1e30F;
  struct Case {
    const char* name;
    Bytes input;
    Placement frame;
    std::string shown;  // empty: signed
  } cases[] = {
      {"far beyond the page", simple, {0, huge, huge, 2 * huge, 2 * huge}, "le cadre ne touche pas la page 1"},
      {"right of the page", simple, {0, 300, 30, 500, 90}, "le cadre ne touche pas la page 1"},
      {"below the page", simple, {1, 20, -90, 220, -30}, "le cadre ne touche pas la page 2"},
      {"in the media box, outside the crop box", cropped, {0, 160, 110, 280, 190}, "le cadre ne touche pas la page 1"},
      {"past a float", simple, {0, 20, 30, std::numeric_limits<float>::infinity(), 90}, "coordonnées impossibles"},
      {"thinner than 4 points", simple, {0, 20, 30, 23.5F, 90}, "moins de 4 points de large ou de haut"},
      {"on a page the document lacks", simple, {2, 20, 30, 220, 90}, "le document n'a pas de page 3"},
      {"overlapping the crop box's corner", cropped, {0, 100, 60, 300, 130}, ""},
      {"overlapping the page's edge", simple, {0, -50, -20, 150, 40}, ""},
  };
  // Cases with an empty reason must sign and verify; the others must fail with FrameOutside and
  // show their reason inside the general message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_signing_job(job(c.input, c.frame));
    if (c.shown.empty()) {
      ASSERT_TRUE(result) << display_text(result.error());
      expect_verified(result.value().bytes, 1);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SignErrorKind::FrameOutside);
    EXPECT_EQ(display_text(result.error()), "cadre de signature hors du document (" + c.shown + ")");
  }
}

// 50 KB of base64 letters, without a space.
std::string long_word() {
  // The 64 base64 letters.
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string word;
  // 50 << 10 = 51,200 letters picked at (i * 7 + i / 64) mod 64, so the text varies and has no
  // space to break at.
  for (std::size_t i = 0; i < (std::size_t{50} << 10); ++i) word += kLetters[(i * 7 + i / 64) % kLetters.size()];
  return word;
}

// The flag goes only when every field can be drawn as readers draw it from its value; otherwise
// the fields stay as the readers redraw them, and nothing of the form is changed.
TEST_F(SigningJobTest, TheRedrawFlagGoesOnlyWhenEveryFieldCanBeDrawn) {
  struct Case {
    const char* name;
    std::string field;  // object 5, on the first page
    // Whether the signed copy drops /NeedAppearances and gives field 5 an /AP.
    bool cleared;
  } cases[] = {
      {"text field", "/FT /Tx /T (a) /V (Lyon)", true},
      {"multi-line text field", "/FT /Tx /T (a) /Ff 4096 /V (Rue de la Paix\rLyon)", true},
      // A pasted key without a space, cut into some 2,000 lines: once took the signing forever.
      {"multi-line text field holding a 50 KB word", "/FT /Tx /T (a) /Ff 4096 /V (" + long_word() + ")", true},
      {"combo box", "/FT /Ch /T (a) /Ff 131072 /Opt [(Lyon) (Paris)] /V (Paris)", true},
      {"list box", "/FT /Ch /T (a) /Opt [(Lyon) (Paris)] /V (Paris)", false},
      {"value outside WinAnsi", "/FT /Tx /T (a) /V <FEFF041B0438043E043D>", false},
      {"check box without appearances", "/FT /Btn /T (a) /V /Yes /AS /Yes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One page with one widget, object 5, in a form that asks readers to redraw fields in /Helv at
    // size 0.
    const Bytes input = testing::to_bytes(testing::fill_pdf_template(
        "%PDF-1.7\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true "
        "/DA (/Helv 0 Tf 0 g) >> >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>\nendobj\n"
        "5 0 obj\n<< /Type /Annot /Subtype /Widget /Rect [20 140 200 190] /F 4 /P 3 0 R " + c.field +
        " >>\nendobj\n@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n"));
    const Bytes signed_pdf = sign(input, {0, 20, 30, 220, 90});
    ASSERT_FALSE(signed_pdf.empty());
    expect_verified(signed_pdf, 1);
    auto loaded = pdf::Document::load(signed_pdf);
    ASSERT_TRUE(loaded);
    const auto& document = loaded.value();
    auto catalog = document.resolve(*document.trailer().find("Root")).value();
    auto form = document.resolve(*catalog.find("AcroForm")).value();
    const pdf::Value* flag = form.find("NeedAppearances");
    // The flag is absent exactly when the case expects it cleared.
    EXPECT_EQ(flag == nullptr, c.cleared);
    auto field = document.object({5, 0}).value();
    // A field that gets drawn gains an /AP; a field left to the readers gets none.
    EXPECT_EQ(field.find("AP") != nullptr, c.cleared);
  }
}

}  // namespace
}  // namespace tarvix::signing
