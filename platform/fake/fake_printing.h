// Scriptable printing for tests: the test says whether an operation runs, keeps the reports of
// each start to deliver them when it likes, and plays a web view asking to print.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "platform/printing.h"

namespace tarvix::fake {

using namespace tarvix::platform;

class FakePrinting : public Printing {
 public:
  struct Start {
    PrintJob job;
    PrintReports reports;
  };

  // A start that is not refused marks the operation as running, as the real one does.
  Result<Done, PlatformError> start(const PrintJob& job, PrintReports reports) override;
  bool running() const override { return operation_running.load(); }
  void set_print_request_handler(std::function<void()> handler) override { request_handler = std::move(handler); }

  // Plays a web view's own print request; false when no handler was set.
  bool request_from_web_view();

  std::atomic<bool> operation_running{false};
  std::optional<PlatformError> refuse_start;
  std::vector<Start> starts;
  std::function<void()> request_handler;
};

}  // namespace tarvix::fake
