/*
 * Tells the bar page whether the document zone is loading, by sending it an event.
 */
#include "shell/document_loading.h"

#include <string>
#include <string_view>

namespace tarvix::shell {

namespace {

constexpr std::string_view kDocumentLoadingEvent = "tarvix://document-loading";

}  // namespace

void tell_bar_document_loading(App& app, bool loading) {
  platform::Window* window = app.shell.window("main");
  platform::WebView* chrome = window ? window->web_view("chrome") : nullptr;
  if (!chrome) return;
  // The payload is the text "true" or "false"; with no chrome view the event is dropped.
  chrome->emit(std::string(kDocumentLoadingEvent), loading ? "true" : "false");
}

}  // namespace tarvix::shell
