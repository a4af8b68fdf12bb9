#include "platform/linux/gtk_question_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/linux/gtk_window.h"
#include "platform/linux/main_thread.h"
#include "platform/linux/notices.h"

namespace tarvix::linux_platform {

namespace {

bool run_question(platform::Shell& shell, const platform::Question& question) {
  // The message is an argument of "%s", never the format itself, and is shown without markup.
  GtkWidget* dialog = gtk_message_dialog_new(gtk_window_of(shell, question.parent_window), GTK_DIALOG_MODAL,
                                             question.ok_by_default ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", notice_text(question.message).c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), notice_text(question.title).c_str());
  // Labels are plain texts of the catalogues: no mnemonic underscores.
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "", GTK_RESPONSE_CANCEL);
  gtk_button_set_use_underline(GTK_BUTTON(cancel), FALSE);
  gtk_button_set_label(GTK_BUTTON(cancel), notice_text(question.cancel_label).c_str());
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "", GTK_RESPONSE_OK);
  gtk_button_set_use_underline(GTK_BUTTON(ok), FALSE);
  gtk_button_set_label(GTK_BUTTON(ok), notice_text(question.ok_label).c_str());
  // Losing work takes a deliberate choice; a step the user has just asked for confirms on Enter.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), question.ok_by_default ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  if (question.ok_by_default) gtk_widget_grab_focus(ok);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

}  // namespace

bool GtkQuestionDialogs::confirm(const platform::Question& question) {
  return ask_on_main_thread(shell_, [this, question] { return run_question(shell_, question); }, false);
}

}  // namespace tarvix::linux_platform
