/*
 * Runs one signing end to end: it checks the frame, takes a process-wide timed lock, counts the
 * signatures already in the input, prepares a revision with its stamp and placeholders, hashes the
 * two byte ranges around the contents, builds signed attributes and a CMS blob with the
 * certificate's key, writes the blob as hex into the placeholder, and proves the copy before
 * returning it. FieldWalk collects signature values from the AcroForm field tree, and
 * read_pdf_signatures uses it twice: once for the earlier count and once in verify_signed_copy for
 * the fresh read of the signed bytes. The frame checks compare a Placement against the page box a
 * reader shows.
 */
#include "signing/signing_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>

#include "base/hex_digits.h"
#include "pdf/document.h"
#include "signing/cms_signature.h"
#include "signing/stamp.h"
#include "base/internal_texts.h"

namespace tarvix::signing {

namespace {

using pdf::Value;

// Bounds the recursion through /Kids; a top-level /Fields entry is depth 0, so at most 33 levels
// are read and deeper kids are skipped without error.
constexpr int kMaxFieldDepth = 32;

// Held for a whole job: two signings never interleave their reads and writes.
std::timed_mutex& signing_lock() {
  // A function-local static is built once on first use and shared by every job in the process.
  static std::timed_mutex lock;
  return lock;
}

// A later signing waits this long for the one before, then says why it stops: a job stuck in NSS
// must not leave every later signing waiting without a word.
constexpr auto kSigningWait = std::chrono::seconds(60);

// visited lives for the whole walk, so a field reached twice through references (a shared kid or a
// cycle) is read once; found grows depth-first, with a parent's own value after those of its kids.
struct FieldWalk {
  const pdf::Document& document;
  std::set<pdf::ObjectRef> visited;
  std::vector<SignatureInfo> found;

  void field(const Value& entry, bool inherited_signature, int depth) {
    if (depth > kMaxFieldDepth) return;
    // Only indirect entries can be recognised again; direct dictionaries are not tracked.
    if (entry.is(Value::Kind::Reference) && !visited.insert(entry.as_reference()).second) return;
    auto resolved = document.resolve(entry);
    if (!resolved || !resolved.value().is(Value::Kind::Dictionary)) return;
    const Value& dictionary = resolved.value();
    const Value* type = dictionary.find("FT");
    // /FT is inherited: a kid without /FT takes its parent's kind, and a kid with its own /FT
    // overrides it, so /FT /Tx under a /Sig parent is not a signature.
    const bool signature = type ? type->is_name("Sig") : inherited_signature;
    if (const Value* kids = dictionary.find("Kids")) {
      auto list = document.resolve(*kids);
      if (list && list.value().is(Value::Kind::Array)) {
        for (const Value& kid : list.value().items()) field(kid, signature, depth + 1);
      }
    }
    // Kids were already walked above, because a kid of a non-signature field may declare /FT /Sig
    // itself.
    if (!signature) return;
    const Value* value = dictionary.find("V");
    if (!value) return;
    auto signature_dictionary = document.resolve(*value);
    if (!signature_dictionary || !signature_dictionary.value().is(Value::Kind::Dictionary)) return;
    // A signature field without /V, or whose /V is not a dictionary, adds nothing.
    found.push_back(read_signature(signature_dictionary.value()));
  }

