// The one error of the signing pipeline, from the certificate choice to the re-read of the copy,
// with its display text and the catalogue message the command shows for it.
#pragma once

#include <string>
#include <string_view>

#include "i18n/locale.h"

namespace tarvix::signing {

enum class SignErrorKind { NoCertificate, Protected, Unreadable, FrameOutside, Refused, EngineMissing, Unverified };

struct SignError {
  SignErrorKind kind = SignErrorKind::Refused;
  std::string detail;  // the carried text of Unreadable, Refused, EngineMissing and Unverified; why a
                       // frame is refused
};

inline SignError sign_error(SignErrorKind kind, std::string detail = {}) { return {kind, std::move(detail)}; }

// "document illisible (…)", "cadre de signature hors du document", …
std::string display_text(const SignError& error);

i18n::Message catalogue_message(SignErrorKind kind);

// The text the user sees: the catalogue message alone, or with the display text after a blank line.
std::string sign_error_message(const i18n::Locale& locale, const SignError& error);

}  // namespace tarvix::signing
