// Notices on Linux: a GTK message box with one OK button, kept over the main window when there is
// one, built on the main thread and left open while the caller and the main loop go on; one at a
// time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

// Runs a closure on the main loop; false when the loop has ended (the closure is dropped).
using PostToMainLoop = std::function<bool(std::function<void()>)>;

inline constexpr std::size_t kMaxNoticeText = 16 * 1024;

// The text as the message box receives it: valid UTF-8 (a bad byte or a NUL, which would end the
// text early, becomes U+FFFD) and at most kMaxNoticeText bytes, cut at a character with "…".
std::string notice_text(std::string_view text);

// The notices waiting for the open one to be closed.
struct NoticeQueue;

class GtkNotices : public platform::Notices {
 public:
  // `shell`: where the main window is looked up when a notice opens; none: notices stand alone.
  explicit GtkNotices(PostToMainLoop post, platform::Shell* shell = nullptr);
  // When the main loop has ended the notice is dropped silently. A notice arriving while another
  // is open waits until that one is closed.
  void show(platform::NoticeKind kind, std::string title, std::string text) override;

 private:
  PostToMainLoop post_;
  platform::Shell* shell_;
  std::shared_ptr<NoticeQueue> queue_;
};

}  // namespace tarvix::linux_platform
