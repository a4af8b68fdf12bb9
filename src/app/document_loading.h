// What the bar hears of the document view's loads: that one starts and that it ended, so that the
// bar's own reading of the same document waits instead of competing with the viewer for the CPU.
#pragma once

#include "app/app.h"

namespace tarvix {

// Sends `tarvix://document-loading` with `loading` to web view `chrome` of window `main`; main
// thread. A missing web view loses this word only: the bar does not wait for ever on it.
void tell_bar_document_loading(App& app, bool loading);

// The bar's page loads beside the document view at start-up, so it may come after the word that a
// load started: told again, on the main thread, before the bar gets the state it asked for.
void tell_bar_if_document_loading(App& app);

}  // namespace tarvix
