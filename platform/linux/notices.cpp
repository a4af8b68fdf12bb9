#include "platform/linux/notices.h"

#include <gtk/gtk.h>

namespace tarvix::linux_platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is not one.
std::size_t valid_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x01 && lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t index = 2; index < length; ++index) {
    if (byte(index) < 0x80 || byte(index) > 0xBF) return 0;
  }
  return length;
}

GtkMessageType message_type(platform::NoticeKind kind) {
  switch (kind) {
    case platform::NoticeKind::Information: return GTK_MESSAGE_INFO;
    case platform::NoticeKind::Warning: return GTK_MESSAGE_WARNING;
    case platform::NoticeKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_OTHER;
}

void open_notice(platform::NoticeKind kind, const std::string& title, const std::string& text) {
  // The text is an argument of "%s", never the format itself, and the box shows it without markup.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), message_type(kind),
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
    const std::size_t length = valid_sequence(text);
    clean.append(length == 0 ? kReplacement : text.substr(0, length));
    text.remove_prefix(length == 0 ? 1 : length);
  }
  if (clean.size() <= kMaxNoticeText && text.empty()) return clean;
  std::size_t cut = kMaxNoticeText - kEllipsis.size();
  while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
  clean.resize(cut);
  clean.append(kEllipsis);
  return clean;
}

void GtkNotices::show(platform::NoticeKind kind, std::string title, std::string text) {
  post_([kind, title = notice_text(title), text = notice_text(text)] { open_notice(kind, title, text); });
}

}  // namespace tarvix::linux_platform
