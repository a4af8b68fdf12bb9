/*
 * Runs the text-edit commands as jobs, one at a time under a single process-wide lock, against a
 * session for the current document. `run_text_job` gets or opens the session through
 * `ensure_text_session`, runs the work, and turns failures and exceptions into the edit-failed
 * message. Listing lines, editing a line, undoing, building the edited bytes and saving an edited
 * copy all go through it. Editing and undoing also set the unsaved-edits flag and push the UI
 * state. The session lives in `state.text_session` and is dropped once an edited copy is written.
 */
#include "text_edit/text_edit_commands.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "editor/copy_flow.h"
#include "editor/editor_document.h"
#include "files/file_path.h"
#include "fonts/font_catalog.h"
#include "i18n/locale.h"
#include "app/notices.h"
#include "text_edit/edited_document.h"
#include "text_edit/line_rewrite.h"
#include "base/internal_texts.h"

namespace tarvix::text_edit {

namespace {

using i18n::Message;
using i18n::text_of;

// The edit-failed message, a blank line, then the detail.
std::string failed_text(std::string_view detail) { return text_of(Message::EditTextFailed) + "\n\n" + std::string(detail); }

template <typename T>
using JobResult = Result<T, std::string>;

// A job that stopped on a fault may have left the page analyses half built: they are made again
// from the document on demand. The edits and the undo list only ever change whole, so they stay,
// with every unsaved edit the user made before the fault.
void forget_analyses(TextEditSession& session) noexcept {
  try {
    // A fresh cache on the same catalog replaces the analyses; the edits and the undo list are
    // untouched.
    session.fonts = content::PageFontCache(session.catalog);
  } catch (...) {
    // Out of memory for empty tables: the fault itself is reported; the next job finds out.
  }
}

// Runs `work` with the path's session on the task's thread. A job that throws
// fails with the runtime's text; its session stays, edits included, and the program goes on.
template <typename T, typename Work>
JobResult<T> run_text_job(App& app, const std::filesystem::path& path, const TextEditSources& sources, Work work) {
  AppState& state = app.state;
  auto job = [&state, &sources, path, work = std::move(work)]() -> JobResult<T> {
    // The same lock is taken by the save flow's `written` hook, so a session is never dropped
    // while a job is using it.
    std::lock_guard job(text_job_lock());
    std::shared_ptr<TextEditSession> session;
    try {
      const fonts::FontCatalog* catalog = sources.catalog ? sources.catalog() : nullptr;
      auto ensured = ensure_text_session(state, path, catalog);
      if (!ensured.ok()) return fail(std::move(ensured.error()));
      session = std::move(ensured).value();
      return work(*session);
    } catch (...) {
      // Only analyses are reset; the exception goes on to `run_job`.
      if (session) forget_analyses(*session);
      throw;
    }
  };
  try {
    auto done = run_job(std::move(job));
    // A failure reported by `run_job` itself is wrapped in the failed text; a failure the job
    // returned passes through unchanged inside the value.
    if (!done) return fail(failed_text(done.error()));
    return std::move(done).value();
  } catch (...) {
    // Should `run_job` itself throw, the reply carries the unknown-error text.
    return fail(failed_text(texts::kUnknownError));
  }
}

void reply_lines(CommandContext& context, const std::vector<content::TextLine>& lines) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const content::TextLine& line : lines) array.push_back(content::text_line_record(line));
  // The replace handler keeps invalid UTF-8 in a line's text from throwing during the dump.
  context.reply_json_text(array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void text_lines_command(CommandContext& context, const TextLinesArgs& args, const TextEditSources& sources) {
  const std::uint32_t page = args.page;
  auto path = editor::current_document_path(context.app.state);
  if (!path.ok()) return context.reply_error(path.error());
  auto lines = run_text_job<std::vector<content::TextLine>>(
      context.app, path.value(), sources,
      [page](TextEditSession& session) -> JobResult<std::vector<content::TextLine>> {
        return session_text_lines(session, page);
      });
  if (!lines.ok()) return context.reply_error(lines.error());
  reply_lines(context, lines.value());
}

void edit_text_line_command(CommandContext& context, const EditTextLineArgs& args, const TextEditSources& sources) {
  // The time logged covers the whole command, including any wait for the job lock, in
  // milliseconds.
  const auto started = std::chrono::steady_clock::now();
  const std::uint32_t page = args.page;
  const std::uint64_t index = args.index;
  const std::string& text = args.text;
  auto path = editor::current_document_path(context.app.state);
  if (!path.ok()) return context.reply_error(path.error());
  // The locale's language is passed on for choosing the outline font.
  const std::string language(i18n::current_locale().language().web_language);
  auto done = run_text_job<Done>(context.app, path.value(), sources,
                                 [&](TextEditSession& session) -> JobResult<Done> {
                                   auto rewritten = rewrite_text_line(session, page, index, text, language);
                                   if (!rewritten.ok()) return fail(text_edit_error_message(rewritten.error()));
                                   return Done{};
                                 });
  if (!done.ok()) return context.reply_error(done.error());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  context.app.journal.write(texts::line_edited_line(elapsed.count()));
  // Only a successful edit marks the document as having unsaved edits.
  set_editor_flag(context.app, true);
  context.reply_null();
}

void undo_text_edit_command(CommandContext& context, const TextEditSources& sources) {
  auto path = editor::current_document_path(context.app.state);
  if (!path.ok()) return context.reply_error(path.error());
  using Answer = std::pair<bool, bool>;  // undone, edited pages remain
  auto answer = run_text_job<Answer>(context.app, path.value(), sources,
                                     [](TextEditSession& session) -> JobResult<Answer> {
                                       const bool undone = undo_last_edit(session);
                                       return Answer{undone, !session.edited_pages.empty()};
                                     });
  if (!answer.ok()) return context.reply_error(answer.error());
  // The flag follows whether edits remain. The reply is null when nothing was undone, else whether
  // edited pages remain.
  set_editor_flag(context.app, answer.value().second);
  if (!answer.value().first) return context.reply_null();
  context.reply(Json(answer.value().second));
}

JobResult<std::vector<std::uint8_t>> edited_document_job(App& app, const std::filesystem::path& path,
                                                         const TextEditSources& sources) {
  return run_text_job<std::vector<std::uint8_t>>(
      app, path, sources, [](TextEditSession& session) -> JobResult<std::vector<std::uint8_t>> {
        auto bytes = build_edited_pdf(session);
        if (!bytes.ok()) return fail(text_edit_error_message(bytes.error()));
        return std::move(bytes).value();
      });
}

void text_document_command(CommandContext& context, const TextEditSources& sources) {
  auto path = editor::current_document_path(context.app.state);
  if (!path.ok()) return context.reply_error(path.error());
  auto bytes = edited_document_job(context.app, path.value(), sources);
  if (!bytes.ok()) return context.reply_error(bytes.error());
  context.reply_bytes(std::move(bytes).value());
}

// Answers true when the copy was written, even if showing it afterwards fails: the copy exists and
// is the current document, so the page must not offer to write it again.
void save_edited_copy(CommandContext& context, const TextEditSources& sources) {
  App& app = context.app;
  const auto failure = [&](std::string_view text) {
    show_message(app, text, NoticeKind::Error);
    context.reply(Json(false));
  };
  auto source = editor::current_document_path(app.state);
  if (!source.ok()) return failure(source.error());
  auto bytes = edited_document_job(app, source.value(), sources);
  if (!bytes.ok()) return failure(bytes.error());
  // Kept behind a shared pointer so that copies of the write callback share the bytes instead of
  // copying them.
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value());
  editor::CopyFlow flow{.suffix = Message::EditTextCopySuffix, .show_copy = true};
  flow.write = [copy](int fd) { return editor::write_bytes(*copy)(fd); };
  // The edits are in the copy now; until then a failure keeps them, so the user can try again.
  flow.written = [&app] {
    std::lock_guard job(text_job_lock());
    // The session is dropped under the job lock, so no job is halfway through it; the next job
    // opens a new one.
    app.state.text_session.set(nullptr);
  };
  // A separate context with the same entry and responder is kept alive by the callback, so the
  // answer can be sent whenever `save_copy` calls it.
  auto answer = std::make_shared<CommandContext>(app, context.entry, platform::Bytes{}, context.responder());
  editor::save_copy(app, source.value(), std::move(flow), [answer](editor::CopySaved saved) {
    switch (saved) {
      // Cancelled or failed saves answer false; Written and NotShown both answer true, as the
      // comment above explains.
      case editor::CopySaved::Cancelled:
      case editor::CopySaved::Failed:
        return answer->reply(Json(false));
      case editor::CopySaved::Written:
      case editor::CopySaved::NotShown:
        break;
    }
    answer->reply(Json(true));
  });
}

// The document for a session: a private copy, mapped, so that a long session neither holds the
// whole file nor sees another program's later changes to it.
Result<OriginalBytes, std::string> session_bytes(const std::filesystem::path& path) {
  auto kept = editor::keep_document(path);
  if (!kept.ok()) return fail(std::move(kept.error()));
  return std::move(kept.value().bytes);
}

}  // namespace

