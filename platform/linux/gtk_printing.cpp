/*
 * Prints one document at a time on GTK. `start` hands the file to a loader thread, which maps it
 * and opens it with poppler, then posts the result to the main loop. There `show_dialog` runs a
 * GtkPrintOperation whose signals draw the pages, turn each sheet, open the preview window and
 * report the end. `running_` stays true from `start` until `finish` (or a failed load), so a
 * second `start` meanwhile is refused. After a preview, `on_done` passes to `run_again`, which
 * builds a fresh operation that either goes back to the dialog or is sent at once by `send_job`.
 * Operations are freed from an idle callback, never inside their own signals.
 */
#include "platform/linux/gtk_printing.h"

#include <fcntl.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/internal_texts.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/print_preview_window.h"

namespace tarvix::linux_platform {

// All that one print needs across dialog, preview and sending; it owns one reference each to
// `document`, `gtk` and `sent_job`, and the destructor releases them.
struct GtkPrinting::Operation {
  GtkPrinting* owner = nullptr;
  platform::PrintJob job;
  platform::PrintReports reports;
  PopplerDocument* document = nullptr;
  GtkPrintOperation* gtk = nullptr;
  // Set once the dialog has run without error; copied into the operation that follows a preview,
  // so `failed` is told the failure came after a dialog and `dialog_shown` is not reported twice.
  bool dialog_shown = false;
  // Set by `finish` or `run_again`; any signal or call that arrives afterwards sees it and does
  // nothing.
  bool ended = false;
  bool sending = false;  // "done" came while the pages were still being sent
  // How the preview window was left, once it was: its Print button, or closed.
  enum class AfterPreview { Nothing, Print, Dialog } after_preview = AfterPreview::Nothing;
  std::vector<int> preview_pages;  // the pages the preview showed, 0-based
  GtkPrintJob* sent_job = nullptr;  // the preview's Print: our own job to the dialog's printer

  // Handlers are disconnected before the unref, so no later signal of the GtkPrintOperation can
  // reach this freed object while other references keep it alive.
  ~Operation() {
    if (sent_job) g_object_unref(sent_job);
    if (gtk) {
      g_signal_handlers_disconnect_by_data(gtk, this);
      g_object_unref(gtk);
    }
    if (document) g_object_unref(document);
  }
};

namespace {

using Operation = GtkPrinting::Operation;

// The code given with the error for a file that opens but has no pages.
constexpr std::uint32_t kNoPageCode = 0x80004005;

// Takes ownership of the GError and frees it; with no GError the fallback text and code 0 are
// used, e.g. from_gerror(nullptr, kPrintingInterrupted) gives that text with code 0.
platform::PlatformError from_gerror(GError* error, std::string_view fallback) {
  platform::PlatformError result{error ? std::string(error->message) : std::string(fallback),
                                 error ? static_cast<std::uint32_t>(error->code) : 0};
  if (error) g_error_free(error);
  return result;
}

}  // namespace

// A FIFO or a device named like a PDF must not hold the operation forever; a large file costs
// address space, not memory.
Result<PopplerDocument*, platform::PlatformError> load_print_document(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; the fstat below then
  // refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The errno value is both the message, through g_strerror, and the error's number.
    const int code = errno;
    return fail(platform::PlatformError{g_strerror(code), static_cast<std::uint32_t>(code)});
  }
  struct stat info {};
  // A directory, FIFO or device is refused with EINVAL, as is a file fstat cannot describe.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(platform::PlatformError{std::string(texts::kNotARegularFile), static_cast<std::uint32_t>(EINVAL)});
  }
  GError* error = nullptr;
  // A mapping outlives its descriptor, so the descriptor is closed right after mapping, whether or
  // not mapping worked.
  GMappedFile* mapped = g_mapped_file_new_from_fd(fd, FALSE, &error);
  ::close(fd);
  if (!mapped) return fail(from_gerror(error, texts::kFileNotMapped));
  // The bytes hold the mapping, so the mapped file's own reference goes at once; poppler keeps its
  // own reference to the bytes, so ours is dropped after the document is made.
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
  g_bytes_unref(bytes);
  if (!document) return fail(from_gerror(error, texts::kPrintDocumentUnreadable));
  // Refused here so every later step can rely on at least one page.
  if (poppler_document_get_n_pages(document) <= 0) {
    g_object_unref(document);
    return fail(platform::PlatformError{std::string(texts::kDocumentWithoutPages), kNoPageCode});
  }
  return document;
}

