// The engine's script dialogs of a page in a web view of the shell: each becomes the program's own
// box, titled with its name, over the main window, one at a time, its buttons in the interface
// language, and the page hears the answer given. Needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/toolkit_language.h"
#include "platform/main_loop_turns.h"

namespace tarvix::linux_platform {
namespace {

// A web process starts for the first page: slow on a loaded machine.
bool turn_until(const std::function<bool()>& done) { return turn_loop_until(done, 30); }

struct ShownBox {
  GtkWidget* widget;
  std::string title;
  std::string text;
  GtkWindow* parent;
  bool modal;
  std::vector<std::string> buttons;  // labels, in the order shown
};

std::vector<ShownBox> shown_boxes() {
  std::vector<ShownBox> shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each; each = each->next) {
    auto* widget = GTK_WIDGET(each->data);
    if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
    gchar* text = nullptr;
    gboolean markup = TRUE;
    g_object_get(widget, "text", &text, "use-markup", &markup, nullptr);
    ShownBox box{widget, gtk_window_get_title(GTK_WINDOW(widget)) ? gtk_window_get_title(GTK_WINDOW(widget)) : "",
                 text ? text : "", gtk_window_get_transient_for(GTK_WINDOW(widget)),
                 gtk_window_get_modal(GTK_WINDOW(widget)) == TRUE, {}};
    g_free(text);
    EXPECT_FALSE(markup) << "the page's text is shown as plain text";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(widget))));
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (GList* button = buttons; button; button = button->next) {
      if (GTK_IS_BUTTON(button->data)) box.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(button->data)));
    }
    g_list_free(buttons);
    shown.push_back(std::move(box));
  }
  g_list_free(windows);
  return shown;
}

// Counts the script dialogs the engine asked for: the hook runs before any handler.
gboolean count_script_dialog(GSignalInvocationHint*, guint, const GValue*, gpointer count) {
  ++*static_cast<int*>(count);
  return TRUE;
}

// A shell speaking French with a main window that holds one web view.
class PageDialogsOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: this test runs under Xvfb";
    // GTK's and the engine's words in French, as a program speaking French has them.
    speak_toolkit_language("fr", false);
    platform::ProgramValues program;
    program.product_name = "Tarvix";
    shell_ = std::make_unique<GtkShell>(argc_, argv_, "tarvix-dialogs", "app", program);
    platform::Window& window = shell_->create_window({"main", "a.pdf – Tarvix", 640, 480, 0, 0, true});
    window.present();
    view_ = &window.add_web_view("document", "", {0, 0}, {640, 480});
    native_ = dynamic_cast<GtkWebViewImpl&>(*view_).native();
    main_ = gtk_window_of(*shell_, "main");
    ASSERT_NE(main_, nullptr);
  }

  void show(const char* page) {
    gchar* text = g_uri_escape_string(page, nullptr, TRUE);
    view_->navigate(std::string("data:text/html;charset=utf-8,") + text);
    g_free(text);
  }

  std::string page_title() const {
    const char* title = webkit_web_view_get_title(native_);
    return title ? title : "";
  }

  int argc_ = 0;
  char** argv_ = nullptr;
  std::unique_ptr<GtkShell> shell_;
  platform::WebView* view_ = nullptr;
  WebKitWebView* native_ = nullptr;
  GtkWindow* main_ = nullptr;
};

// A page that alerts, asks twice, asks for a text, and writes the answers in its title.
constexpr const char* kPage =
    "<!DOCTYPE html><html><body><script>"
    "addEventListener('load', () => {"
    "  alert('Ouverture impossible.\\n\\n<b>détail</b> %s &amp;');"
    "  const first = confirm('Continuer ?');"
    "  const second = confirm('Vraiment ?');"
    "  const third = prompt('Nom ?', 'défaut');"
    "  document.title = JSON.stringify([first, second, third]);"
    "});"
    "</script></body></html>";

