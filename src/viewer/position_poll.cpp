#include "viewer/position_poll.h"

#include "reading/memory.h"
#include "shell/notices.h"
#include "shell/ui_state.h"
#include "lib/internal_texts.h"

namespace tarvix::viewer {

namespace {


}  // namespace

void poll_viewer_position(ViewerBridge& bridge, reading::Clock::time_point now) {
  App& app = bridge.app();
  if (shell::current_view_mode(app.state) != shell::ViewMode::Reading) return;
  if (app.print_preview_open()) return;
  if (!document_view_present(app) || !app.memory) return;
  auto query = app.memory->begin_position_query(now);
  if (!query) return;
  const bool posted = app.post_to_main_loop([&bridge, generation = query->generation,
                                             session = std::move(query->devtools_session)]() mutable {
    bridge.capture_position(kPositionContext, generation, std::move(session), nullptr);
  });
  // The question stays marked as started: the next one waits for the unanswered-query rule.
  if (!posted) shell::log_failure(app, kPositionContext, std::nullopt, texts::kEventLoopEnded);
}

void poll_viewer_position(ViewerBridge& bridge) { poll_viewer_position(bridge, reading::Clock::now()); }

void PositionPoll::start() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void PositionPoll::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

void PositionPoll::run(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, stop, interval_, [] { return false; }) || stop.stop_requested()) return;
    }
    // Ticks do not wait for earlier questions: the tick itself skips while one is in flight.
    if (!bridge_.app().post_to_main_loop([&bridge = bridge_] { poll_viewer_position(bridge); })) return;
  }
}

}  // namespace tarvix::viewer