namespace {

// The page as large as fits the printable area, never enlarged, centred.
void place_page(cairo_t* cr, double page_width, double page_height, double area_width, double area_height) {
  // A page without a positive size leaves the transform unchanged.
  if (page_width <= 0 || page_height <= 0) return;
  // Example: a 612×792 point page in a 540×720 area gives min(1, 0.882, 0.909) = 0.882; the page
  // becomes 540×698.8 and is moved down (720 − 698.8) / 2 ≈ 10.6.
  double scale = std::min({1.0, area_width / page_width, area_height / page_height});
  // An area of zero width gives a scale of 0, and an infinite or NaN result is possible too;
  // either falls back to actual size.
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
  cairo_translate(cr, (area_width - page_width * scale) / 2, (area_height - page_height * scale) / 2);
  cairo_scale(cr, scale, scale);
}

// Draws one page each time GTK asks; page_number is 0-based, as poppler wants. A page poppler
// cannot give stays blank.
void on_draw_page(GtkPrintOperation*, GtkPrintContext* context, gint page_number, gpointer data) {
  auto* operation = static_cast<Operation*>(data);
  PopplerPage* page = poppler_document_get_page(operation->document, page_number);
  if (!page) return;
  double width = 0;
  double height = 0;
  poppler_page_get_size(page, &width, &height);
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  // Save and restore keep this page's placement from adding to the next page's.
  cairo_save(cr);
  // The context's width and height are in points, the unit `show_dialog` sets.
  place_page(cr, width, height, gtk_print_context_get_width(context), gtk_print_context_get_height(context));
  poppler_page_render_for_printing(page, cr);
  cairo_restore(cr);
  g_object_unref(page);
}

// Wide pages go on landscape sheets, tall ones on portrait sheets.
void on_request_page_setup(GtkPrintOperation*, GtkPrintContext*, gint page_number, GtkPageSetup* setup,
                           gpointer data) {
  // GTK asks this before drawing each page, so sheets can differ in orientation within one job.
  auto* operation = static_cast<Operation*>(data);
  PopplerPage* page = poppler_document_get_page(operation->document, page_number);
  if (!page) return;
  double width = 0;
  double height = 0;
  poppler_page_get_size(page, &width, &height);
  g_object_unref(page);
  // Only a page strictly wider than tall goes landscape; a square page is printed portrait.
  gtk_page_setup_set_orientation(setup, width > height ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
}

// Returning TRUE tells GTK that this handler takes over the preview instead of GTK's own
// previewer.
gboolean on_preview(GtkPrintOperation*, GtkPrintOperationPreview* preview, GtkPrintContext* context, GtkWindow* parent,
                    gpointer data) {
  auto* operation = static_cast<Operation*>(data);
  // GTK wants a drawing context for a preview, though ours draws the pages itself.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  // At 72 units per inch one cairo unit is one point, matching the operation's unit.
  gtk_print_context_set_cairo_context(context, cr, 72, 72);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // Reset for each preview, so an earlier preview's choice cannot carry over into this one.
  operation->after_preview = Operation::AfterPreview::Nothing;
  open_print_preview_window(preview, operation->document, operation->job.title, parent,
                            [operation](bool print, const std::vector<int>& pages) {
                              operation->after_preview =
                                  print ? Operation::AfterPreview::Print : Operation::AfterPreview::Dialog;
                              // Kept for `send_job`, which prints just these pages.
                              operation->preview_pages = pages;
                            });
  return TRUE;
}

// The pages have been sent, or their sending has failed: the operation ends here, saying so when
// the back end gave up.
void end_after_sending(GtkPrintOperation* gtk, Operation* operation) {
  // Only an aborted status is reported; a normal finish ends silently. False marks the failure as
  // coming after the dialog.
  if (gtk_print_operation_get_status(gtk) == GTK_PRINT_STATUS_FINISHED_ABORTED && operation->reports.failed) {
    GError* error = nullptr;
    gtk_print_operation_get_error(gtk, &error);
    operation->reports.failed(from_gerror(error, texts::kPrintingInterrupted), false);
  }
  // Reached whether or not a failure was reported.
  operation->owner->finish(operation);
}

void on_done(GtkPrintOperation* gtk, GtkPrintOperationResult result, gpointer data) {
  auto* operation = static_cast<Operation*>(data);
  // A late "done" after `finish` or `run_again` is ignored.
  if (operation->ended) return;
  if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
    // Only an applied dialog's choices are kept, so cancelling leaves the next dialog's defaults
    // as they were.
    operation->owner->keep_settings(gtk_print_operation_get_print_settings(gtk),
                                    gtk_print_operation_get_default_page_setup(gtk));
  }
  // A preview ends its operation as if it had printed: what the user asked in the window decides.
  if (result == GTK_PRINT_OPERATION_RESULT_APPLY && operation->after_preview != Operation::AfterPreview::Nothing) {
    // Example: Print in the preview gives print_now true and the job goes straight to `send_job`;
    // closing it gives false and the dialog opens again.
    operation->owner->run_again(operation, operation->after_preview == Operation::AfterPreview::Print);
    return;
  }
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR && operation->reports.failed) {
    GError* error = nullptr;
    gtk_print_operation_get_error(gtk, &error);
    // True when no dialog had been shown before the error.
    operation->reports.failed(from_gerror(error, texts::kPrintingInterrupted), !operation->dialog_shown);
  }
  // Cancel and error both end the operation here; only an applied print goes on.
  if (result != GTK_PRINT_OPERATION_RESULT_APPLY) return operation->owner->finish(operation);
  // GTK says "done" once the pages are drawn, before the printer's back end has written them: a
  // print to a file on a full disk fails afterwards, and only the operation's status tells.
  if (!gtk_print_operation_is_finished(gtk)) {
    // `on_status_changed` ends the operation once GTK's status reaches a finished state.
    operation->sending = true;
    return;
  }
  end_after_sending(gtk, operation);
}

