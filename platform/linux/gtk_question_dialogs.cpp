#include "platform/linux/gtk_question_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/linux/notices.h"

namespace tarvix::linux_platform {

namespace {

bool run_question(const platform::Question& question) {
  // The message is an argument of "%s", never the format itself, and is shown without markup.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                             "%s", notice_text(question.message).c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), notice_text(question.title).c_str());
  // Labels are plain texts of the catalogues: no mnemonic underscores.
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "", GTK_RESPONSE_CANCEL);
  gtk_button_set_use_underline(GTK_BUTTON(cancel), FALSE);
  gtk_button_set_label(GTK_BUTTON(cancel), notice_text(question.cancel_label).c_str());
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "", GTK_RESPONSE_OK);
  gtk_button_set_use_underline(GTK_BUTTON(ok), FALSE);
  gtk_button_set_label(GTK_BUTTON(ok), notice_text(question.ok_label).c_str());
  // Enter keeps the work: losing it takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

}  // namespace

bool GtkQuestionDialogs::confirm(const platform::Question& question) {
  if (shell_.on_main_thread()) return run_question(question);
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  if (!shell_.post_to_main_loop([answer, question] { answer->set_value(run_question(question)); })) return false;
  return future.get();
}

}  // namespace tarvix::linux_platform
