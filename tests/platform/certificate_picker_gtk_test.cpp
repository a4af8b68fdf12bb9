// Our GTK certificate picker on a real display (run under Xvfb): the rows it shows and the answer
// it gives for a chosen row, for OK without a change, and for Cancel; and both signing dialogs in
// the interface language, whatever the desktop's.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/linux/gtk_certificate_picker.h"
#include "platform/linux/toolkit_language.h"

namespace tarvix::linux_platform {
namespace {

// Records the widget, then every descendant depth first. gtk_container_forall also reaches
// internal children, such as those a dialog builds for itself.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& found) {
  found.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    // A capture-less lambda converts to the C callback type; the vector travels through the data
    // pointer.
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
      collect(child, *static_cast<std::vector<GtkWidget*>*>(data));
    }, &found);
  }
}

// Shared by a test case and its idle callback: `act` answers the dialog, and the callback fills
// `names` and `title` first for the assertions made afterwards.
struct Answer {
  std::function<void(GtkDialog*, GtkTreeView*)> act;
  std::vector<std::string> names;  // what the list showed
  std::string title;
};

// The dialog on screen, if one is.
GtkDialog* shown_dialog() {
  // The returned list holds unreferenced widgets, so only the list itself is freed.
  GList* toplevels = gtk_window_list_toplevels();
  GtkDialog* dialog = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    // Only a mapped dialog counts; if several are mapped, the last one in the list wins.
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) dialog = GTK_DIALOG(item->data);
  }
  g_list_free(toplevels);
  return dialog;
}

// Waits (idle callbacks, no timer) until the picker is on screen, then reads it and answers.
gboolean answer_when_shown(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GtkDialog* dialog = shown_dialog();
  // G_SOURCE_CONTINUE keeps the idle source, so this retries on every idle pass until the dialog
  // is mapped and holds a tree view.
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
    // Column 0 holds the name; gtk_tree_model_get hands back a copy, which is freed once copied,
    // and a null entry is stored as "".
    gtk_tree_model_get(model, &iter, 0, &name, -1);
    answer->names.push_back(name ? name : "");
    g_free(name);
  }
  // Runs last because it ends the dialog; G_SOURCE_REMOVE then drops the source, so it never fires
  // again for this case.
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
  // Builds an action that selects `row` and presses OK, so the expected answer is that row's
  // index.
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
    // The source is added before the picker exists and can only fire while choose_certificate runs
    // the main loop; `answer` stays alive across that call.
    g_idle_add(answer_when_shown, &answer);
    GtkCertificatePicker picker(shell_);
    EXPECT_EQ(picker.choose_certificate(choice), c.expected);
    EXPECT_EQ(answer.names, (std::vector<std::string>{"Alice", "Иван", "Zoé"}));
    EXPECT_EQ(answer.title, "Sign digitally");
  }
}

// What a signing dialog showed, read once it was laid out, then cancelled; a picture of it is
// written to `<shot>.png` in the working folder for a person to look at.
struct Shown {
  std::string shot;
  std::string title;
  std::vector<std::string> buttons;
  std::vector<std::string> columns;
  bool right_to_left = false;
};

