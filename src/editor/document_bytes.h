// The current document's bytes for the pages: whole for the editing pages (kept as the version the
// page was given), or, for a page that reads only what it needs (the bar's page-format analysis),
// its length and pieces of it, each checked against the key the page saw so that pieces of two
// versions of a file never mix.
#pragma once

#include "app/commands.h"
#include "editor/editor_document.h"

namespace tarvix::editor {

void answer_editor_document(CommandContext& context, const EditorDocumentArgs& args);

}  // namespace tarvix::editor
