#include "signing/sign_error.h"

namespace tarvix::signing {

std::string display_text(const SignError& error) {
  switch (error.kind) {
    case SignErrorKind::NoCertificate: return "aucun certificat de signature dans la base NSS";
    case SignErrorKind::Protected: return "document protégé";
    case SignErrorKind::Unreadable: return "document illisible (" + error.detail + ")";
    case SignErrorKind::FrameOutside: return "cadre de signature hors du document";
    case SignErrorKind::Refused: return "signature refusée par NSS (" + error.detail + ")";
    case SignErrorKind::EngineMissing: return "NSS introuvable : " + error.detail;
    case SignErrorKind::Unverified: return "vérification de la copie : " + error.detail;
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
    case SignErrorKind::Unreadable:
    case SignErrorKind::FrameOutside:
    case SignErrorKind::Refused: return Message::SignFailed;
  }
  return Message::SignFailed;
}

std::string sign_error_message(const i18n::Locale& locale, const SignError& error) {
  const std::string heading = locale.text(catalogue_message(error.kind));
  if (error.kind == SignErrorKind::NoCertificate || error.kind == SignErrorKind::Protected) return heading;
  return heading + "\n\n" + display_text(error);
}

}  // namespace tarvix::signing
