// Printing on GTK: the file is mapped and opened by poppler away from the main thread, then a
// GtkPrintOperation shows GTK's print dialog and draws each page with poppler when GTK asks for
// it. Its preview is a window of ours that draws the one page it shows; its Print button prints
// with the dialog's choices and closing it brings the dialog back. Main thread only, except
// `running`.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/printing.h"

typedef struct _GtkPrintSettings GtkPrintSettings;
typedef struct _GtkPageSetup GtkPageSetup;
typedef struct _PopplerDocument PopplerDocument;

namespace tarvix::linux_platform {

class GtkShell;

// Opens the file for printing without blocking on it: anything but a regular file is refused, the
// bytes are mapped rather than read, a document without pages is refused. Any thread.
Result<PopplerDocument*, platform::PlatformError> load_print_document(const std::string& path);

class GtkPrinting : public platform::Printing {
 public:
  explicit GtkPrinting(GtkShell& shell);
  ~GtkPrinting() override;
  GtkPrinting(const GtkPrinting&) = delete;
  GtkPrinting& operator=(const GtkPrinting&) = delete;

  Result<Done, platform::PlatformError> start(const platform::PrintJob& job, platform::PrintReports reports) override;
  bool running() const override { return running_.load(); }
  void set_print_request_handler(std::function<void()> handler) override;

  // The settings the next dialog opens with (printer, output file, pages), from a GTK print
  // settings key file. The settings of every operation that printed are kept the same way.
  Result<Done, platform::PlatformError> load_settings(const std::string& key_file);

  struct Operation;
  // Called by the operation's signals.
  void keep_settings(GtkPrintSettings* settings, GtkPageSetup* page_setup);
  void finish(Operation* operation);
  // After the preview: the same job again, printed at once or through the dialog again. The
  // operation stays running throughout, so documents asked for meanwhile keep waiting.
  void run_again(Operation* operation, bool print_now);

 private:
  void show_dialog(std::unique_ptr<Operation> operation, bool print_now = false);
  void send_job(std::unique_ptr<Operation> operation);

  GtkShell& shell_;
  std::atomic<bool> running_{false};
  GtkPrintSettings* settings_ = nullptr;
  GtkPageSetup* page_setup_ = nullptr;
  std::unique_ptr<Operation> current_;
  // Closures posted by the loader that run after this object is gone find it expired.
  std::shared_ptr<GtkPrinting*> self_;
  // The file of the last operation is opened here; joined before the next load and on destruction,
  // so it never reads this object once it is gone.
  std::jthread loader_;
};

}  // namespace tarvix::linux_platform
