// Asking the user to confirm a step that loses work: a blocking question with two buttons.
// Called from worker threads only; the answer waits for the user, never the main thread.
#pragma once

#include <string>

namespace tarvix::platform {

struct Question {
  std::string title;
  std::string message;       // plain text, never interpreted as markup
  std::string ok_label;      // the button that confirms
  std::string cancel_label;  // the button that keeps the work
  // Enter keeps the work unless the user has just asked for the step (a restart, say).
  bool ok_by_default = false;
  std::string parent_window;  // label of the window the dialog belongs to; empty: none
};

class QuestionDialogs {
 public:
  virtual ~QuestionDialogs() = default;
  // A warning kept over its parent window, if any. True only when the user chose the confirming button; Cancel,
  // closing the dialog, or a main loop that has ended give false.
  virtual bool confirm(const Question& question) = 0;
};

}  // namespace tarvix::platform
