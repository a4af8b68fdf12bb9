#include "platform/linux/notices.h"

#include <gtk/gtk.h>

#include <deque>
#include <memory>

#include "base/utf8.h"
#include "platform/linux/gtk_window.h"

namespace tarvix::linux_platform {

// Notices wait their turn: one more arriving while one is open (a warning and then the copy's
// notice, say) would open over it and hide the first's text. Touched on the main loop only.
struct NoticeQueue {
  struct Waiting {
    platform::NoticeKind kind;
    std::string title;
    std::string text;
  };
  std::deque<Waiting> waiting;
  bool open = false;
};

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

GtkMessageType message_type(platform::NoticeKind kind) {
  switch (kind) {
    case platform::NoticeKind::Information: return GTK_MESSAGE_INFO;
    case platform::NoticeKind::Warning: return GTK_MESSAGE_WARNING;
    case platform::NoticeKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_OTHER;
}

struct OpenNotice {
  std::shared_ptr<NoticeQueue> queue;
  platform::Shell* shell;
};

void open_next(const std::shared_ptr<NoticeQueue>& queue, platform::Shell* shell) {
  if (queue->open || queue->waiting.empty()) return;
  NoticeQueue::Waiting next = std::move(queue->waiting.front());
  queue->waiting.pop_front();
  queue->open = true;
  GtkWindow* parent = shell ? gtk_window_of(*shell, "main") : nullptr;
  // The text is an argument of "%s", never the format itself, and the box shows it without markup.
  // It stays over the main window (not modal: the program goes on), and goes when the window goes.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(next.kind),
                                             GTK_BUTTONS_OK, "%s", next.text.c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), next.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   nullptr);
  // However the box goes (its button, Escape, its window closed with the main window), the next
  // one opens.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          auto* shown = static_cast<OpenNotice*>(data);
                          shown->queue->open = false;
                          open_next(shown->queue, shown->shell);
                        }),
                        new OpenNotice{queue, shell},
                        +[](gpointer data, GClosure*) { delete static_cast<OpenNotice*>(data); },
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace

std::string notice_text(std::string_view text) {
  std::string clean;
  // Sanitising stops just past the limit: a huge text costs no more than a long one.
  while (!text.empty() && clean.size() <= kMaxNoticeText) {
    // NUL would end the text in GTK: it is shown as U+FFFD like any broken sequence.
    const DecodedCharacter decoded = decode_utf8_at(text, 0);
    if (decoded.valid && decoded.code != 0) {
      clean.append(text.substr(0, decoded.length));
    } else {
      append_utf8(clean, kReplacementCharacter);
    }
    text.remove_prefix(decoded.length);
  }
  if (clean.size() <= kMaxNoticeText && text.empty()) return clean;
  std::size_t cut = kMaxNoticeText - kEllipsis.size();
  while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
  clean.resize(cut);
  clean.append(kEllipsis);
  return clean;
}

GtkNotices::GtkNotices(PostToMainLoop post, platform::Shell* shell)
    : post_(std::move(post)), shell_(shell), queue_(std::make_shared<NoticeQueue>()) {}

void GtkNotices::show(platform::NoticeKind kind, std::string title, std::string text) {
  post_([queue = queue_, shell = shell_, kind, title = notice_text(title), text = notice_text(text)] {
    queue->waiting.push_back({kind, title, text});
    open_next(queue, shell);
  });
}

}  // namespace tarvix::linux_platform
