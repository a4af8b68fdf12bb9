// The signing job: the revision with its stamp, the CMS signature over the two signed ranges,
// and the proof of the copy (the signature verifies, a fresh read finds it where it was written)
// before any byte leaves the job. One signing at a time in the process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "base/result.h"
#include "pdf/document.h"
#include "signing/nss_store.h"
#include "signing/placement.h"
#include "signing/sign_error.h"
#include "signing/signature_revision.h"

namespace tarvix::signing {

struct SigningJob {
  std::vector<std::uint8_t> bytes;
  std::string stamp_heading;  // first stamp line
  std::string stamp_date;     // third stamp line
  StoreCertificate certificate;
  SigningTime time;
  Placement frame;
  // Opened only when a stamp line has characters the standard fonts cannot show.
  std::function<std::optional<fonts::FontCatalog>()> open_fonts;
  std::string shaping_locale;
  // Asks for the key's token password should NSS need it again; none: a locked key is refused.
  TokenPasswords* passwords = nullptr;
};

struct SignedCopy {
  std::vector<std::uint8_t> bytes;
  std::string signer;
};

// One signature of a document as a fresh read finds it.
struct SignatureInfo {
  std::vector<std::int64_t> byte_range;  // 64-bit: offsets past 2 GiB must read back whole
  std::string subfilter;
  std::string contents;
};

// Finite and at least 4 points wide and high; FrameOutside otherwise, with the reason.
Result<Done, SignError> check_frame(const Placement& frame);

// The box a reader shows of a page (0-based): the crop box inside the media box, both inherited.
std::array<double, 4> shown_page_box(const pdf::Document& document, std::size_t index);

// check_frame, then: the page exists and the frame meets its shown box.
Result<Done, SignError> check_frame_on_page(const pdf::Document& document, const Placement& frame);

// The signature fields' values in form order; Protected for an encrypted document.
Result<std::vector<SignatureInfo>, SignError> read_pdf_signatures(std::span<const std::uint8_t> bytes);

// The blob as upper-case hex over the placeholder's zeros; Refused when it does not fit.
Result<Done, SignError> write_signature_contents(PreparedSignature& prepared, std::span<const std::uint8_t> blob);

Result<SignedCopy, SignError> run_signing_job(const SigningJob& job);

}  // namespace tarvix::signing
