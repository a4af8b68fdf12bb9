/*
 * Test doubles for the file choosers that defer every answer through the shell's main loop. Save
 * requests are recorded under a mutex. When `keep_open` is set, each posted save chooser parks its
 * callback in a first-in first-out queue, and a later answer_save takes the callback out and calls
 * it. Open choosers only answer `open_answer`, and their requests are not recorded.
 */
#include "platform/fake/fake_dialogs.h"

#include <utility>

namespace tarvix::fake {

void FakeDialogs::choose_save_path(const platform::SaveRequest& request, platform::SaveAnswer answered) {
  {
    std::lock_guard lock(mutex_);
    save_requests_.push_back(request);
  }
  // The callback moves into the posted task, which is mutable so the callback can be moved again
  // into `open_`. Because `this` is captured, the fake must outlive the running of the shell's
  // posted work.
  shell_.post_to_main_loop([this, answered = std::move(answered)]() mutable {
    if (while_open) while_open();
    if (keep_open) {
      std::lock_guard lock(mutex_);
      open_.push_back(std::move(answered));
      return;
    }
    // Answers with `save_answer` as it stands when the task runs on the main loop, not as it stood
    // when the chooser was asked for.
    answered(save_answer);
  });
}

void FakeDialogs::choose_open_path(const platform::OpenRequest&, platform::OpenAnswer answered) {
  shell_.post_to_main_loop([this, answered = std::move(answered)] { answered(open_answer); });
}

bool FakeDialogs::answer_save(std::optional<std::string> path) {
  platform::SaveAnswer answered;
  {
    std::lock_guard lock(mutex_);
    if (open_.empty()) return false;
    // The callback is taken out under the lock and called only after the lock is released, so the
    // callback can call back into this fake (another choose_save_path, open_save_choosers) without
    // deadlocking on `mutex_`.
    answered = std::move(open_.front());
    open_.pop_front();
  }
  answered(std::move(path));
  return true;
}

std::size_t FakeDialogs::open_save_choosers() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::vector<platform::SaveRequest> FakeDialogs::save_requests() const {
  std::lock_guard lock(mutex_);
  return save_requests_;
}

}  // namespace tarvix::fake
