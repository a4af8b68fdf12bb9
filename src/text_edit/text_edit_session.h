// The open line-editing session: the document edited in place, its undo list and edited pages.
// Declared here so that the application state can hold one before the editor exists.
#pragma once

namespace tarvix::text_edit {

struct TextEditSession;

}  // namespace tarvix::text_edit
