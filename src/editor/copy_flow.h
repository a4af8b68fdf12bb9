// How every editing mode saves its work: the copy's path chosen, its content written and made the
// current document, and the copy shown. A mode passes what differs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "i18n/locale.h"
#include "app/app.h"

namespace tarvix::editor {

// What one mode's copy needs beyond the shared steps; the hooks may be left empty.
struct CopyFlow {
  // The mode's copy suffix (`copy_suffix`, `redact_copy_suffix`...): the save dialog proposes
  // the source's name with it.
  i18n::Message suffix;
  // Runs once the path is chosen, before anything is written: the mode's job when it must not run
  // before the user has said where the copy goes. False ends the save; it has told the user why.
  std::function<bool()> prepare;
  // Writes the copy's content into its temporary file (commit_copy_with; write_bytes for bytes
  // already made). It may refuse with kContentRefused once it has told the user why.
  WriteContent write;
  // Runs once the copy is the current document, before it is shown.
  std::function<void()> written;
  // True: the document zone is sent to the copy here. False: the page leaves the editor itself.
  bool show_copy = false;
  // Where failure texts go; an error notice when empty.
  std::function<void(std::string_view)> report;
};

enum class CopySaved {
  Cancelled,  // the dialog was cancelled: nothing written, nothing said
  Failed,     // nothing written, the opened document untouched; the failure was reported
  Written,    // the copy is the current document, and shown when the mode asked
  NotShown,   // written, but showing it failed; that failure was reported
};

// Saves a copy without waiting for the user: any thread, and it returns once the save dialog is
// asked. When the path is known (TARVIX_COPIE, the dialog's answer, or its cancel), the rest of the
// save (`prepare`, the writing, `written`, showing the copy) runs, and then `saved` with its
// outcome: on the calling thread, before this returns, when no dialog is asked (the caller's own
// task goes on with it); else as a job on the workers pool, which the dialog's answer submits from
// the main loop. The flow's hooks run in that job, so they own what they use. A dialog that goes
// without an answer (its window destroyed at the program's end) runs none of it.
void save_copy(App& app, const std::filesystem::path& source, CopyFlow flow, std::function<void(CopySaved)> saved);

}  // namespace tarvix::editor
