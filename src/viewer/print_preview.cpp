/*
 * Prints the document shown for reading and holds back documents asked for while printing.
 * `show_print_preview` needs the printing service and a current document, routes the dialog's
 * reports to the journal and the failure log, takes the dialog's current page from the reading
 * memory, then starts the job. `defer_document_until_print_ends` parks the latest path in
 * `pending_open`. The waiter's probe re-posts itself while the preview stays open, then
 * `open_pending_document` takes the parked path and opens it.
 */
#include "viewer/print_preview.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "files/file_path.h"
#include "i18n/locale.h"
#include "reading/memory.h"
#include "app/notices.h"
#include "viewer/document_opening.h"
#include "base/internal_texts.h"

namespace tarvix::viewer {

namespace {

constexpr std::string_view kNoDocument = texts::kNoDocumentShown;
constexpr std::string_view kNoPrinting = texts::kNoPrinting;

// Eight upper-case hex digits after "0x", e.g. 5 gives "0x00000005"; the ten characters and the
// terminator fit in 16 bytes.
std::string hex_code(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

// Main thread: one probe of the poll, which sets the next while printing goes on.
void probe_print_preview(App& app) {
  // Each probe posts at most one successor, so one chain of probes runs until the preview closes.
  if (app.print_preview_open()) {
    app.shell.post_after(kPrintProbeInterval, [&app] { probe_print_preview(app); });
    return;
  }
  open_pending_document(app);
}

void report_print_failure(const App& app, const platform::PlatformError& error) {
  log_failure(app, texts::kPrintFailureContext, i18n::current_locale().text(i18n::Message::PrintFailed),
                     platform::describe(error));
}

}  // namespace

Result<Done, std::string> show_print_preview(App& app) {
  if (!app.printing) return fail(std::string(kNoPrinting));
  // An operation already running makes the request succeed without a second dialog.
  if (app.printing->running()) return Done{};
  const auto path = app.state.current_document.get();
  if (!path) return fail(std::string(kNoDocument));

  platform::PrintReports reports;
  reports.dialog_shown = [&app] { app.journal.write(texts::print_dialog_line("S_OK")); };
  reports.failed = [&app](platform::PlatformError error, bool before_dialog) {
    // Only a failure before the dialog journals its code; every failure goes to the failure log.
    if (before_dialog) app.journal.write(texts::print_dialog_line(hex_code(error.code)));
    report_print_failure(app, error);
  };
  platform::PrintJob job{path->string(), files::display_file_name(*path), std::nullopt};
  // The dialog's "current page" is the one the reader shows.
  if (app.memory) {
    const auto session = app.memory->session();
    if (session.shown_path && files::same_path(*session.shown_path, *path) && session.last_page &&
        *session.last_page >= 1) {
      // The session's page counts from 1 and the job's from 0: a last page of 12 becomes 11.
      job.current_page = *session.last_page - 1;
    }
  }
  auto started = app.printing->start(job, std::move(reports));
  if (!started.ok()) {
    app.journal.write(texts::print_dialog_line(hex_code(started.error().code)));
    return fail(platform::describe(started.error()));
  }
  return Done{};
}

void defer_document_until_print_ends(App& app, const std::filesystem::path& path) {
  app.journal.write(texts::waiting_for_print_preview_line(path.string()));
  // Only the latest request is kept; the one waiter started for the first serves them all.
  const bool waiter_running = app.state.pending_open.exchange(path).has_value();
  if (!waiter_running) start_print_waiter(app);
}

void start_print_waiter(App& app) {
  app.post_to_main_loop([&app] { probe_print_preview(app); });
}

void open_pending_document(App& app) {
  // Taking empties `pending_open`, so the next deferred request starts a new waiter.
  auto path = app.state.pending_open.take();
  if (!path) return;
  app.journal.write(texts::kPrintPreviewClosedLine);
  open_document(app, *path);
}

}  // namespace tarvix::viewer
