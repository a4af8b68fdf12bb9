/*
 * Lists the store's certificates, keeps those allowed to sign, shows them in the picker and maps
 * the chosen row back to its certificate. A row and its certificate are added together, so a row
 * index is also an index into the usable list.
 */
#include "signing/certificate_choice.h"

#include "base/internal_texts.h"

namespace tarvix::signing {

Result<std::optional<StoreCertificate>, SignError> choose_signing_certificate(platform::CertificatePicker& picker,
                                                                             const std::string& parent_window,
                                                                             const std::string& title,
                                                                             const std::string& prompt,
                                                                             const platform::CertificateColumns& columns,
                                                                             TokenPasswords* passwords) {
  auto all = list_store_certificates(passwords);
  if (!all) return fail(all.error());
  std::vector<StoreCertificate> usable;
  platform::CertificateChoice choice{parent_window, title, prompt, {}, columns};
  for (const StoreCertificate& certificate : all.value()) {
    if (!can_sign_documents(certificate.facts(passwords))) continue;
    usable.push_back(certificate);
    choice.rows.push_back({certificate.display_name(), certificate.issuer_name(), certificate.valid_until()});
  }
  // With no usable certificate, a refused token password wins over a cancel, and both win over
  // NoCertificate. The first entry of the refused set names the token in the error text.
  if (usable.empty() && passwords) {
    // Not "no certificate installed" when the user kept a token's certificates out.
    if (!passwords->refused().empty()) {
      return fail(sign_error(SignErrorKind::Refused, texts::password_refused_text(*passwords->refused().begin())));
    }
    if (passwords->cancelled()) return std::optional<StoreCertificate>{};
  }
  if (usable.empty()) return fail(sign_error(SignErrorKind::NoCertificate));
  const auto chosen = picker.choose_certificate(choice);
  // A cancelled picker and an index past the list both give the empty result, not an error.
  if (!chosen || *chosen >= usable.size()) return std::optional<StoreCertificate>{};
  return std::optional<StoreCertificate>{usable[*chosen]};
}

}  // namespace tarvix::signing
