// Printing a PDF file with the desktop's print dialog, whose preview is drawn in a window of our
// own. "A print operation is running" is what the core knows as the print preview being open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/geometry.h"

namespace tarvix::platform {

struct PrintJob {
  std::string path;   // the PDF file, absolute
  std::string title;  // the job's name and the preview window's title
  std::optional<std::uint32_t> current_page;  // 0-based: the page the reader shows, if known
};

// What an operation reports later; each runs on the main thread, at most once.
struct PrintReports {
  // The dialog is on the screen.
  std::function<void()> dialog_shown;
  // The operation ended without printing everything it was asked to; `before_dialog` says that
  // the dialog never appeared (the file could not be read, the dialog could not be made).
  std::function<void(PlatformError error, bool before_dialog)> failed;
};

class Printing {
 public:
  virtual ~Printing() = default;
  // Main thread. Starts an operation for `job` and returns at once; the file is read away from the
  // main thread and the dialog shown afterwards. Refused while another operation runs.
  virtual Result<Done, PlatformError> start(const PrintJob& job, PrintReports reports) = 0;
  // Any thread: from `start` until the dialog, the preview and the sending of pages have all ended.
  virtual bool running() const = 0;
  // Main thread: the web views asked to print by themselves (a viewer's print button, a page's
  // print()). The web engine's own printing never runs.
  virtual void set_print_request_handler(std::function<void()> handler) = 0;
};

}  // namespace tarvix::platform
