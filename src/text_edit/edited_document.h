// Undo of line rewrites, and the document as edited so far: the untouched original followed by one
// appended revision holding a new content stream and a changed page object per edited page.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "text_edit/text_edit_session.h"

namespace tarvix::text_edit {

// Puts back the page as it was before the last rewrite; false when there was nothing to undo.
bool undo_last_edit(TextEditSession& session);

// The original bytes unchanged when nothing is edited; else those bytes followed by one revision.
Result<std::vector<std::uint8_t>, TextEditError> build_edited_pdf(const TextEditSession& session);

}  // namespace tarvix::text_edit
