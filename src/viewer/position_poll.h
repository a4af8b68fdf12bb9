// Following the reader without any event from the viewer: once a second the main thread asks the
// built-in viewer for its page and zoom, with at most one question in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "reading/viewer_session.h"
#include "viewer/viewer_bridge.h"

namespace tarvix::viewer {

inline constexpr std::chrono::milliseconds kPollInterval{1000};

// One tick, main thread: asks the viewer unless the reader is elsewhere (home page, editing mode,
// our print operation), no document was shown, or the previous question is still awaited.
void poll_viewer_position(ViewerBridge& bridge, reading::Clock::time_point now);
void poll_viewer_position(ViewerBridge& bridge);

// The thread that keeps the rhythm: it only sleeps and posts ticks, and ends when a post fails
// (the event loop is over) or when this object goes away.
class PositionPoll {
 public:
  explicit PositionPoll(ViewerBridge& bridge, std::chrono::milliseconds interval = kPollInterval)
      : bridge_(bridge), interval_(interval) {}
  PositionPoll(const PositionPoll&) = delete;
  PositionPoll& operator=(const PositionPoll&) = delete;
  ~PositionPoll() { stop(); }

  // The first tick comes one interval after this; later calls do nothing.
  void start();
  void stop();

 private:
  void run(std::stop_token stop);

  ViewerBridge& bridge_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace tarvix::viewer
