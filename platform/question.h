// A question the user answers with one of two buttons, asked from a worker thread that waits for
// the answer while the dialog runs on the main thread.
#pragma once

#include <string>

namespace tarvix::platform {

struct Question {
  std::string parent_window;  // label of the window the dialog belongs to; empty: none
  std::string title;
  std::string text;  // plain text, never markup
  std::string accept;
  std::string decline;
};

class QuestionDialog {
 public:
  virtual ~QuestionDialog() = default;
  // True only when the user chose `accept`; declining or closing the dialog gives false.
  virtual bool ask(const Question& question) = 0;
};

}  // namespace tarvix::platform
