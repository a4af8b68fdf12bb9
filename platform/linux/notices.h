// Notices on Linux: a GTK message box with one OK button and no owner window, built on the main
// thread and left open while the caller and the main loop go on; any number may be open at once.
// The alerts and questions of the program's own pages are boxes kept over the main window, one at
// a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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

// The pages' boxes waiting for the open one to be closed.
struct NoticeQueue;

std::shared_ptr<NoticeQueue> make_notice_queue();

// What turns a notice into a question: its two buttons (labels as GTK takes them, mnemonics
// allowed) and who hears the answer.
struct NoticeQuestion {
  std::string ok_label;
  std::string cancel_label;
  // Enter keeps things as they are unless the question is about a step the user has just asked for.
  bool ok_by_default = false;
  // Runs once on the main loop when the box goes: true only for the confirming button, false for
  // Cancel, Escape or the box closed with its window. Never runs for a question that was still
  // waiting when the queue ended.
  std::function<void(bool)> answered;
};

// Main thread only: the box opens now when none is open, otherwise once those before it are
// closed. `shell`: where the main window is looked up when it opens. A question is modal over
// that window (the page that asks waits for it); a notice is not.
void queue_notice(const std::shared_ptr<NoticeQueue>& queue, platform::Shell* shell, platform::NoticeKind kind,
                  std::string title, std::string text, std::optional<NoticeQuestion> question = std::nullopt);

class GtkNotices : public platform::Notices {
 public:
  explicit GtkNotices(PostToMainLoop post);
  // When the main loop has ended the notice is dropped silently.
  void show(platform::NoticeKind kind, std::string title, std::string text) override;

 private:
  PostToMainLoop post_;
};

}  // namespace tarvix::linux_platform
