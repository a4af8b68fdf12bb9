#include "platform/linux/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <future>

#include "platform/linux/gtk_window.h"
#include "platform/linux/main_thread.h"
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

std::optional<std::string> run_chooser(GtkWidget* dialog) {
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

std::optional<std::string> GtkDialogs::choose_save_path(const platform::SaveRequest& request) {
  return ask_on_main_thread(shell_, [this, request]() -> std::optional<std::string> {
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
    return run_chooser(dialog);
  }, std::optional<std::string>());
}

std::optional<std::string> GtkDialogs::choose_open_path(const platform::OpenRequest& request) {
  return ask_on_main_thread(shell_, [this, request]() -> std::optional<std::string> {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), gtk_window_of(shell_, request.parent_window), GTK_FILE_CHOOSER_ACTION_OPEN,
        toolkit_word("_Cancel"), GTK_RESPONSE_CANCEL, toolkit_word("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    add_filter(GTK_FILE_CHOOSER(dialog), request.filter);
    return run_chooser(dialog);
  }, std::optional<std::string>());
}

}  // namespace tarvix::linux_platform
