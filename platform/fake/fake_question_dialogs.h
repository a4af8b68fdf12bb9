// A scriptable question service for tests: records every question and answers from a script.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/question_dialogs.h"

namespace tarvix::fake {

class FakeQuestionDialogs : public platform::QuestionDialogs {
 public:
  // Answers with the next scripted answer, then with `otherwise`.
  bool confirm(const platform::Question& question) override;

  void script(std::deque<bool> answers);
  std::vector<platform::Question> asked() const;

  bool otherwise = false;  // the answer once the script is used up (as if closed, by default)

 private:
  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  std::vector<platform::Question> asked_;
};

}  // namespace tarvix::fake
