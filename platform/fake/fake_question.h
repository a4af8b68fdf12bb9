// A question dialog for tests: records every question and gives the answer the test chose.
#pragma once

#include <mutex>
#include <vector>

#include "platform/question.h"

namespace tarvix::fake {

class FakeQuestionDialog : public platform::QuestionDialog {
 public:
  bool ask(const platform::Question& question) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(question);
    return accept;
  }

  std::vector<platform::Question> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  bool accept = false;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Question> asked_;
};

}  // namespace tarvix::fake