void on_status_changed(GtkPrintOperation* gtk, gpointer data) {
  auto* operation = static_cast<Operation*>(data);
  // Acts only after `on_done` has set `sending`, and only once the operation has finished.
  if (!operation->sending || operation->ended || !gtk_print_operation_is_finished(gtk)) return;
  end_after_sending(gtk, operation);
}

}  // namespace

// `self_` holds a pointer to this object; closures keep weak copies, which expire when the
// destructor resets `self_`.
GtkPrinting::GtkPrinting(GtkShell& shell) : shell_(shell), self_(std::make_shared<GtkPrinting*>(this)) {}

GtkPrinting::~GtkPrinting() {
  // Joining first means the loader has already posted its closure; if that closure is still
  // queued, it finds `self_` expired after the reset below.
  if (loader_.joinable()) loader_.join();
  self_.reset();
  current_.reset();
  if (settings_) g_object_unref(settings_);
  if (page_setup_) g_object_unref(page_setup_);
}

void GtkPrinting::set_print_request_handler(std::function<void()> handler) {
  shell_.set_print_request_handler(std::move(handler));
}

Result<Done, platform::PlatformError> GtkPrinting::load_settings(const std::string& key_file) {
  GError* error = nullptr;
  // An unreadable key file is reported with GTK's message, or with kPrintSettingsUnreadable when
  // there is none.
  GtkPrintSettings* settings = gtk_print_settings_new_from_file(key_file.c_str(), &error);
  if (!settings) return fail(from_gerror(error, texts::kPrintSettingsUnreadable));
  // Only the print settings come from the file; the kept page setup stays.
  keep_settings(settings, nullptr);
  g_object_unref(settings);
  return Done{};
}

