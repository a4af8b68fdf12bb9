// Printing the document shown for reading, and the documents asked for meanwhile: they wait in
// `pending_open` while our print operation runs, and a poll on the main loop opens the latest one
// after.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/result.h"

namespace tarvix::viewer {

inline constexpr std::chrono::milliseconds kPrintProbeInterval{250};

// Main thread: starts the print dialog on the current document. A second request while one
// operation runs does nothing. The error is the detail that `print_failed` is shown with.
Result<Done, std::string> show_print_preview(App& app);

// Main thread, from `show_document` while printing: parks `path` as the one to open afterwards
// and starts the waiter when nothing was parked before.
void defer_document_until_print_ends(App& app, const std::filesystem::path& path);

// Any thread: the poll probes on the main loop at once, then every kPrintProbeInterval while
// printing; once printing has ended it runs `open_pending_document`.
void start_print_waiter(App& app);

// Main thread: opens the parked document, if any is still parked.
void open_pending_document(App& app);

}  // namespace tarvix::viewer
