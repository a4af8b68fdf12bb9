// A certificate picker for tests: records every choice it was shown and answers as scripted.
#pragma once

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

  // The row the "user" picks; nullopt cancels.
  std::optional<std::size_t> answer = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::CertificateChoice> shown_;
};

}  // namespace tarvix::fake
