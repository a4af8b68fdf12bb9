/*
 * Navigates the bar's web view to its page exactly once, either directly or from a timer armed
 * after a document is shown.
 */
#include "shell/bar_start.h"

#include "shell/modes.h"
#include "shell/web_process_end.h"

namespace tarvix::shell {

void start_bar_page(App& app) {
  // The flag is set even when the window or bar view is missing, so no later call retries.
  if (app.state.bar_page_asked.exchange(true)) return;
  platform::Window* window = app.shell.window("main");
  if (platform::WebView* bar = window ? window->web_view("chrome") : nullptr) bar->navigate(app_page_url(app, kBarPage));
}

void start_bar_page_after_document(App& app) {
  // If the document's load has already called start_bar_page, the flag makes this timed call do
  // nothing.
  app.shell.post_after(kBarPageLatest, [&app] { start_bar_page(app); });
}

}  // namespace tarvix::shell
