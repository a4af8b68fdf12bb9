// The program with a few test-only additions, for end-to-end tests of the real GTK and WebKit
// layer: test pages under /e2e/, an echo for raw bodies, and a way for a page to report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/mime_type.h"
#include "i18n/locale.h"
#include "lib/application.h"
#include "lib/build_values.h"
#include "base/json.h"
#include "shell/link_policy.h"
#include "shell/ui_state.h"
#include "platform/linux/gtk_printing.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/linux_platform.h"
#include "support/control_file.h"
#include "editor/annotated_copy.h"
#include "editor/editor_document.h"
#include "shell/mode_commands.h"
#include "signing/sign_commands.h"

namespace {

using namespace tarvix;

void show_test_document(App& app);

std::optional<platform::PageResponse> serve_test_page(const std::string& path) {
  const char* folder = std::getenv("TARVIX_E2E_PAGES");
  if (!folder || path.rfind("/e2e/", 0) != 0 || path.find("..") != std::string::npos) return std::nullopt;
  std::ifstream file(std::string(folder) + path.substr(4), std::ios::binary);
  if (!file) return std::nullopt;
  platform::PageResponse response;
  response.content_type = std::string(config::mime_type_for(path));
  response.body.assign(std::istreambuf_iterator<char>(file), {});
  return response;
}

void register_test_commands(CommandRegistry& registry) {
  // Sends the raw body straight back, to measure and check the transport both ways.
  registry.set(commands::save_annotated_copy, [](CommandContext& c) { c.reply_bytes(std::move(c.body)); });
  // One way only: up (the size that arrived) and down (a buffer of the size the bench asks for).
  registry.set(commands::sign_annotated_copy, [](CommandContext& c) { c.reply(Json(c.body.size())); });
  registry.set(commands::editor_document, [](CommandContext& c, const EditorDocumentArgs&) {
    const char* size = std::getenv("TARVIX_E2E_DOWNLOAD_BYTES");
    c.reply_bytes(platform::Bytes(size ? std::strtoull(size, nullptr, 10) : 0, 0x5a));
  });
  // A test page reports its results through the mode word, then the program ends.
  registry.set(commands::switch_mode, [](CommandContext& c, const SwitchModeArgs& args) {
    std::printf("E2E-REPORT %s\n", args.mode.c_str());
    std::fflush(stdout);
    c.reply_null();
    c.app.post_to_main_loop([&app = c.app] { app.shell.quit(0); });
  });
}

// Scripts the test appends, one a line ("<view> <script>"), when the state it waited for has come:
// TARVIX_E2E_CONTROL names the file.
void run_control_line(App& app, const std::string& line) {
  const auto space = line.find(' ');
  if (space == std::string::npos) return;
  const std::string view = line.substr(0, space);
  platform::Window* window = app.shell.window("main");
  platform::WebView* web_view = window ? window->web_view(view) : nullptr;
  if (web_view) web_view->evaluate_script(line.substr(space + 1));
  std::printf("E2E-CONTROL %s\n", view.c_str());
  std::fflush(stdout);
}

// Every notice, certificate choice and save dialog, also on standard output for the test to read,
// before it goes to the real one: a test sees what the user is told, and what they are not asked.
void print_line(std::string_view tag, const std::string& text) {
  std::printf("%s %s\n", std::string(tag).c_str(), to_json_text(Json(text)).c_str());
  std::fflush(stdout);
}

class PrintedNotices : public platform::Notices {
 public:
  explicit PrintedNotices(platform::Notices* real) : real_(real) {}
  void show(platform::NoticeKind kind, std::string title, std::string text) override {
    static constexpr const char* kKinds[] = {"information", "warning", "error"};
    print_line(std::string("E2E-NOTICE ") + kKinds[static_cast<int>(kind)], text);
    if (real_) real_->show(kind, std::move(title), std::move(text));
  }

