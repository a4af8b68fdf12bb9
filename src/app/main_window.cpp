/*
 * Builds window titles that end in the product name, and gives the main window's document view the
 * keyboard.
 */
#include "app/main_window.h"

#include "config/identity_values.h"

namespace tarvix {

namespace {

constexpr std::string_view kSeparator = " \xE2\x80\x93 ";  // blank, en dash, blank

}  // namespace

std::string window_title(std::initializer_list<std::string_view> parts) {
  std::string title;
  // Each part is followed by the separator, so {"a.pdf", "lecture"} gives "a.pdf – lecture – " and
  // then kProductName.
  for (std::string_view part : parts) {
    title += part;
    title += kSeparator;
  }
  title += config::generated::kProductName;
  return title;
}

void give_document_the_keys(App& app) {
  platform::Window* window = app.shell.window("main");
  // A missing window or view is skipped, and the focus result is discarded.
  if (platform::WebView* document = window ? window->web_view("document") : nullptr) (void)document->focus();
}

}  // namespace tarvix
