/*
 * Turns a SignError into the text the user reads. display_text picks the wording of the detail for
 * each kind, catalogue_message maps the kind to a localized heading, and sign_error_message joins
 * the two.
 */
#include "signing/sign_error.h"
#include "base/internal_texts.h"

namespace tarvix::signing {

std::string display_text(const SignError& error) {
  switch (error.kind) {
    case SignErrorKind::NoCertificate: return std::string(texts::kNoSigningCertificate);
    case SignErrorKind::Protected: return std::string(texts::kProtectedDocument);
    case SignErrorKind::Unreadable: return texts::unreadable_for_signing_text(error.detail);
    case SignErrorKind::FrameOutside:
      // A FrameOutside error with no detail gets the fixed wording. When a detail is present, it
      // is put into the frame-outside text instead.
      return error.detail.empty() ? std::string(texts::kFrameOutside) : texts::frame_outside_text(error.detail);
    case SignErrorKind::Refused: return texts::refused_by_nss_text(error.detail);
    case SignErrorKind::EngineMissing: return texts::nss_missing_text(error.detail);
    case SignErrorKind::Unverified: return texts::copy_unverified_text(error.detail);
  }
  return error.detail;
}

i18n::Message catalogue_message(SignErrorKind kind) {
  using i18n::Message;
  switch (kind) {
    case SignErrorKind::NoCertificate: return Message::SignNoCertificate;
    case SignErrorKind::Protected: return Message::SignProtected;
    case SignErrorKind::EngineMissing: return Message::SignEngineMissing;
    case SignErrorKind::Unverified: return Message::SignUnverified;
    // These three kinds share the generic failure heading, so only their display text tells them
    // apart.
    case SignErrorKind::Unreadable:
    case SignErrorKind::FrameOutside:
    case SignErrorKind::Refused: return Message::SignFailed;
  }
  return Message::SignFailed;
}

std::string sign_error_message(const i18n::Locale& locale, const SignError& error) {
  const std::string heading = locale.text(catalogue_message(error.kind));
  // For these two kinds the heading already says everything, so no blank line or display text
  // follows it.
  if (error.kind == SignErrorKind::NoCertificate || error.kind == SignErrorKind::Protected) return heading;
  return heading + "\n\n" + display_text(error);
}

}  // namespace tarvix::signing