 private:
  platform::Notices* real_;
};

class PrintedPicker : public platform::CertificatePicker {
 public:
  explicit PrintedPicker(platform::CertificatePicker* real) : real_(real) {}
  std::optional<std::size_t> choose_certificate(const platform::CertificateChoice& choice) override {
    print_line("E2E-PICKER", choice.title);
    return real_ ? real_->choose_certificate(choice) : std::nullopt;
  }
  std::optional<std::string> ask_password(const platform::PasswordRequest& request) override {
    print_line("E2E-PASSWORD", request.prompt);
    return real_ ? real_->ask_password(request) : std::nullopt;
  }

 private:
  platform::CertificatePicker* real_;
};

class PrintedDialogs : public platform::Dialogs {
 public:
  explicit PrintedDialogs(platform::Dialogs* real) : real_(real) {}
  void choose_save_path(const platform::SaveRequest& request, platform::SaveAnswer answered) override {
    print_line("E2E-SAVE-DIALOG", request.proposed_name);
    if (!real_) return answered(std::nullopt);
    real_->choose_save_path(request, std::move(answered));
  }
  void choose_open_path(const platform::OpenRequest& request, platform::OpenAnswer answered) override {
    if (real_) real_->choose_open_path(request, std::move(answered));
  }

 private:
  platform::Dialogs* real_;
};

void print_dialogs(App& app) {
  static PrintedNotices notices(app.notices);
  static PrintedPicker picker(app.certificate_picker);
  static PrintedDialogs dialogs(app.dialogs);
  app.notices = &notices;
  app.certificate_picker = &picker;
  app.dialogs = &dialogs;
}

void after_set_up(App& app) {
  // The language this process speaks, for tests that restart the program in another one.
  std::printf("E2E-LANGUAGE %s\n", std::string(i18n::current_locale().language().code).c_str());
  // The page each view of the window is loading once set-up is over (none: empty).
  if (platform::Window* window = app.shell.window("main")) {
    for (const char* label : {"chrome", "document"}) {
      platform::WebView* view = window->web_view(label);
      std::printf("E2E-SET-UP-PAGE %s %s\n", label, view ? view->url().c_str() : "");
    }
  }
  std::fflush(stdout);
  if (const char* control = std::getenv("TARVIX_E2E_CONTROL")) {
    testing::watch_control_file(app, control, [&app](const std::string& line) { run_control_line(app, line); });
  }
  // Every state the bar is sent, also on standard output for the test to read.
  if (std::getenv("TARVIX_E2E_PRINT_UI_STATE")) {
    auto push = app.push_ui_state;
    app.push_ui_state = [&app, push] {
      push();
      app.post_to_main_loop([&app] {
        std::printf("E2E-UI-STATE %s\n", shell::serialize_ui_state(shell::ui_state_snapshot(app)).c_str());
        std::fflush(stdout);
      });
    };
  }
  if (std::getenv("TARVIX_E2E_PRINT_DIALOGS")) print_dialogs(app);
  // A job that never ends, as a drawing or a decoding of a hostile document may run past the
  // window's close: TARVIX_E2E_ENDLESS_JOB.
  if (std::getenv("TARVIX_E2E_ENDLESS_JOB")) {
    app.pools.workers.submit([] {
      std::printf("E2E-JOB-RUNNING\n");
      std::fflush(stdout);
      std::promise<void> never;
      never.get_future().wait();
    });
  }
  show_test_document(app);
}

void show_test_document(App& app) {
  const char* url = std::getenv("TARVIX_E2E_DOCUMENT_URL");
  platform::Window* window = app.shell.window("main");
  if (!url || !window) return;
  platform::WebView* document = window->web_view("document");
  if (!document) return;
  // Test pages may stand outside what the program itself would ever show (a foreign page that
  // tries our commands): the link policy lets exactly this one through and judges every other.
  document->set_navigation_handler([&app, allowed = std::string(url)](const platform::NavigationRequest& request) {
    return request.url == allowed || shell::on_document_navigation(app, request);
  });
  document->navigate(url);
}

// A script for the page world of the engine's own PDF viewer frame, where no script of the test
// reaches otherwise: TARVIX_E2E_VIEWER_SCRIPT. It reports with
// window.webkit.messageHandlers.tarvixE2E.postMessage(text), printed as "E2E-VIEWER <text>"; so
// may a script of TARVIX_E2E_PAGE_SCRIPT in the program's own pages.
void watch_viewer_frame(platform::Shell& shell) {
  const char* script = std::getenv("TARVIX_E2E_VIEWER_SCRIPT");
  auto* gtk_shell = dynamic_cast<linux_platform::GtkShell*>(&shell);
  if ((!script && !std::getenv("TARVIX_E2E_PAGE_SCRIPT")) || !gtk_shell) return;
  WebKitUserContentManager* manager = gtk_shell->content_manager();
  if (script) {
    static const char* const kViewerPages[] = {"webkit-pdfjs-viewer://*/*", nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kViewerPages, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);
  }
  g_signal_connect(manager, "script-message-received::tarvixE2E",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!value || !jsc_value_is_string(value)) return;
                     gchar* text = jsc_value_to_string(value);
                     std::printf("E2E-VIEWER %s\n", text);
                     std::fflush(stdout);
                     g_free(text);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "tarvixE2E");
}