// Copies are kept because the objects passed in belong to GTK; a null argument leaves that value
// as it was.
void GtkPrinting::keep_settings(GtkPrintSettings* settings, GtkPageSetup* page_setup) {
  if (settings) {
    GtkPrintSettings* copy = gtk_print_settings_copy(settings);
    if (settings_) g_object_unref(settings_);
    settings_ = copy;
  }
  if (page_setup) {
    GtkPageSetup* copy = gtk_page_setup_copy(page_setup);
    if (page_setup_) g_object_unref(page_setup_);
    page_setup_ = copy;
  }
}

Result<Done, platform::PlatformError> GtkPrinting::start(const platform::PrintJob& job, platform::PrintReports reports) {
  // `running_` is cleared only by `finish` or a failed load, so a second start while busy gets
  // EBUSY.
  if (running_) {
    return fail(platform::PlatformError{std::string(texts::kPrintingBusy), static_cast<std::uint32_t>(EBUSY)});
  }
  running_ = true;
  auto operation = std::make_unique<Operation>();
  operation->owner = this;
  operation->job = job;
  operation->reports = std::move(reports);
  // At most one load is under way: a new operation starts only once the last one has ended.
  if (loader_.joinable()) loader_.join();
  GtkShell& shell = shell_;
  // Shell is captured by reference and this object only weakly: the thread never touches
  // GtkPrinting, only the operation it owns.
  loader_ = std::jthread([&shell, self = std::weak_ptr<GtkPrinting*>(self_), operation = std::move(operation)]() mutable {
    auto loaded = load_print_document(operation->job.path);
    if (loaded.ok()) operation->document = loaded.value();
    // The operation moves into a shared holder that the posted closure copies; the closure takes
    // it out when it runs.
    auto holder = std::make_shared<std::unique_ptr<Operation>>(std::move(operation));
    auto error = loaded.ok() ? std::optional<platform::PlatformError>() : std::optional(loaded.error());
    shell.post_to_main_loop([self, holder, error] {
      // If the GtkPrinting is gone, nothing happens, and the holder frees the operation together
      // with its document.
      if (self.expired()) return;
      GtkPrinting* printing = *self.lock();
      std::unique_ptr<Operation> operation = std::move(*holder);
      if (error) {
        // A failed load clears `running_` itself and reports with true, since no dialog was shown.
        printing->running_ = false;
        if (operation->reports.failed) operation->reports.failed(*error, true);
        return;
      }
      printing->show_dialog(std::move(operation));
    });
  });
  return Done{};
}

void GtkPrinting::run_again(Operation* operation, bool print_now) {
  // Only the current, unended operation is replaced; a stale or repeated call is ignored.
  if (current_.get() != operation || operation->ended) return;
  operation->ended = true;
  auto next = std::make_unique<Operation>();
  next->owner = this;
  next->job = operation->job;
  // The reports move to the next operation, so the old one can no longer report anything.
  next->reports = std::move(operation->reports);
  // The loaded document is shared by a new reference, not loaded again.
  next->document = POPPLER_DOCUMENT(g_object_ref(operation->document));
  next->dialog_shown = operation->dialog_shown;
  next->preview_pages = operation->preview_pages;
  Operation* released = current_.release();
  // GTK is still inside the old operation's `done`: the next one starts from the main loop.
  struct Handover {
    GtkPrinting* printing;
    std::weak_ptr<GtkPrinting*> self;
    std::unique_ptr<Operation> old_operation;
    std::unique_ptr<Operation> next;
    bool print_now;
  };
  // The weak copy of `self_` lets the idle callback see whether this object is gone.
  auto* handover = new Handover{this, self_, std::unique_ptr<Operation>(released), std::move(next), print_now};
  g_idle_add(
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Handover> taken(static_cast<Handover*>(data));
        // The old operation is freed here, outside its own signals; `running_` has stayed true
        // throughout.
        taken->old_operation.reset();
        if (!taken->self.expired()) taken->printing->show_dialog(std::move(taken->next), taken->print_now);
        return G_SOURCE_REMOVE;
      },
      handover);
}

