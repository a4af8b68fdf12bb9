#include "reading/viewer_session.h"

#include <cmath>

namespace tarvix::reading {
namespace {

// A report that differs from the restore target is believed only once the grace has run out
// since the first such report.
bool believe_differing_report(Restore& restore, Clock::time_point now) {
  if (restore.stage == RestoreStage::Pending) restore = Restore{RestoreStage::PendingSince, now};
  if (now - restore.since < kRestoreGrace) return false;  // includes a clock that went backwards
  restore = Restore{};
  return true;
}

bool close_zooms(double a, double b) { return std::fabs(a - b) <= kZoomTolerance; }

bool accept_page(ViewerSession& session, std::uint32_t page, Clock::time_point now) {
  if (session.page_restore.stage == RestoreStage::Settled) return true;
  if (page == session.page_target) {
    session.page_restore = Restore{};
    return true;
  }
  return believe_differing_report(session.page_restore, now);
}

bool accept_zoom(ViewerSession& session, double zoom, Clock::time_point now) {
  if (session.zoom_restore.stage == RestoreStage::Settled) return true;
  if (close_zooms(zoom, session.zoom_target)) {
    session.zoom_restore = Restore{};
    return true;
  }
  return believe_differing_report(session.zoom_restore, now);
}

// The first zoom of a document opened without a remembered one is the viewer's default and is
// not stored; coming back to it forgets the stored zoom.
std::optional<std::optional<double>> store_accepted_zoom(ViewerSession& session, double zoom) {
  if (!session.default_zoom) session.default_zoom = zoom;
  if (session.opened_with_zoom || !close_zooms(zoom, *session.default_zoom)) {
    if (!session.stored_zoom || !close_zooms(*session.stored_zoom, zoom)) {
      session.stored_zoom = zoom;
      return std::optional<double>(zoom);
    }
    return std::nullopt;
  }
  if (session.stored_zoom) {
    session.stored_zoom.reset();
    return std::optional<double>();
  }
  return std::nullopt;
}

}  // namespace

void reset_viewer_session(ViewerSession& session, std::string path, std::uint32_t remembered_page,
                          std::optional<double> remembered_zoom) {
  session.default_zoom.reset();
  session.stored_zoom = remembered_zoom;
  session.shown_path = std::move(path);
  session.devtools_session.reset();
  session.last_page.reset();
  session.query_started_at.reset();
  session.page_target = remembered_page;
  session.page_restore = Restore{remembered_page >= 2 ? RestoreStage::Pending : RestoreStage::Settled, {}};
  session.zoom_target = remembered_zoom.value_or(0);
  session.zoom_restore = Restore{remembered_zoom ? RestoreStage::Pending : RestoreStage::Settled, {}};
  session.generation += 1;
  session.opened_with_zoom = remembered_zoom.has_value();
}

std::optional<PositionChange> apply_position_report(ViewerSession& session, std::uint64_t generation,
                                                    std::optional<std::string> devtools_session,
                                                    const PositionReport& report, Clock::time_point now) {
  if (session.generation != generation) return std::nullopt;
  session.query_started_at.reset();
  session.devtools_session = std::move(devtools_session);

  PositionChange change;
  if (report.page && *report.page != 0 && accept_page(session, *report.page, now) && session.last_page != report.page) {
    session.last_page = report.page;
    change.page = report.page;
  }
  // The bridge only hands over positive finite zooms; anything else would poison the default.
  const bool usable_zoom = report.zoom && std::isfinite(*report.zoom) && *report.zoom > 0;
  if (usable_zoom && accept_zoom(session, *report.zoom, now)) change.zoom = store_accepted_zoom(session, *report.zoom);

  if (!session.shown_path || (!change.page && !change.zoom)) return std::nullopt;
  change.path = *session.shown_path;
  return change;
}

}  // namespace tarvix::reading
