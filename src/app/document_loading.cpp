/*
 * Keeps the document view's loading flag in shared state and sends it to the bar's web view,
 * resending a start that the bar may have missed.
 */
#include "app/document_loading.h"

#include <string>
#include <string_view>

namespace tarvix {

namespace {

constexpr std::string_view kDocumentLoadingEvent = "tarvix://document-loading";

}  // namespace

void tell_bar_document_loading(App& app, bool loading) {
  // Stored before sending, so a missed word can be sent again.
  app.state.document_loading.set(loading);
  platform::Window* window = app.shell.window("main");
  platform::WebView* chrome = window ? window->web_view("chrome") : nullptr;
  if (!chrome) return;
  chrome->emit(std::string(kDocumentLoadingEvent), loading ? "true" : "false");
}

void tell_bar_if_document_loading(App& app) {
  if (app.state.document_loading.get()) tell_bar_document_loading(app, true);
}

}  // namespace tarvix
