// The five commands of the line-editing page and the jobs behind them: lines of a page, rewriting a
// line, undo, the edited document and its saved copy. Jobs run one at a time, each on its task's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "base/result.h"
#include "text_edit/text_edit_session.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct TextLinesArgs {
  std::uint32_t page = 0;
};
struct EditTextLineArgs {
  std::uint32_t page = 0;
  std::uint64_t index = 0;
  std::string text;
};
Result<TextLinesArgs, std::string> read_text_lines_args(const Arguments& arguments);
Result<EditTextLineArgs, std::string> read_edit_text_line_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<TextLinesArgs> text_lines{"text_lines", Runs::Task, false, read_text_lines_args};
inline constexpr Command<EditTextLineArgs> edit_text_line{"edit_text_line", Runs::Task, false,
                                                          read_edit_text_line_args};
inline constexpr Command<NoArgs> undo_text_edit{"undo_text_edit", Runs::Task, false, read_no_args};
inline constexpr Command<NoArgs> text_document{"text_document", Runs::Task, false, read_no_args};
inline constexpr Command<NoArgs> save_edited_copy{"save_edited_copy", Runs::Task, false, read_no_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::text_edit {

struct TextEditSources {
  // The installed fonts, opened on first use; none when they cannot be read.
  std::function<const fonts::FontCatalog*()> catalog;
};

// The machine's fonts, opened once for the process.
const fonts::FontCatalog* system_font_catalog();

// The session for `path`: the one in the cell when it belongs to that path, else a new one that
// replaces it. A session holding unsaved edits of another document is never dropped for it: the
// job is refused instead. The caller holds text_job_lock().
Result<std::shared_ptr<TextEditSession>, std::string> ensure_text_session(AppState& state,
                                                                          const std::filesystem::path& path,
                                                                          const fonts::FontCatalog* catalog);

// Held by every line-editing job for its whole run, so jobs run one after another. The session
// cell itself is only ever locked briefly: a page load that resets it never waits for a job.
std::mutex& text_job_lock();

// Stores whether edits are unsaved and pushes the bar's state, changed or not.
void set_editor_flag(App& app, bool value);

void register_text_edit_commands(CommandRegistry& registry, TextEditSources sources = {});

}  // namespace tarvix::text_edit
