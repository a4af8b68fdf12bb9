/*
 * Asks a yes-or-no question in a modal GTK message dialog and returns whether the accept button
 * was chosen. From another thread, the question is posted to the main loop and the caller blocks
 * on a promise until it is answered; if posting fails, the answer is false.
 */
#include "platform/linux/gtk_question.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/linux/gtk_window.h"
#include "platform/linux/notices.h"

namespace tarvix::linux_platform {

namespace {

GtkWindow* parent_of(platform::Shell& shell, const std::string& label) {
  // An empty label, or a window that is not a GtkWindowImpl, gives a dialog with no parent.
  if (label.empty()) return nullptr;
  auto* window = dynamic_cast<GtkWindowImpl*>(shell.window(label));
  return window ? GTK_WINDOW(window->native()) : nullptr;
}

// Button texts are data: added as plain labels, so an underscore is never taken for a mnemonic.
GtkWidget* add_button(GtkWidget* dialog, const std::string& text, GtkResponseType response) {
  GtkWidget* button = gtk_button_new_with_label(notice_text(text).c_str());
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, response);
  return button;
}

bool run_question(platform::Shell& shell, const platform::Question& question) {
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(shell, question.parent_window), GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             notice_text(question.text).c_str());
  // Markup is off, so the question text is shown exactly as given.
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), notice_text(question.title).c_str());
  add_button(dialog, question.decline, GTK_RESPONSE_REJECT);
  GtkWidget* accept = add_button(dialog, question.accept, GTK_RESPONSE_ACCEPT);
  // The user has just asked for the change: Enter confirms it.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_grab_focus(accept);
  // gtk_dialog_run blocks in a nested main loop until a response; closing the dialog, or the
  // decline button, gives false.
  const bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return accepted;
}

}  // namespace

bool GtkQuestionDialog::ask(const platform::Question& question) {
  if (shell_.on_main_thread()) return run_question(shell_, question);
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  // The closure copies the question and shares the promise, so nothing it uses lives on the
  // waiting caller's stack.
  if (!shell_.post_to_main_loop([this, answer, question] { answer->set_value(run_question(shell_, question)); })) {
    return false;
  }
  return future.get();
}

}  // namespace tarvix::linux_platform
