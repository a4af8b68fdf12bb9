// Choosing the signing certificate: the usable certificates of the user's database, offered in our
// own picker. No usable certificate means no picker, and a clear text instead.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/certificate_picker.h"
#include "signing/nss_store.h"
#include "signing/sign_error.h"

namespace tarvix::signing {

// The certificate, nullopt when the user cancelled (the picker, or the password of the only
// tokens with keys), or NoCertificate / Refused (among others: a token's password answered wrong
// three times, when no other certificate is left). Blocks on the picker and the password dialog;
// `passwords` asks for the tokens' passwords (none: a protected token's keys count as absent).
Result<std::optional<StoreCertificate>, SignError> choose_signing_certificate(platform::CertificatePicker& picker,
                                                                             const std::string& parent_window,
                                                                             const std::string& title,
                                                                             const std::string& prompt,
                                                                             const platform::CertificateColumns& columns = {},
                                                                             TokenPasswords* passwords = nullptr);

}  // namespace tarvix::signing
