#include "platform/linux/notices.h"

#include <gtk/gtk.h>

#include "base/utf8.h"
#include "platform/linux/gtk_window.h"

namespace tarvix::linux_platform {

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

void open_notice(GtkWindow* parent, platform::NoticeKind kind, const std::string& title, const std::string& text) {
  // The text is an argument of "%s", never the format itself, and the box shows it without markup.
  // It stays over the main window (not modal: the program goes on), and goes when the window goes.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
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

void GtkNotices::show(platform::NoticeKind kind, std::string title, std::string text) {
  post_([shell = shell_, kind, title = notice_text(title), text = notice_text(text)] {
    open_notice(shell ? gtk_window_of(*shell, "main") : nullptr, kind, title, text);
  });
}

}  // namespace tarvix::linux_platform
