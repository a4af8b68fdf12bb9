#include "shell/web_process_end.h"

#include <string>

#include "files/file_error.h"
#include "base/internal_texts.h"
#include "shell/modes.h"

namespace tarvix::shell {

namespace {

constexpr std::string_view kProductTitle = "Tarvix";

platform::WebView* main_web_view(App& app, std::string_view label) {
  platform::Window* window = app.shell.window("main");
  return window ? window->web_view(std::string(label)) : nullptr;
}

}  // namespace

std::string_view process_end_word(platform::ProcessEnd end) {
  switch (end) {
    case platform::ProcessEnd::Crashed: return texts::kProcessCrashed;
    case platform::ProcessEnd::MemoryLimit: return texts::kProcessPastMemoryLimit;
    case platform::ProcessEnd::Other: break;
  }
  return texts::kProcessStopped;
}

void handle_process_end(App& app, std::string_view web_view_label, platform::ProcessEnd end) {
  if (web_view_label != "chrome" && web_view_label != "document") return;
  platform::WebView* view = main_web_view(app, web_view_label);
  if (!view) return;
  app.journal.write(texts::web_process_ended_line(web_view_label, process_end_word(end), view->url()));
  if (web_view_label == "chrome") {
    // The bar keeps no state of its own: a fresh page asks for the current one.
    view->navigate(app_page_url(app, kBarPage));
    return;
  }
  // The same file would end the next process the same way: it is not shown again by itself. Its
  // tab stays, so that the user sees which document it was and can open another one.
  view->navigate(app_page_url(app, kHomePage));
  if (platform::Window* window = app.shell.window("main")) window->set_title(std::string(kProductTitle));
  if (auto shown = app.state.current_document.get()) {
    files::report_file_error(app, files::FileError{files::FileErrorKind::DisplayFailed, *shown});
  }
}

void install_process_end_handlers(App& app) {
  for (std::string_view label : {std::string_view("chrome"), std::string_view("document")}) {
    if (platform::WebView* view = main_web_view(app, label)) {
      view->set_process_end_handler([&app, label](platform::ProcessEnd end) { handle_process_end(app, label, end); });
    }
  }
}

}  // namespace tarvix::shell
