// The content checks of a redaction's pages, run beside the reading of the next pages: only one
// thread may use the document, but scanning a page's decoded content needs nothing of it, and on a
// long job the scans are most of the time spent. Results come back in the order the pages came in.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <vector>

#include "base/task_pools.h"
#include "content/old_content.h"

namespace tarvix::cover {

using content::OldContent;
using content::ContentScan;

// Decoded content held by scans not yet finished, past which `add` waits for the oldest: a few
// huge pages must not all sit in memory at once.
inline constexpr std::size_t kMaxContentInFlight = std::size_t{64} << 20;

// Helper threads for a job on this machine: none on a single processor, at most three.
std::size_t content_scan_helpers();

class ContentScans {
 public:
  // `helpers` 0: each page is scanned by `add` itself.
  explicit ContentScans(std::size_t helpers = content_scan_helpers(),
                        std::size_t max_in_flight = kMaxContentInFlight);
  ContentScans(const ContentScans&) = delete;
  ContentScans& operator=(const ContentScans&) = delete;

  // An empty content to read the next page into: the room of a page already scanned when there
  // is one, as fresh memory costs more to touch than reading the page does.
  OldContent room();
  // Starts the scan of one page's content.
  void add(OldContent content);
  // The scan of the oldest page added and not yet taken, once it is done. Only after an `add`.
  ContentScan take();

 private:
  struct Finished {
    ContentScan scan;
    OldContent content;
  };
  struct Running {
    std::future<Finished> finished;
    std::size_t bytes = 0;
  };
  // Moves the oldest running scan, once done, to `done_`, and its content's room to `spare_`.
  void finish_oldest();
  // Keeps a scanned page's room for a later page, unless it is larger than the bound.
  void keep_room(OldContent content);

  std::deque<ContentScan> done_;
  std::deque<Running> running_;
  std::vector<OldContent> spare_;
  std::size_t bytes_in_flight_ = 0;
  std::size_t max_in_flight_;
  std::size_t helpers_;  // 0: `add` scans each page itself
  // Last: destroyed first, it finishes the scans still queued before the rest goes.
  ThreadPool pool_;
};

}  // namespace tarvix::cover