// Every dialog window GTK maps, as the user sees it: its title, the title of the window it is kept
// over, its direction, the labels of its answer buttons, the titles of its first list's columns
// and a message box's text. TARVIX_E2E_PRINT_WINDOWS turns it on.
void add_button_label(Json& labels, GtkDialog* dialog, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  if (button && GTK_IS_BUTTON(button) && gtk_button_get_label(GTK_BUTTON(button))) {
    labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
  }
}

GtkTreeView* first_tree_view(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_visible(widget)) return GTK_TREE_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkTreeView* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) found = first_tree_view(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

gboolean print_mapped_dialog(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_DIALOG(object)) return TRUE;
  GtkDialog* dialog = GTK_DIALOG(object);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  const char* parent_title = parent ? gtk_window_get_title(parent) : nullptr;
  Json buttons = Json::array();
  for (GtkResponseType response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT, GTK_RESPONSE_OK}) {
    add_button_label(buttons, dialog, response);
  }
  Json columns = Json::array();
  if (GtkTreeView* view = first_tree_view(GTK_WIDGET(dialog))) {
    for (guint i = 0; i < gtk_tree_view_get_n_columns(view); ++i) {
      const char* column = gtk_tree_view_column_get_title(gtk_tree_view_get_column(view, static_cast<gint>(i)));
      if (column && *column) columns.push_back(column);
    }
  }
  Json report{{"title", title ? title : ""},
              {"parent", parent_title ? Json(parent_title) : Json()},
              {"rtl", gtk_widget_get_direction(GTK_WIDGET(dialog)) == GTK_TEXT_DIR_RTL},
              {"buttons", std::move(buttons)},
              {"columns", std::move(columns)}};
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    report["text"] = text ? text : "";
    g_free(text);
  }
  std::printf("E2E-DIALOG %s\n", to_json_text(report).c_str());
  std::fflush(stdout);
  return TRUE;
}

void watch_dialogs() {
  if (!std::getenv("TARVIX_E2E_PRINT_WINDOWS")) return;
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, print_mapped_dialog, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const ProcessStart start;
  auto platform = linux_platform::create_linux_platform(argc, argv, build_program_values());
  // The printer and output file the print dialog opens with (a GTK print settings key file).
  if (const char* settings = std::getenv("TARVIX_E2E_PRINT_SETTINGS")) {
    auto* printing = dynamic_cast<linux_platform::GtkPrinting*>(platform.printing.get());
    if (!printing || !printing->load_settings(settings).ok()) std::fprintf(stderr, "print settings not loaded\n");
  }
  // A script for every page of the program, from its first load on: a test can act on a page as
  // soon as it is ready, whenever that is.
  if (const char* script = std::getenv("TARVIX_E2E_PAGE_SCRIPT")) platform.shell->add_page_script({script, false});
  watch_viewer_frame(*platform.shell);
  watch_dialogs();
  ApplicationHooks hooks;
  // The test pages replace a few commands; every other test runs the program's own.
  if (std::getenv("TARVIX_E2E_PAGES")) hooks.register_commands = register_test_commands;
  hooks.serve_page = serve_test_page;
  hooks.after_set_up = after_set_up;
  return run_application(start, platform.services(), std::vector<std::string>(argv, argv + argc), hooks);
}
