// What the program knows of the document shown in the built-in viewer: its path, the last page
// and zoom believed from the viewer, the DevTools session to reuse, and the restore targets.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvix::reading {

using Clock = std::chrono::steady_clock;

// How long reports that contradict the URL's page or zoom are disbelieved: the viewer needs a
// moment to apply them after loading.
inline constexpr Clock::duration kRestoreGrace = std::chrono::seconds(5);
// Zooms closer than this are the same zoom (the viewer reports rounded factors).
inline constexpr double kZoomTolerance = 0.001;

enum class RestoreStage {
  Settled,       // nothing to wait for
  Pending,       // target set, no differing report seen yet
  PendingSince,  // the first differing report came at `since`
};

struct Restore {
  RestoreStage stage = RestoreStage::Settled;
  Clock::time_point since{};
  bool operator==(const Restore&) const = default;
};

struct ViewerSession {
  std::optional<double> default_zoom;  // first zoom accepted: the viewer's default for this document
  std::optional<double> stored_zoom;   // what the memory holds for the shown document
  std::optional<std::string> shown_path;
  std::optional<std::string> devtools_session;
  std::optional<std::uint32_t> last_page;
  std::optional<Clock::time_point> query_started_at;
  std::uint32_t page_target = 0;
  Restore page_restore;
  double zoom_target = 0;
  Restore zoom_restore;
  std::uint64_t generation = 0;  // one more for every document shown; only grows
  bool opened_with_zoom = false;
};

// What one answer of the viewer said; each part only when it was usable.
struct PositionReport {
  std::optional<double> zoom;          // finite and > 0
  std::optional<std::uint32_t> page;   // never 0
};

// What an answer changed, to be written into the memory.
struct PositionChange {
  std::string path;
  std::optional<std::uint32_t> page;                 // the new page, when it changed
  std::optional<std::optional<double>> zoom;         // the new stored zoom (none = default), when it changed
};

// A new document is shown: forget the old one and wait for the remembered page and zoom.
void reset_viewer_session(ViewerSession& session, std::string path, std::uint32_t remembered_page,
                          std::optional<double> remembered_zoom);

// Applies one answer of the viewer taken at `now`. Nothing when the answer belongs to an earlier
// document, or when neither page nor zoom changed for a shown document.
std::optional<PositionChange> apply_position_report(ViewerSession& session, std::uint64_t generation,
                                                    std::optional<std::string> devtools_session,
                                                    const PositionReport& report, Clock::time_point now);

}  // namespace tarvix::reading
