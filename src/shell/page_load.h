// What happens when a page of the document zone has loaded: the editing page it is, the reset of
// the previous page's editing state, the timing lines of the journal, the end of the load told to
// the bar, and a fresh bar state.
#pragma once

#include <string_view>

#include "lib/app.h"
#include "lib/app_state.h"
#include "platform/shell.h"

namespace tarvix::shell {

// Which editing page a URL is; any URL that is not the viewer page is no editing page.
EditorKind editor_kind_for_url(std::string_view url);

// The journal label of a finished load, by editing kind.
std::string_view load_label(EditorKind kind);

void handle_page_load(App& app, const platform::PageLoad& load);

// Main thread. Gives web view `document` the keyboard, as a click in it would; a refusal leaves
// the keys where they were (the user can still click the document).
void give_document_the_keys(App& app);

}  // namespace tarvix::shell
