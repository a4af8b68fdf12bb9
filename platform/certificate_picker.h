// The signing dialogs of the desktop: the user chooses which of the offered certificates signs,
// and gives the password of a token (a protected database, a card) that holds signing keys.
// Both block their caller until the user answers, so they are called from worker threads only.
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

// The titles of the picker's columns, in the interface language.
struct CertificateColumns {
  std::string name;
  std::string issuer;
  std::string valid_until;
};

struct CertificateChoice {
  std::string parent_window;  // label of the window the picker belongs to; empty: none
  std::string title;
  std::string prompt;
  std::vector<CertificateRow> rows;
  CertificateColumns columns;
};

struct PasswordRequest {
  std::string parent_window;  // label of the window the dialog belongs to; empty: none
  std::string title;
  std::string prompt;  // plain text, never interpreted as markup; says when an answer was wrong
};

class CertificatePicker {
 public:
  virtual ~CertificatePicker() = default;
  // The index of the chosen row, or nullopt when the user cancelled.
  virtual std::optional<std::size_t> choose_certificate(const CertificateChoice& choice) = 0;
  // The password typed, or nullopt when the user cancelled. The dialog keeps no copy; the caller
  // wipes the answer once it has been used.
  virtual std::optional<std::string> ask_password(const PasswordRequest& request) = 0;
};

}  // namespace tarvix::platform
