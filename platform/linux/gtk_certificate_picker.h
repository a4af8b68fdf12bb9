// Our GTK signing dialogs: a modal list of the offered certificates (name, issuer, end of
// validity), and a modal password entry, on the main thread, while the asking worker waits.
#pragma once

#include "platform/certificate_picker.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

class GtkCertificatePicker : public platform::CertificatePicker {
 public:
  explicit GtkCertificatePicker(platform::Shell& shell) : shell_(shell) {}
  std::optional<std::size_t> choose_certificate(const platform::CertificateChoice& choice) override;
  std::optional<std::string> ask_password(const platform::PasswordRequest& request) override;

 private:
  platform::Shell& shell_;
};

}  // namespace tarvix::linux_platform
