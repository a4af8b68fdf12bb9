/*
 * Printing test double: start records each job with its reports and marks the operation running
 * unless a refusal is scripted.
 */
#include "platform/fake/fake_printing.h"

namespace tarvix::fake {

Result<Done, PlatformError> FakePrinting::start(const PrintJob& job, PrintReports reports) {
  if (refuse_start) return fail(*refuse_start);
  starts.push_back({job, std::move(reports)});
  operation_running = true;
  return Done{};
}

// Calls the stored print handler directly.
bool FakePrinting::request_from_web_view() {
  if (!request_handler) return false;
  request_handler();
  return true;
}

}  // namespace tarvix::fake
