#include "platform/linux/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <utility>

#include "platform/linux/gtk_window.h"
#include "platform/linux/toolkit_language.h"

namespace tarvix::linux_platform {

namespace {

void add_filter(GtkFileChooser* chooser, const platform::FileFilter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const auto& extension : filter.extensions) {
    // GTK patterns are case-sensitive; a PDF may be named .pdf or .PDF.
    std::string pattern = "*.";
    for (char c : extension) {
      const char lower = static_cast<char>(g_ascii_tolower(c));
      const char upper = static_cast<char>(g_ascii_toupper(c));
      pattern += lower == upper ? std::string(1, c) : std::string("[") + lower + upper + "]";
    }
    gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
  }
  gtk_file_chooser_add_filter(chooser, gtk_filter);
}

// A chooser's one answer. The dialog goes first: what the answer does (open the document, write
// the copy and show it) must not find it still over the window.
void answer_chooser(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<platform::SaveAnswer*>(data);
  platform::SaveAnswer answered = std::exchange(*pending, nullptr);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answered) answered(std::move(chosen));
}

// Modal over its window as a run dialog is, but answered through its signal: the main loop goes
// on as usual and nothing waits for the user. The chooser's own handler of the signal comes
// first and holds back an answer the user has not confirmed (replacing an existing file).
void show_chooser(GtkWidget* dialog, platform::SaveAnswer answered) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(answer_chooser),
                        new platform::SaveAnswer(std::move(answered)),
                        +[](gpointer data, GClosure*) { delete static_cast<platform::SaveAnswer*>(data); },
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void GtkDialogs::choose_save_path(const platform::SaveRequest& request, platform::SaveAnswer answered) {
  if (!shell_.on_main_thread()) {
    shell_.post_to_main_loop([this, request, answered = std::move(answered)]() mutable {
      choose_save_path(request, std::move(answered));
    });
    return;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.empty() ? nullptr : request.title.c_str(), gtk_window_of(shell_, request.parent_window),
      GTK_FILE_CHOOSER_ACTION_SAVE,
      toolkit_word("_Cancel"), GTK_RESPONSE_CANCEL, toolkit_word("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  add_filter(GTK_FILE_CHOOSER(dialog), request.filter);
  if (!request.start_folder.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.start_folder.c_str());
  }
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.proposed_name.c_str());
  show_chooser(dialog, std::move(answered));
}

void GtkDialogs::choose_open_path(const platform::OpenRequest& request, platform::OpenAnswer answered) {
  if (!shell_.on_main_thread()) {
    shell_.post_to_main_loop([this, request, answered = std::move(answered)]() mutable {
      choose_open_path(request, std::move(answered));
    });
    return;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), gtk_window_of(shell_, request.parent_window), GTK_FILE_CHOOSER_ACTION_OPEN,
      toolkit_word("_Cancel"), GTK_RESPONSE_CANCEL, toolkit_word("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  add_filter(GTK_FILE_CHOOSER(dialog), request.filter);
  show_chooser(dialog, std::move(answered));
}

}  // namespace tarvix::linux_platform