namespace {

// What the printer enumeration below looks for, and the reference it finds.
struct PrinterSearch {
  std::string name;
  GtkPrinter* found = nullptr;
};

}  // namespace

// GTK's printing without a dialog looks printers up without the virtual ones (its own file
// printer among them), so the preview's Print sends a job of its own to the printer the dialog
// chose, with the dialog's settings, as the dialog's Print would.
void GtkPrinting::send_job(std::unique_ptr<Operation> operation) {
  // Made current so `finish` can recognise it and free it.
  current_ = std::move(operation);
  Operation* shown = current_.get();
  // Reports a failure after the dialog (false) and ends the operation.
  const auto failed = [this, shown](std::string_view why) {
    if (shown->reports.failed) shown->reports.failed(platform::PlatformError{std::string(why), 0}, false);
    finish(shown);
  };
  PrinterSearch search;
  const char* name = settings_ ? gtk_print_settings_get_printer(settings_) : nullptr;
  // With no kept settings the name searched for is empty.
  search.name = name ? name : "";
  gtk_enumerate_printers(
      +[](GtkPrinter* printer, gpointer data) -> gboolean {
        auto* wanted = static_cast<PrinterSearch*>(data);
        // The first printer with the same name is kept with a reference of its own, released once
        // the job has been made; TRUE stops the enumeration.
        if (wanted->name != gtk_printer_get_name(printer)) return FALSE;
        wanted->found = GTK_PRINTER(g_object_ref(printer));
        return TRUE;
      },
      &search, nullptr, TRUE);
  if (!search.found) return failed(texts::kPrinterNotFound);
  // A copy, or a new page setup, so the unref below applies either way.
  GtkPageSetup* setup = page_setup_ ? gtk_page_setup_copy(page_setup_) : gtk_page_setup_new();
  // Stored in the operation, so the destructor releases the job.
  shown->sent_job = gtk_print_job_new(shown->job.title.c_str(), search.found, settings_, setup);
  g_object_unref(search.found);
  GError* error = nullptr;
  cairo_surface_t* surface = gtk_print_job_get_surface(shown->sent_job, &error);
  if (!surface) {
    g_object_unref(setup);
    if (error) g_error_free(error);
    return failed(texts::kPrintSurfaceFailed);
  }
  std::vector<int> pages = shown->preview_pages;
  // No pages from the preview means every page, e.g. a 3-page document sends 0, 1 and 2.
  if (pages.empty()) {
    for (int page = 0; page < poppler_document_get_n_pages(shown->document); ++page) pages.push_back(page);
  }
  // The page setup's page width and height exclude its margins, so each page is placed in that
  // printable area, starting at the top-left margin.
  const double left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
  const double top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
  const double width = gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS);
  const double height = gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS);
  g_object_unref(setup);
  cairo_t* cr = cairo_create(surface);
  for (int number : pages) {
    PopplerPage* page = poppler_document_get_page(shown->document, number);
    if (!page) continue;
    double page_width = 0;
    double page_height = 0;
    poppler_page_get_size(page, &page_width, &page_height);
    cairo_save(cr);
    cairo_translate(cr, left, top);
    place_page(cr, page_width, page_height, width, height);
    poppler_page_render_for_printing(page, cr);
    cairo_restore(cr);
    // Each document page becomes one sheet.
    cairo_show_page(cr);
    g_object_unref(page);
  }
  cairo_destroy(cr);
  // The job sends its spool file as it stands: the document must be complete in it first.
  cairo_surface_finish(surface);
  // The callback runs once sending ends; a GError is reported, then the operation finishes either
  // way.
  gtk_print_job_send(
      shown->sent_job,
      +[](GtkPrintJob*, gpointer data, const GError* sent) {
        auto* operation = static_cast<Operation*>(data);
        if (sent && operation->reports.failed) {
          operation->reports.failed(platform::PlatformError{sent->message, static_cast<std::uint32_t>(sent->code)}, false);
        }
        operation->owner->finish(operation);
      },
      shown, nullptr);
}