gboolean read_and_cancel(gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  GtkDialog* dialog = shown_dialog();
  if (!dialog) return G_SOURCE_CONTINUE;
  // Read once the dialog has drawn itself: it is laid out then.
  if (!g_object_get_data(G_OBJECT(dialog), "drawn")) {
    if (!g_object_get_data(G_OBJECT(dialog), "watched")) {
      g_object_set_data(G_OBJECT(dialog), "watched", dialog);
      // The unary plus turns the lambda into a plain function pointer for G_CALLBACK; returning
      // FALSE lets other draw handlers still run.
      g_signal_connect_after(dialog, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer) {
                               g_object_set_data(G_OBJECT(widget), "drawn", widget);
                               return FALSE;
                             }),
                             nullptr);
      // It may have drawn already, before the watch: once more, then.
      gtk_widget_queue_draw(GTK_WIDGET(dialog));
    }
    return G_SOURCE_CONTINUE;
  }
  shown->title = gtk_window_get_title(GTK_WINDOW(dialog));
  // Cancel first, then OK, the order of expected_buttons; a missing button is recorded as "".
  for (GtkResponseType response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    shown->buttons.push_back(button ? gtk_button_get_label(GTK_BUTTON(button)) : "");
  }
  std::vector<GtkWidget*> widgets;
  collect(GTK_WIDGET(dialog), widgets);
  for (GtkWidget* widget : widgets) {
    if (!GTK_IS_TREE_VIEW(widget)) continue;
    // The column titles of every tree view are appended, in the order `collect` met them.
    for (guint i = 0; i < gtk_tree_view_get_n_columns(GTK_TREE_VIEW(widget)); ++i) {
      shown->columns.push_back(gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(widget), i)));
    }
  }
  shown->right_to_left = gtk_widget_get_direction(GTK_WIDGET(dialog)) == GTK_TEXT_DIR_RTL;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(dialog));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(dialog));
  // What the X server shows of it, list headers included.
  if (GdkPixbuf* picture = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(dialog)), 0, 0, width, height)) {
    gdk_pixbuf_save(picture, (shown->shot + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
  }
  // Cancelling after the reading is why both dialog calls in the test expect nullopt.
  gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

// GNU gettext's reading of GTK's catalogue in `language`: the oracle for GTK's own words.
std::string gnu_gettext(const std::string& text, const std::string& language) {
  const std::string variable = "LANGUAGE=" + language;
  const gchar* argv[] = {"gettext", text.c_str(), nullptr};
  // LANGUAGE chooses the catalogue, and GNU gettext ignores it under the C locale, so LANG names a
  // real UTF-8 locale.
  const gchar* envp[] = {"LANG=fr_FR.UTF-8", variable.c_str(), "TEXTDOMAIN=gtk30", "PATH=/usr/bin:/bin", nullptr};
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp), G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    &out, nullptr, &status, nullptr)) {
    // If gettext cannot be started, the result is "".
    return "";
  }
  std::string result = out ? out : "";
  g_free(out);
  return result;
}

TEST_F(PickCertificate, SpeaksTheInterfaceLanguageNotTheDesktops) {
  struct Case {
    const char* name;
    // A colon-separated list such as "pt_BR:pt"; gettext is given one language.
    const char* languages;  // as the program gives them to the toolkit
    const char* gettext;    // the same for GNU gettext
    bool right_to_left;
    platform::CertificateColumns columns;
  } cases[] = {
      {"Arabic", "ar", "ar", true, {"الاسم", "المُصدِر", "صالح حتى"}},
      {"French", "fr", "fr", false, {"Nom", "Émis par", "Valable jusqu'au"}},
      {"Brazilian Portuguese", "pt_BR:pt", "pt_BR", false, {"Nome", "Emitido por", "Válido até"}},
  };
  // The desktop's setting is saved before the cases change the toolkit language, and the last line
  // puts it back ("" when there was none).
  const std::optional<std::string> desktop = desktop_language_variable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    speak_toolkit_language(c.languages, c.right_to_left);
    // GTK's labels keep their mnemonic underscore, so the keys are looked up with it and compared
    // to gtk_button_get_label as they are.
    const std::vector<std::string> expected_buttons{gnu_gettext("_Cancel", c.gettext), gnu_gettext("_OK", c.gettext)};
    // An unchanged key means GTK's catalogue for that language is not installed, so the button
    // check would prove nothing; the case stops there.
    ASSERT_NE(expected_buttons[0], "_Cancel") << "GTK's catalogue in " << c.gettext;
    GtkCertificatePicker picker(shell_);

    // The picture name carries the language, so each case writes its own file.
    Shown chooser{std::string("certificate-picker-") + c.gettext, {}, {}, {}, false};
    g_idle_add(read_and_cancel, &chooser);
    // The column titles come from the caller and must show exactly as given; the French title and
    // prompt stay whatever the language.
    platform::CertificateChoice choice{"", "Signer", "Choisissez.", {{"Alice", "Test CA", "2030-01-01"}}, c.columns};
    EXPECT_EQ(picker.choose_certificate(choice), std::nullopt);
    EXPECT_EQ(chooser.buttons, expected_buttons);
    EXPECT_EQ(chooser.columns, (std::vector<std::string>{c.columns.name, c.columns.issuer, c.columns.valid_until}));
    EXPECT_EQ(chooser.right_to_left, c.right_to_left);

    Shown password{std::string("certificate-password-") + c.gettext, {}, {}, {}, false};
    g_idle_add(read_and_cancel, &password);
    // The password dialog is read and cancelled the same way; its title passes through unchanged.
    EXPECT_EQ(picker.ask_password({"", "Mot de passe", "Saisissez le mot de passe."}), std::nullopt);
    EXPECT_EQ(password.title, "Mot de passe");
    EXPECT_EQ(password.buttons, expected_buttons);
    EXPECT_EQ(password.right_to_left, c.right_to_left);
  }
  speak_toolkit_language(desktop.value_or(""), false);
}

}  // namespace
}  // namespace tarvix::linux_platform