  SignatureInfo read_signature(const Value& dictionary) const {
    SignatureInfo info;
    if (const Value* range = dictionary.find("ByteRange")) {
      auto list = document.resolve(*range);
      if (list && list.value().is(Value::Kind::Array)) {
        for (const Value& item : list.value().items()) {
          // Non-integer entries are truncated toward zero by the cast, so 12.7 reads back as 12.
          info.byte_range.push_back(item.is(Value::Kind::Integer) ? item.as_integer()
                                                                  : static_cast<std::int64_t>(item.as_number()));
        }
      }
    }
    if (const Value* subfilter = dictionary.find("SubFilter")) {
      auto name = document.resolve(*subfilter);
      // Keeps the name text up to its first NUL; without one, find gives npos and substr keeps the
      // whole text.
      if (name) info.subfilter = name.value().text().substr(0, name.value().text().find('\0'));
    }
    if (const Value* contents = dictionary.find("Contents")) {
      auto text = document.resolve(*contents);
      if (text) info.contents = text.value().text();
    }
    return info;
  }
};

// A view over the string's own bytes, valid only while that string lives and is not modified.
std::span<const std::uint8_t> as_span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Three checks in order: the blob verifies against the digest and the signer's certificate, a
// fresh read of the written bytes finds exactly one signature more than before, and the signature
// carrying the expected byte range also has the expected subfilter and contents.
Result<Done, SignError> verify_signed_copy(const PreparedSignature& prepared, std::span<const std::uint8_t> blob,
                                           const Sha256& digest, std::span<const std::uint8_t> signer,
                                           std::size_t earlier_count) {
  if (auto verified = verify_detached_signature(blob, digest, signer); !verified) {
    return fail(sign_error(SignErrorKind::Unverified, verified.error()));
  }
  auto signatures = read_pdf_signatures(prepared.bytes);
  if (!signatures) return fail(signatures.error());
  if (signatures.value().size() != earlier_count + 1) {
    return fail(sign_error(SignErrorKind::Unverified, std::string(texts::kNewSignatureMissing)));
  }
  // Offset 0 up to the "<", then from just after the ">" to the end: bytes of size 100000 with
  // contents at 50000..82770 give {0, 50000, 82770, 17230}.
  const std::vector<std::int64_t> expected = {
      0, static_cast<std::int64_t>(prepared.contents_start), static_cast<std::int64_t>(prepared.contents_end),
      static_cast<std::int64_t>(prepared.bytes.size() - prepared.contents_end)};
  for (const SignatureInfo& info : signatures.value()) {
    // The first signature whose range equals the expected one decides the outcome; any other is
    // skipped.
    if (info.byte_range != expected) continue;
    const auto contents = as_span(info.contents);
    // The contents string still holds the placeholder's padding after the blob, so only the
    // blob-length prefix has to match.
    if (info.subfilter != "ETSI.CAdES.detached" || contents.size() < blob.size() ||
        !std::equal(blob.begin(), blob.end(), contents.begin())) {
      return fail(sign_error(SignErrorKind::Unverified, std::string(texts::kSignatureDictionaryChanged)));
    }
    return Done{};
  }
  return fail(sign_error(SignErrorKind::Unverified, std::string(texts::kByteRangeChanged)));
}

}  // namespace

// The negated comparisons also reject NaN differences; a frame from left 10 to right 13 is 3
// points wide and fails as too small.
Result<Done, SignError> check_frame(const Placement& frame) {
  const bool finite = std::isfinite(frame.left) && std::isfinite(frame.bottom) && std::isfinite(frame.right) &&
                      std::isfinite(frame.top);
  if (!finite) return fail(sign_error(SignErrorKind::FrameOutside, std::string(texts::kFrameNotFinite)));
  if (!(frame.right - frame.left >= 4) || !(frame.top - frame.bottom >= 4)) {
    return fail(sign_error(SignErrorKind::FrameOutside, std::string(texts::kFrameTooSmall)));
  }
  return Done{};
}

std::array<double, 4> shown_page_box(const pdf::Document& document, std::size_t index) {
  // Reads an inherited four-number box and orders its corners, so [500 700 100 50] becomes {100,
  // 50, 500, 700}.
  auto box = [&](std::string_view key) -> std::optional<std::array<double, 4>> {
    auto found = document.inherited_page_attribute(index, key);
    if (!found) return std::nullopt;
    auto value = document.resolve(found.value());
    if (!value || !value.value().is(Value::Kind::Array) || value.value().items().size() != 4) return std::nullopt;
    std::array<double, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
      auto item = document.resolve(value.value().items()[i]);
      if (!item || !item.value().is_number() || !std::isfinite(item.value().as_number())) return std::nullopt;
      numbers[i] = item.value().as_number();
    }
    return std::array<double, 4>{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
                                 std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
  };
  // Readers draw the crop box clipped to the media box; a page without a usable media box is
  // shown at the letter size, and a crop box outside the media box is ignored.
  const std::array<double, 4> media = box("MediaBox").value_or(std::array<double, 4>{0, 0, 612, 792});
  // The crop box is cut to the media box: media 0 0 612 792 and crop 50 50 700 700 show 50 50 612
  // 700.
  const auto crop = box("CropBox");
  if (!crop) return media;
  const std::array<double, 4> shown = {std::max(media[0], (*crop)[0]), std::max(media[1], (*crop)[1]),
                                       std::min(media[2], (*crop)[2]), std::min(media[3], (*crop)[3])};
  // An empty intersection falls back to the whole media box.
  if (!(shown[0] < shown[2]) || !(shown[1] < shown[3])) return media;
  return shown;
}

Result<Done, SignError> check_frame_on_page(const pdf::Document& document, const Placement& frame) {
  if (auto checked = check_frame(frame); !checked) return checked;
  if (frame.page >= document.page_count()) {
    // The message counts pages from 1; widening to 64 bits keeps the +1 from overflowing.
    return fail(sign_error(SignErrorKind::FrameOutside, texts::frame_page_missing_text(std::uint64_t{frame.page} + 1)));
  }
  const auto shown = shown_page_box(document, frame.page);
  // A frame the page cannot show would sign an invisible stamp, or write numbers no reader keeps.
  const bool meets = std::max<double>(frame.left, shown[0]) < std::min<double>(frame.right, shown[2]) &&
                     std::max<double>(frame.bottom, shown[1]) < std::min<double>(frame.top, shown[3]);
  if (!meets) {
    return fail(sign_error(SignErrorKind::FrameOutside, texts::frame_off_page_text(std::uint64_t{frame.page} + 1)));
  }
  return Done{};
}

Result<std::vector<SignatureInfo>, SignError> read_pdf_signatures(std::span<const std::uint8_t> bytes) {
  auto loaded = pdf::Document::load(bytes, pdf::LoadScope::StructureOnly);
  if (!loaded) {
    // An encrypted document is reported as Protected rather than as unreadable.
    if (loaded.error().kind == pdf::PdfErrorKind::Encrypted) return fail(sign_error(SignErrorKind::Protected));
    return fail(sign_error(SignErrorKind::Unreadable, pdf::error_text(loaded.error())));
  }
  const pdf::Document& document = loaded.value();
  // Even without a user password: new objects would have to be encrypted too.
  if (document.is_protected()) return fail(sign_error(SignErrorKind::Protected));
  FieldWalk walk{document, {}, {}};
  const Value* root = document.trailer().find("Root");
  // A missing link anywhere in Root, AcroForm, Fields means no signatures and gives an empty list,
  // not an error.
  if (!root) return walk.found;
  auto catalog = document.resolve(*root);
  if (!catalog) return walk.found;
  const Value* form_entry = catalog.value().find("AcroForm");
  if (!form_entry) return walk.found;
  auto form = document.resolve(*form_entry);
  if (!form) return walk.found;
  const Value* fields_entry = form.value().find("Fields");
  if (!fields_entry) return walk.found;
  auto fields = document.resolve(*fields_entry);
  if (!fields || !fields.value().is(Value::Kind::Array)) return walk.found;
  // Each top-level field starts at depth 0 with no inherited signature type.
  for (const Value& field : fields.value().items()) walk.field(field, false, 0);
  return walk.found;
}

Result<Done, SignError> write_signature_contents(PreparedSignature& prepared, std::span<const std::uint8_t> blob) {
  // Same as blob.size() > kContentsBytes: 16384 bytes fill the 32768 hex digits between "<" and
  // ">", and one byte more is refused.
  if (blob.size() * 2 > 2 * kContentsBytes) {
    return fail(sign_error(SignErrorKind::Refused, texts::signature_too_long_text(blob.size())));
  }
  // Writing starts just after "<"; the digits beyond the blob keep their zeros.
  std::size_t at = prepared.contents_start + 1;
  for (std::uint8_t byte : blob) {
    // High nibble first, so the byte 0x3A is written as "3A".
    prepared.bytes[at++] = static_cast<std::uint8_t>(kUpperHexDigits[byte >> 4]);
    prepared.bytes[at++] = static_cast<std::uint8_t>(kUpperHexDigits[byte & 0x0F]);
  }
  return Done{};
}

// The frame is checked before taking the lock so a bad frame never waits; the lock is then held
// across read, prepare, sign and verify until return.
Result<SignedCopy, SignError> run_signing_job(const SigningJob& job) {
  if (auto frame = check_frame(job.frame); !frame) return fail(frame.error());
  std::unique_lock lock(signing_lock(), kSigningWait);
  // After kSigningWait without the lock the job stops as Refused with the busy text.
  if (!lock.owns_lock()) return fail(sign_error(SignErrorKind::Refused, std::string(texts::kSigningBusy)));

  auto earlier = read_pdf_signatures(job.bytes);
  if (!earlier) return fail(earlier.error());
  const std::string signer = job.certificate.display_name();
  const std::array<std::string, 3> lines = {job.stamp_heading, signer, job.stamp_date};

  std::optional<fonts::FontCatalog> catalog;
  StampFonts stamp_fonts{nullptr, job.shaping_locale};
  // The font catalog is opened only when some line has characters outside WinAnsi; with no
  // open_fonts hook, or when it returns nothing, the stamp keeps a null catalog.
  const bool plain = is_win_ansi_encodable(lines[0]) && is_win_ansi_encodable(lines[1]) && is_win_ansi_encodable(lines[2]);
  if (!plain && job.open_fonts) {
    catalog = job.open_fonts();
    // The pointer targets the local optional, which stays alive until after
    // prepare_signature_revision returns.
    if (catalog) stamp_fonts.catalog = &*catalog;
  }
  auto prepared = prepare_signature_revision(job.bytes, job.frame, lines, job.time, signer, stamp_fonts);
  if (!prepared) return fail(prepared.error());
  // The spans point into prepared's bytes and leave out the contents string, so writing the hex
  // later does not change this digest.
  const auto ranges = signed_byte_ranges(prepared.value());

  const std::vector<DerBytes> chain = certificate_chain(job.certificate);
  const DerBytes own = job.certificate.der();
  const std::span<const std::uint8_t> own_span(own);
  // sha256 takes a list of spans; here a single span over the certificate's DER.
  auto certificate_hash = sha256(std::span(&own_span, 1));
  if (!certificate_hash) return fail(certificate_hash.error());
  auto id = read_issuer_and_serial(own);
  if (!id) return fail(id.error());
  auto digest = sha256(ranges);
  if (!digest) return fail(digest.error());
  // The key signs these attributes, which bind the document digest and the certificate's hash with
  // its issuer and serial, not the digest alone.
  const DerBytes attributes =
      signed_attributes(digest.value(), signing_certificate_v2(certificate_hash.value(), id.value()));
  auto signature = sign_with_private_key(job.certificate, attributes, job.passwords);
  if (!signature) return fail(signature.error());
  const DerBytes blob =
      signed_data(chain, id.value(), attributes, signature.value().algorithm, signature.value().value);

  if (auto written = write_signature_contents(prepared.value(), blob); !written) return fail(written.error());
  if (auto verified = verify_signed_copy(prepared.value(), blob, digest.value(), own, earlier.value().size());
      !verified) {
    return fail(verified.error());
  }
  // Moving the bytes out is the last use of prepared.
  return SignedCopy{std::move(prepared.value().bytes), signer};
}

}  // namespace tarvix::signing
