// How the maker of a copy's content refuses to finish it: the content it was making turned out
// to be impossible (a document that cannot be changed, say), which is no failure to save.
#pragma once

#include <cerrno>

namespace tarvix::editor {

// Returned by the `write` of commit_copy_with: the temporary file is removed, nothing is committed
// or journaled, and the failure has no text, as the content's maker tells the user why it refused.
inline constexpr int kContentRefused = ECANCELED;

}  // namespace tarvix::editor