TEST_F(PageDialogsOnX, AlertAndConfirmAreTheProgramsOwnBoxesAndTheAnswersReachThePage) {
  const std::string ok = toolkit_word("_OK");
  const std::string cancel = toolkit_word("_Cancel");
  ASSERT_NE(ok, "_OK") << "GTK's French catalogue is installed";

  int asked = 0;
  const guint signal = g_signal_lookup("script-dialog", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(signal, 0, count_script_dialog, &asked, nullptr);
  show(kPage);

  // The alert: a notice over the main window, not modal, its text as the page wrote it. The page
  // goes on at once and asks its first question, which waits until the notice is closed.
  ASSERT_TRUE(turn_until([&] { return !shown_boxes().empty() && asked >= 2; }));
  auto boxes = shown_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Tarvix");
  EXPECT_EQ(boxes[0].text, "Ouverture impossible.\n\n<b>détail</b> %s &amp;");
  EXPECT_EQ(boxes[0].parent, main_);
  EXPECT_FALSE(boxes[0].modal);
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{ok});
  gtk_dialog_response(GTK_DIALOG(boxes[0].widget), GTK_RESPONSE_OK);

  struct Answer {
    const char* name;
    const char* question;
    GtkResponseType response;  // GTK_RESPONSE_NONE: the box is closed with its window
  };
  const Answer answers[] = {
      {"confirmed", "Continuer ?", GTK_RESPONSE_OK},
      {"box closed", "Vraiment ?", GTK_RESPONSE_NONE},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    ASSERT_TRUE(turn_until([&] {
      const auto now = shown_boxes();
      return now.size() == 1 && now[0].text == answer.question;
    }));
    boxes = shown_boxes();
    EXPECT_EQ(boxes[0].title, "Tarvix");
    EXPECT_EQ(boxes[0].parent, main_);
    EXPECT_TRUE(boxes[0].modal);
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{cancel, ok}));
    if (answer.response == GTK_RESPONSE_NONE) {
      gtk_widget_destroy(boxes[0].widget);
    } else {
      gtk_dialog_response(GTK_DIALOG(boxes[0].widget), answer.response);
    }
  }

  // The prompt is refused without a box: the page gets null. The page writes what it heard.
  ASSERT_TRUE(turn_until([&] { return !page_title().empty(); }));
  EXPECT_EQ(page_title(), "[true,false,null]");
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(shown_boxes().empty());
  g_signal_remove_emission_hook(signal, hook);
}

// A page that asks before it is left, as the editing page does while it holds annotations.
constexpr const char* kGuardedPage =
    "<!DOCTYPE html><html><head><title>garde</title></head><body style='height:100vh'><script>"
    "addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });"
    "addEventListener('mousedown', () => { document.title = 'touchée'; });"
    "</script></body></html>";

TEST_F(PageDialogsOnX, LeavingAPageThatAsksIsTheProgramsQuestionAndStayingIsTheDefault) {
  const std::string leave = engine_word("Leave Page");
  const std::string stay = engine_word("Stay on Page");
  ASSERT_NE(leave, "Leave Page") << "the engine's French catalogue is installed";

  show(kGuardedPage);
  ASSERT_TRUE(turn_until([&] { return page_title() == "garde" && !webkit_web_view_is_loading(native_); }));
  // The engine asks only for a page the user has touched: a click in it, which the page sees.
  ASSERT_TRUE(turn_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native_)) == TRUE; }));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(native_))));
    event->button.send_event = FALSE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = 100;
    event->button.y = 100;
    event->button.button = 1;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(native_), event);
    gdk_event_free(event);
  }
  ASSERT_TRUE(turn_until([&] { return page_title() == "touchée"; }));

  struct Answer {
    const char* name;
    GtkResponseType response;
    const char* title_after;
  };
  const Answer answers[] = {
      {"Enter stays", GTK_RESPONSE_NONE, "touchée"},
      {"leaving", GTK_RESPONSE_OK, "ailleurs"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    show("<!DOCTYPE html><title>ailleurs</title>");
    ASSERT_TRUE(turn_until([&] { return shown_boxes().size() == 1; }));
    const auto boxes = shown_boxes();
    EXPECT_EQ(boxes[0].title, "Tarvix");
    EXPECT_EQ(boxes[0].text, engine_word("Are you sure you want to leave this page?"));
    EXPECT_EQ(boxes[0].parent, main_);
    EXPECT_TRUE(boxes[0].modal);
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{stay, leave}));
    if (answer.response == GTK_RESPONSE_NONE) {
      // Enter answers with the default button.
      gtk_window_activate_default(GTK_WINDOW(boxes[0].widget));
    } else {
      gtk_dialog_response(GTK_DIALOG(boxes[0].widget), answer.response);
    }
    // Left, the next page shows its title. Kept, the page stays, and asks again the next time (a
    // page left wrongly would let the next navigation through without a box).
    ASSERT_TRUE(turn_until([&] { return shown_boxes().empty() && page_title() == answer.title_after; }));
  }
}

}  // namespace
}  // namespace tarvix::linux_platform
