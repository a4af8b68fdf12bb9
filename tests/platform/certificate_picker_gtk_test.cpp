// Our GTK certificate picker on a real display (run under Xvfb): the rows it shows and the answer
// it gives for a chosen row, for OK without a change, and for Cancel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/linux/gtk_certificate_picker.h"

namespace tarvix::linux_platform {
namespace {

void collect(GtkWidget* widget, std::vector<GtkWidget*>& found) {
  found.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
      collect(child, *static_cast<std::vector<GtkWidget*>*>(data));
    }, &found);
  }
}

struct Answer {
  std::function<void(GtkDialog*, GtkTreeView*)> act;
  std::vector<std::string> names;  // what the list showed
  std::string title;
};

// Waits (idle callbacks, no timer) until the picker is on screen, then reads it and answers.
gboolean answer_when_shown(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  GtkDialog* dialog = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) dialog = GTK_DIALOG(item->data);
  }
  g_list_free(toplevels);
  if (!dialog) return G_SOURCE_CONTINUE;
  std::vector<GtkWidget*> widgets;
  collect(GTK_WIDGET(dialog), widgets);
  GtkTreeView* view = nullptr;
  for (GtkWidget* widget : widgets) {
    if (GTK_IS_TREE_VIEW(widget)) view = GTK_TREE_VIEW(widget);
  }
  if (!view) return G_SOURCE_CONTINUE;
  answer->title = gtk_window_get_title(GTK_WINDOW(dialog));
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* name = nullptr;
    gtk_tree_model_get(model, &iter, 0, &name, -1);
    answer->names.push_back(name ? name : "");
    g_free(name);
  }
  answer->act(dialog, view);
  return G_SOURCE_REMOVE;
}

class PickCertificate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
  }
  fake::FakeShell shell_;
};

TEST_F(PickCertificate, AnswersTheChosenRowOrNothing) {
  const platform::CertificateChoice choice{"", "Sign digitally", "Choose the certificate.",
                                           {{"Alice", "Test CA", "2030-01-01"}, {"Иван", "Test CA", "2031-02-03"},
                                            {"Zoé", "Other CA", "2032-04-05"}}};
  auto select_row = [](int row) {
    return [row](GtkDialog* dialog, GtkTreeView* view) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
      gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
      gtk_tree_path_free(path);
      gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    };
  };
  struct Case {
    const char* name;
    std::function<void(GtkDialog*, GtkTreeView*)> act;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"second row", select_row(1), 1},
      {"last row", select_row(2), 2},
      {"activated row", [](GtkDialog*, GtkTreeView* view) {
         GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
         gtk_tree_view_row_activated(view, path, gtk_tree_view_get_column(view, 0));
         gtk_tree_path_free(path);
       }, 2},
      {"OK without a change takes the first",
       [](GtkDialog* dialog, GtkTreeView*) { gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT); }, 0},
      {"cancel", [](GtkDialog* dialog, GtkTreeView*) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); }, std::nullopt},
      {"closed", [](GtkDialog* dialog, GtkTreeView*) { gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer{c.act, {}, {}};
    g_idle_add(answer_when_shown, &answer);
    GtkCertificatePicker picker(shell_);
    EXPECT_EQ(picker.choose_certificate(choice), c.expected);
    EXPECT_EQ(answer.names, (std::vector<std::string>{"Alice", "Иван", "Zoé"}));
    EXPECT_EQ(answer.title, "Sign digitally");
  }
}

}  // namespace
}  // namespace tarvix::linux_platform