void GtkPrinting::show_dialog(std::unique_ptr<Operation> operation, bool print_now) {
  // The preview's Print: no dialog, the kept settings are used.
  if (print_now) return send_job(std::move(operation));
  GtkPrintOperation* gtk = gtk_print_operation_new();
  operation->gtk = gtk;
  gtk_print_operation_set_n_pages(gtk, poppler_document_get_n_pages(operation->document));
  gtk_print_operation_set_job_name(gtk, operation->job.title.c_str());
  // A current page past the end is ignored, e.g. page 5 of a 3-page document.
  if (operation->job.current_page && *operation->job.current_page < static_cast<std::uint32_t>(
                                         poppler_document_get_n_pages(operation->document))) {
    gtk_print_operation_set_current_page(gtk, static_cast<gint>(*operation->job.current_page));
  }
  gtk_print_operation_set_unit(gtk, GTK_UNIT_POINTS);
  // With async allowed, run may return while the dialog is still open; the outcome then comes only
  // through "done".
  gtk_print_operation_set_allow_async(gtk, TRUE);
  gtk_print_operation_set_embed_page_setup(gtk, TRUE);
  if (settings_) gtk_print_operation_set_print_settings(gtk, settings_);
  if (page_setup_) gtk_print_operation_set_default_page_setup(gtk, page_setup_);
  // Each handler gets the raw operation; the destructor disconnects all of them by that pointer.
  g_signal_connect(gtk, "draw-page", G_CALLBACK(on_draw_page), operation.get());
  g_signal_connect(gtk, "request-page-setup", G_CALLBACK(on_request_page_setup), operation.get());
  g_signal_connect(gtk, "preview", G_CALLBACK(on_preview), operation.get());
  g_signal_connect(gtk, "done", G_CALLBACK(on_done), operation.get());
  g_signal_connect(gtk, "status-changed", G_CALLBACK(on_status_changed), operation.get());
  // Made current before running, since signals during the run may call `finish`, which checks
  // `current_`.
  current_ = std::move(operation);
  Operation* shown = current_.get();

  GError* error = nullptr;
  const auto result = gtk_print_operation_run(gtk, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, gtk_window_of(shell_, "main"), &error);
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    // The failure is reported once, unless a signal has already ended the operation; otherwise the
    // GError is freed here.
    if (!shown->ended && shown->reports.failed) {
      shown->reports.failed(from_gerror(error, texts::kPrintDialogFailed), true);
    }
    else if (error) g_error_free(error);
    finish(shown);
    return;
  }
  if (error) g_error_free(error);
  // Run may return after "done" has already ended it; an operation following a preview already has
  // dialog_shown, so it is not reported again.
  if (shown->ended || shown->dialog_shown) return;
  shown->dialog_shown = true;
  if (shown->reports.dialog_shown) shown->reports.dialog_shown();
}

// Ends an operation exactly once, clearing `running_` so the next start is accepted.
void GtkPrinting::finish(Operation* operation) {
  if (operation->ended) return;
  operation->ended = true;
  running_ = false;
  // An operation no longer current is left to whoever holds it, as in `run_again`'s handover.
  if (current_.get() != operation) return;
  // Never freed inside one of its own signals: GTK still holds it there.
  Operation* released = current_.release();
  g_idle_add(
      +[](gpointer data) -> gboolean {
        delete static_cast<Operation*>(data);
        return G_SOURCE_REMOVE;
      },
      released);
}

}  // namespace tarvix::linux_platform
