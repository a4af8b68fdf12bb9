// Following the reader without any event from the viewer: once a second the main thread asks the
// built-in viewer for its page and zoom, with at most one question in flight.
#pragma once

#include <chrono>

#include "platform/shell.h"
#include "reading/viewer_session.h"
#include "viewer/viewer_bridge.h"

namespace tarvix::viewer {

inline constexpr std::chrono::milliseconds kPollInterval{1000};

// One tick, main thread: asks the viewer unless the reader is elsewhere (home page, editing mode,
// our print operation), no document was shown, or the previous question is still awaited.
void poll_viewer_position(ViewerBridge& bridge, reading::Clock::time_point now);
void poll_viewer_position(ViewerBridge& bridge);

// The rhythm, on the main loop's timers: each tick sets the next, and the ticks end when the loop
// takes no more timers or when this object goes away. Main thread only.
class PositionPoll {
 public:
  explicit PositionPoll(ViewerBridge& bridge, std::chrono::milliseconds interval = kPollInterval)
      : bridge_(bridge), interval_(interval) {}
  PositionPoll(const PositionPoll&) = delete;
  PositionPoll& operator=(const PositionPoll&) = delete;
  ~PositionPoll() { stop(); }

  // The first tick comes one interval after this; later calls do nothing until `stop`.
  void start();
  void stop();

 private:
  void set_next_tick();

  ViewerBridge& bridge_;
  const std::chrono::milliseconds interval_;
  bool running_ = false;
  platform::TimerId next_tick_ = platform::TimerId::None;
};

}  // namespace tarvix::viewer
