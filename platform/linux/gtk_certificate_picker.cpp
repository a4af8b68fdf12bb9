/*
 * Modal GTK dialogs that let the user pick a client certificate from a list or type a password.
 * Each public method copies its request into a closure and passes it, with an empty optional, to
 * ask_on_main_thread. The helpers build the dialog, block in gtk_dialog_run and destroy the dialog
 * before returning. Both return an empty optional when the user cancels or closes the dialog.
 */
#include "platform/linux/gtk_certificate_picker.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/linux/gtk_window.h"
#include "platform/linux/main_thread.h"
#include "platform/linux/toolkit_language.h"

namespace tarvix::linux_platform {

namespace {

// kIndex holds the row's position in choice.rows and is never shown as a column; kColumns is the
// column count given to gtk_list_store_new.
enum Column { kName, kIssuer, kValidUntil, kIndex, kColumns };

// Each column is a text renderer bound to one model column, and the user can resize it.
void add_column(GtkTreeView* view, const char* title, int column) {
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* view_column = gtk_tree_view_column_new_with_attributes(title, renderer, "text", column, nullptr);
  gtk_tree_view_column_set_resizable(view_column, TRUE);
  gtk_tree_view_append_column(view, view_column);
}

std::optional<std::size_t> run_picker(GtkWindow* parent, const platform::CertificateChoice& choice) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(choice.title.c_str(), parent,
                                                  static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  toolkit_word("_Cancel"), GTK_RESPONSE_CANCEL, toolkit_word("_OK"),
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 560, 320);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);

  GtkWidget* prompt = gtk_label_new(choice.prompt.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(prompt), TRUE);
  gtk_label_set_xalign(GTK_LABEL(prompt), 0);
  gtk_box_pack_start(GTK_BOX(area), prompt, FALSE, FALSE, 0);

  // Three string columns and one 64-bit index column, in the same order as the Column enum.
  GtkListStore* store = gtk_list_store_new(kColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_UINT64);
  // The chosen row is read back through kIndex, so the result is always a position in choice.rows.
  for (std::size_t i = 0; i < choice.rows.size(); ++i) {
    const auto& row = choice.rows[i];
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, kName, row.name.c_str(), kIssuer, row.issuer.c_str(), kValidUntil,
                       row.valid_until.c_str(), kIndex, static_cast<guint64>(i), -1);
  }
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference to the store, so after this unref the store lives as long as
  // the view.
  g_object_unref(store);
  add_column(GTK_TREE_VIEW(view), choice.columns.name.c_str(), kName);
  add_column(GTK_TREE_VIEW(view), choice.columns.issuer.c_str(), kIssuer);
  add_column(GTK_TREE_VIEW(view), choice.columns.valid_until.c_str(), kValidUntil);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  // Browse mode keeps one row selected once one is set. With no rows nothing is ever selected, and
  // OK yields an empty result.
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_BROWSE);
  // A double click or Enter on a row chooses that row.
  g_signal_connect(view, "row-activated",
                   G_CALLBACK(+[](GtkTreeView* tree, GtkTreePath* path, GtkTreeViewColumn*, gpointer d) {
                     // Selecting the activated row first means the accept path reads that row; d
                     // is the dialog passed as user data.
                     gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), path);
                     gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
                   }),
                   dialog);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
  // Makes Enter in the dialog act as OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(dialog);
  // The first certificate is chosen until the user picks another: OK or Enter signs with it.
  if (!choice.rows.empty()) {
    // Placing the cursor on the first row selects it, so OK reads index 0 unless the user moves.
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), first, nullptr, FALSE);
    gtk_tree_path_free(first);
    gtk_widget_grab_focus(view);
  }

  std::optional<std::size_t> chosen;
  // gtk_dialog_run blocks until a response arrives. Cancel, Escape or closing the window gives a
  // response other than ACCEPT, which leaves chosen empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    // Guards an accept with nothing selected, as with an empty list.
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
      guint64 index = 0;
      gtk_tree_model_get(model, &iter, kIndex, &index, -1);
      // Example: with three rows, picking the second reads kIndex 1 and returns 1.
      chosen = static_cast<std::size_t>(index);
    }
  }
  // Destroyed after the run on every path, taking the view and the store with it.
  gtk_widget_destroy(dialog);
  return chosen;
}

std::optional<std::string> run_password_dialog(GtkWindow* parent, const platform::PasswordRequest& request) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(request.title.c_str(), parent,
                                                  static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  toolkit_word("_Cancel"), GTK_RESPONSE_CANCEL, toolkit_word("_OK"),
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* prompt = gtk_label_new(request.prompt.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(prompt), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(prompt), 50);
  gtk_label_set_xalign(GTK_LABEL(prompt), 0);
  gtk_box_pack_start(GTK_BOX(area), prompt, FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
  // Enter in the hidden entry triggers the default ACCEPT response set below, so typing the
  // password and pressing Enter accepts.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);

  std::optional<std::string> typed;
  // The entry's text is copied into the string before the entry is cleared; on cancel nothing is
  // copied.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) typed = gtk_entry_get_text(GTK_ENTRY(entry));
  // The entry's buffer goes with the dialog; emptied first, so that no copy waits for the allocator.
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  gtk_widget_destroy(dialog);
  return typed;
}

}  // namespace

std::optional<std::string> GtkCertificatePicker::ask_password(const platform::PasswordRequest& request) {
  // The request is captured by value, so the closure holds its own copy. parent_window is turned
  // into a GTK window only when the closure runs.
  auto ask = [this, request] { return run_password_dialog(gtk_window_of(shell_, request.parent_window), request); };
  return ask_on_main_thread(shell_, ask, std::optional<std::string>());
}

std::optional<std::size_t> GtkCertificatePicker::choose_certificate(const platform::CertificateChoice& choice) {
  // The same pattern as ask_password, for the certificate list.
  auto ask = [this, choice] { return run_picker(gtk_window_of(shell_, choice.parent_window), choice); };
  return ask_on_main_thread(shell_, ask, std::optional<std::size_t>());
}

}  // namespace tarvix::linux_platform
