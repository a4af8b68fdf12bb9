// When the bar's page is asked for. Each view has a web process of its own, and a web process
// spends its first second or so loading libraries and setting up its graphics: started together,
// the bar's and the document's share the processor and a document given at start-up showed a
// third later than in a bare view. With such a document the bar's page therefore waits for the
// document's load to end; the bar's web view shows the window's background meanwhile.
#pragma once

#include <chrono>

#include "lib/app.h"

namespace tarvix::shell {

// A document that never finishes loading (a hostile file) must not leave the window without its
// bar: past this, the bar's page is asked for anyway.
inline constexpr std::chrono::milliseconds kBarPageLatest{5000};

// Main thread. Navigates the bar to its page the first time; later calls do nothing.
void start_bar_page(App& app);

// Main thread, at start-up with a document: the bar's page comes with the end of the document
// zone's first load (`handle_page_load` calls `start_bar_page`), or after `kBarPageLatest`.
void start_bar_page_after_document(App& app);

}  // namespace tarvix::shell
