// A certificate picker for tests: records every choice it was shown and answers as scripted.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/certificate_picker.h"

namespace tarvix::fake {

class FakeCertificatePicker : public platform::CertificatePicker {
 public:
  std::optional<std::size_t> choose_certificate(const platform::CertificateChoice& choice) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(choice);
    return answer;
  }
  std::vector<platform::CertificateChoice> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Answers with the next scripted password; cancels once the script is used up.
  std::optional<std::string> ask_password(const platform::PasswordRequest& request) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(request);
    if (passwords.empty()) return std::nullopt;
    auto answer = passwords.front();
    passwords.pop_front();
    return answer;
  }
  std::vector<platform::PasswordRequest> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  // The row the "user" picks; nullopt cancels.
  std::optional<std::size_t> answer = 0;
  // The passwords the "user" types, in order; nullopt cancels.
  std::deque<std::optional<std::string>> passwords;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::CertificateChoice> shown_;
  std::vector<platform::PasswordRequest> asked_;
};

}  // namespace tarvix::fake
