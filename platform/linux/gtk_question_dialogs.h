// GTK message dialogs for the QuestionDialogs service: a worker asks, the dialog runs modally on
// the main thread, and the worker waits for the button the user chose.
#pragma once

#include "platform/question_dialogs.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

class GtkQuestionDialogs : public platform::QuestionDialogs {
 public:
  explicit GtkQuestionDialogs(platform::Shell& shell) : shell_(shell) {}
  bool confirm(const platform::Question& question) override;

 private:
  platform::Shell& shell_;
};

}  // namespace tarvix::linux_platform
