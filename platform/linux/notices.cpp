#include "platform/linux/notices.h"

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <utility>

#include "base/utf8.h"
#include "platform/linux/gtk_window.h"

namespace tarvix::linux_platform {

// The pages' boxes wait their turn: a question arriving while an alert is open would otherwise
// open over it and hide its text. Touched on the main loop only.
struct NoticeQueue {
  struct Waiting {
    platform::NoticeKind kind;
    std::string title;
    std::string text;
    std::optional<NoticeQuestion> question;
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
  std::function<void(bool)> answered;  // a question's; empty for a notice
  bool confirmed = false;
};

void add_button(GtkDialog* dialog, const std::string& label, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_add_button(dialog, "", response);
  gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
  gtk_button_set_label(GTK_BUTTON(button), notice_text(label).c_str());
}

void open_next(const std::shared_ptr<NoticeQueue>& queue, platform::Shell* shell) {
  if (queue->open || queue->waiting.empty()) return;
  NoticeQueue::Waiting next = std::move(queue->waiting.front());
  queue->waiting.pop_front();
  queue->open = true;
  GtkWindow* parent = shell ? gtk_window_of(*shell, "main") : nullptr;
  const bool question = next.question.has_value();
  // The text is an argument of "%s", never the format itself, and the box shows it without markup.
  // It stays over the main window, and goes when the window goes. A notice is not modal (the
  // program goes on); a question is, and looks like the program's own questions: a warning unless
  // Enter confirms.
  const GtkMessageType type = !question                     ? message_type(next.kind)
                              : next.question->ok_by_default ? GTK_MESSAGE_QUESTION
                                                             : GTK_MESSAGE_WARNING;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             question ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", next.text.c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), next.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), question ? TRUE : FALSE);
  auto* shown = new OpenNotice{queue, shell, {}, false};
  if (question) {
    add_button(GTK_DIALOG(dialog), next.question->cancel_label, GTK_RESPONSE_CANCEL);
    add_button(GTK_DIALOG(dialog), next.question->ok_label, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    next.question->ok_by_default ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    shown->answered = std::move(next.question->answered);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     static_cast<OpenNotice*>(data)->confirmed = response == GTK_RESPONSE_OK;
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   shown);
  // However the box goes (its button, Escape, its window closed with the main window), a question
  // is answered and the next box opens.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          auto* shown = static_cast<OpenNotice*>(data);
                          if (auto answered = std::exchange(shown->answered, nullptr)) answered(shown->confirmed);
                          shown->queue->open = false;
                          open_next(shown->queue, shown->shell);
                        }),
                        shown, +[](gpointer data, GClosure*) { delete static_cast<OpenNotice*>(data); },
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

// A notice of the program's own: owned by no window and not modal, so it neither holds nor is held
// by the main window; each opens at once, beside any already open, and goes with its button.
void open_notice(platform::NoticeKind kind, const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, message_type(kind), GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   nullptr);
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

std::shared_ptr<NoticeQueue> make_notice_queue() { return std::make_shared<NoticeQueue>(); }

void queue_notice(const std::shared_ptr<NoticeQueue>& queue, platform::Shell* shell, platform::NoticeKind kind,
                  std::string title, std::string text, std::optional<NoticeQuestion> question) {
  queue->waiting.push_back({kind, notice_text(title), notice_text(text), std::move(question)});
  open_next(queue, shell);
}

GtkNotices::GtkNotices(PostToMainLoop post) : post_(std::move(post)) {}

void GtkNotices::show(platform::NoticeKind kind, std::string title, std::string text) {
  post_([kind, title = notice_text(title), text = notice_text(text)] { open_notice(kind, title, text); });
}

}  // namespace tarvix::linux_platform