std::mutex& text_job_lock() {
  // A function-local static, so there is one mutex per process, built on first use.
  static std::mutex lock;
  return lock;
}

const fonts::FontCatalog* system_font_catalog() {
  static std::once_flag once;
  static std::optional<fonts::FontCatalog> catalog;
  // The system catalog is opened once; if that fails, every call returns nullptr and the opening
  // is not tried again.
  std::call_once(once, [] {
    auto opened = fonts::FontCatalog::from_system();
    if (opened.ok()) catalog.emplace(std::move(opened).value());
  });
  return catalog ? &*catalog : nullptr;
}

Result<std::shared_ptr<TextEditSession>, std::string> ensure_text_session(AppState& state,
                                                                          const std::filesystem::path& path,
                                                                          const fonts::FontCatalog* catalog) {
  std::shared_ptr<TextEditSession> current;
  std::uint64_t resets = 0;
  // The pointer and the reset count are read together under the cell's lock, so a reset after this
  // read can be told apart later.
  state.text_session.with([&](std::shared_ptr<TextEditSession>& session) {
    current = session;
    resets = state.text_session_resets.load();
  });
  // The same file reuses the session with its edits.
  if (current && files::same_path(current->path, path)) return current;
  // A session for another file is replaced only when it has no edits; unsaved edits refuse the
  // open instead of discarding them.
  if (current && !current->edited_pages.empty()) {
    return fail(failed_text(texts::unsaved_edits_open_text(files::display_file_name(current->path))));
  }

  auto bytes = session_bytes(path);
  if (!bytes.ok()) return fail(std::move(bytes.error()));
  auto opened = open_text_session(std::move(bytes).value(), catalog);
  if (!opened.ok()) return fail(text_edit_error_message(opened.error()));
  std::shared_ptr<TextEditSession> session = std::move(opened).value();
  session->path = path;
  state.text_session.with([&](std::shared_ptr<TextEditSession>& cell) {
    // A page load reset the cell while the file was read: this job still gets its session, but
    // the page that loads since then starts with none.
    if (state.text_session_resets.load() == resets && cell == current) cell = session;
  });
  return session;
}

