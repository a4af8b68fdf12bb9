#include "viewer/position_poll.h"

#include <utility>

#include "reading/memory.h"
#include "app/notices.h"
#include "app/view_mode.h"
#include "base/internal_texts.h"

namespace tarvix::viewer {

void poll_viewer_position(ViewerBridge& bridge, reading::Clock::time_point now) {
  App& app = bridge.app();
  if (current_view_mode(app.state) != ViewMode::Reading) return;
  if (app.print_preview_open()) return;
  if (!document_view_present(app) || !app.memory) return;
  auto query = app.memory->begin_position_query(now);
  if (!query) return;
  const bool posted = app.post_to_main_loop([&bridge, generation = query->generation,
                                             session = std::move(query->devtools_session)]() mutable {
    bridge.capture_position(kPositionContext, generation, std::move(session), nullptr);
  });
  // The question stays marked as started: the next one waits for the unanswered-query rule.
  if (!posted) log_failure(app, kPositionContext, std::nullopt, texts::kEventLoopEnded);
}

void poll_viewer_position(ViewerBridge& bridge) { poll_viewer_position(bridge, reading::Clock::now()); }

void PositionPoll::start() {
  if (running_) return;
  running_ = true;
  set_next_tick();
}

void PositionPoll::stop() {
  running_ = false;
  bridge_.app().shell.cancel_timer(std::exchange(next_tick_, platform::TimerId::None));
}

void PositionPoll::set_next_tick() {
  // Ticks do not wait for earlier questions: the tick itself skips while one is in flight.
  next_tick_ = bridge_.app().shell.post_after(interval_, [this] {
    next_tick_ = platform::TimerId::None;
    poll_viewer_position(bridge_);
    if (running_) set_next_tick();
  });
}

}  // namespace tarvix::viewer
