// The certificate picker of the desktop: the user chooses which of the offered certificates
// signs. It blocks its caller until the user answers, so it is called from worker threads only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::platform {

struct CertificateRow {
  std::string name;         // the subject's display name
  std::string issuer;       // the issuer's display name
  std::string valid_until;  // "YYYY-MM-DD"
};

struct CertificateChoice {
  std::string parent_window;  // label of the window the picker belongs to; empty: none
  std::string title;
  std::string prompt;
  std::vector<CertificateRow> rows;
};

class CertificatePicker {
 public:
  virtual ~CertificatePicker() = default;
  // The index of the chosen row, or nullopt when the user cancelled.
  virtual std::optional<std::size_t> choose_certificate(const CertificateChoice& choice) = 0;
};

}  // namespace tarvix::platform