void set_editor_flag(App& app, bool value) {
  app.state.editor_unsaved.set(value);
  app.push_ui_state();
}

void register_text_edit_commands(CommandRegistry& registry, TextEditSources sources) {
  // Without a catalog source, the system catalog is opened lazily on first use.
  if (!sources.catalog) sources.catalog = system_font_catalog;
  // One shared copy of the sources serves all five handlers.
  auto shared = std::make_shared<const TextEditSources>(std::move(sources));
  registry.set(commands::text_lines, [shared](CommandContext& context, const TextLinesArgs& args) {
    text_lines_command(context, args, *shared);
  });
  registry.set(commands::edit_text_line, [shared](CommandContext& context, const EditTextLineArgs& args) {
    edit_text_line_command(context, args, *shared);
  });
  registry.set(commands::undo_text_edit, [shared](CommandContext& context) { undo_text_edit_command(context, *shared); });
  registry.set(commands::text_document, [shared](CommandContext& context) { text_document_command(context, *shared); });
  registry.set(commands::save_edited_copy, [shared](CommandContext& context) { save_edited_copy(context, *shared); });
}

}  // namespace tarvix::text_edit

namespace tarvix {

Result<TextLinesArgs, std::string> read_text_lines_args(const Arguments& a) {
  return record_of<TextLinesArgs>(a.unsigned32("page"));
}

Result<EditTextLineArgs, std::string> read_edit_text_line_args(const Arguments& a) {
  // Fields are read in order, and the first one missing or invalid gives the error.
  auto page = a.unsigned32("page");
  if (!page) return fail(page.error());
  auto index = a.unsigned64("index");
  if (!index) return fail(index.error());
  auto text = a.string("text");
  if (!text) return fail(text.error());
  return EditTextLineArgs{page.value(), index.value(), std::move(text).value()};
}

}  // namespace tarvix
