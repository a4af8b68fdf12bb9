// What happens when a page of the document zone has loaded: the editing page it is, the reset of
// the previous page's editing state, the timing lines of the journal, the end of the load told to
// the bar, and a fresh bar state.
#pragma once

#include <string_view>

#include "app/app.h"
#include "app/app_state.h"
#include "platform/shell.h"

namespace tarvix::shell {

// Which editing page a URL is; any URL that is not the viewer page is no editing page.
EditorKind editor_kind_for_url(std::string_view url);

// The journal label of a finished load, by editing kind.
std::string_view load_label(EditorKind kind);

// The previous page's editing state starts afresh: the shared editor cells and the signature frame.
void reset_for_page_load(App& app, EditorKind kind);

void handle_page_load(App& app, const platform::PageLoad& load);

}  // namespace tarvix::shell
