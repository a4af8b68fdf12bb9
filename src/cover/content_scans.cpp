#include "cover/content_scans.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace tarvix::cover {

using content::OldContent;
using content::ContentScan;
using content::scan_old_content;

std::size_t content_scan_helpers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : std::min<std::size_t>(3, processors - 1);
}

ContentScans::ContentScans(std::size_t helpers, std::size_t max_in_flight)
    : max_in_flight_(max_in_flight), helpers_(helpers), pool_(std::max<std::size_t>(1, helpers)) {}

OldContent ContentScans::room() {
  while (!running_.empty() && running_.front().finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    finish_oldest();
  }
  if (spare_.empty()) return {};
  OldContent content = std::move(spare_.back());
  spare_.pop_back();
  content.text.clear();
  content.joins.clear();
  return content;
}

void ContentScans::add(OldContent content) {
  if (helpers_ == 0) {
    done_.push_back(scan_old_content(content.text, content.joins));
    keep_room(std::move(content));
    return;
  }
  const std::size_t bytes = content.text.size();
  // Each page waiting holds its room: no more than the helpers can take next.
  while (!running_.empty() && (bytes_in_flight_ + bytes > max_in_flight_ || running_.size() > helpers_)) finish_oldest();
  auto finished = pool_.run([content = std::move(content)]() mutable {
    ContentScan scan = scan_old_content(content.text, content.joins);
    return Finished{std::move(scan), std::move(content)};
  });
  running_.push_back(Running{std::move(finished), bytes});
  bytes_in_flight_ += bytes;
}

ContentScan ContentScans::take() {
  if (done_.empty()) finish_oldest();
  ContentScan scan = std::move(done_.front());
  done_.pop_front();
  return scan;
}

void ContentScans::finish_oldest() {
  Running oldest = std::move(running_.front());
  running_.pop_front();
  bytes_in_flight_ -= oldest.bytes;
  Finished finished = oldest.finished.get();  // a scan's exception (out of memory) goes to the caller
  done_.push_back(std::move(finished.scan));
  keep_room(std::move(finished.content));
}

void ContentScans::keep_room(OldContent content) {
  // The room of a page larger than the bound goes: kept, a few such rooms would hold a few large
  // pages' worth of memory for the rest of the job.
  if (content.text.capacity() > max_in_flight_) return;
  spare_.push_back(std::move(content));
}

}  // namespace tarvix::cover
