// The two-button question on GTK: a modal message dialog built and run on the main thread while
// the asking worker waits for the answer.
#pragma once

#include "platform/question.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

class GtkQuestionDialog : public platform::QuestionDialog {
 public:
  explicit GtkQuestionDialog(platform::Shell& shell) : shell_(shell) {}
  // When the main loop has ended nobody can answer: that counts as declining.
  bool ask(const platform::Question& question) override;

 private:
  platform::Shell& shell_;
};

}  // namespace tarvix::linux_platform
