/*
 * Question service test double: every confirm is recorded under one mutex and answered from the
 * scripted queue, front first. Once the queue is empty, it answers with otherwise.
 */
#include "platform/fake/fake_question_dialogs.h"

namespace tarvix::fake {

bool FakeQuestionDialogs::confirm(const platform::Question& question) {
  std::lock_guard lock(mutex_);
  asked_.push_back(question);
  if (answers_.empty()) return otherwise;
  const bool answer = answers_.front();
  answers_.pop_front();
  return answer;
}

// Replaces any answers still queued rather than appending to them.
void FakeQuestionDialogs::script(std::deque<bool> answers) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
}

std::vector<platform::Question> FakeQuestionDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace tarvix::fake
