// Scriptable file choosers for tests. Like the desktop's, a chooser is shown from the main loop
// (the fake shell's posted work, which the test runs) and answers there; nothing waits for it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/shell.h"

namespace tarvix::fake {

class FakeDialogs : public platform::Dialogs {
 public:
  explicit FakeDialogs(platform::Shell& shell) : shell_(shell) {}

  // Any thread: records the request and posts the chooser to the main loop. Shown there, it runs
  // `while_open`, then answers `save_answer`, or, with `keep_open`, stays open for answer_save.
  void choose_save_path(const platform::SaveRequest& request, platform::SaveAnswer answered) override;
  // Any thread: posts the chooser to the main loop, where it answers `open_answer`.
  void choose_open_path(const platform::OpenRequest& request, platform::OpenAnswer answered) override;

  // Main thread: answers the save chooser shown first of those still open; false when none is.
  bool answer_save(std::optional<std::string> path);
  // The save choosers shown and not answered yet.
  std::size_t open_save_choosers() const;
  std::vector<platform::SaveRequest> save_requests() const;

  std::optional<std::string> save_answer;  // nullopt: the user cancels
  std::optional<std::string> open_answer;
  bool keep_open = false;
  std::function<void()> while_open;  // what happens meanwhile, on the main thread

 private:
  platform::Shell& shell_;
  mutable std::mutex mutex_;
  std::vector<platform::SaveRequest> save_requests_;
  std::deque<platform::SaveAnswer> open_;
};

}  // namespace tarvix::fake
