// The core's side of the built-in PDF viewer: finds the viewer and reuses its session, reads its
// page and zoom into the reading memory, and journals what went wrong on the way. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "base/pending_continuation.h"
#include "platform/viewer_frame.h"
#include "reading/viewer_session.h"
#include "base/internal_texts.h"

namespace tarvix::viewer {

inline constexpr std::string_view kPositionContext = texts::kPositionContext;
// The text logged when the desktop layer offers no way into the built-in viewer.
inline constexpr std::string_view kNoViewerFrameText = texts::kNoViewerFrame;
// The text of an exchange that found no session of the viewer to ask.
inline constexpr std::string_view kNoSessionText = texts::kNoViewerSession;
// A position answer is a few dozen bytes; anything much longer is not one.
inline constexpr std::size_t kMaxAnswerBytes = 4096;
inline constexpr std::size_t kMaxSessionBytes = 128;

// Names of the viewer requests, as the journal prints them.
inline constexpr std::string_view kAttachRequest = "attach";
inline constexpr std::string_view kPositionRequest = "position";
inline constexpr std::string_view kGoToPageRequest = "go_to_page";
inline constexpr std::string_view kOpenFindRequest = "open_find";

// The viewer layer promises one reply at most; a second one must never run a step twice.
template <typename T>
platform::ViewerReply<T> at_most_once(platform::ViewerReply<T> reply) {
  auto pending = std::make_shared<platform::ViewerReply<T>>(std::move(reply));
  return [pending](Result<T, platform::ViewerFrameFailure> result) {
    if (!*pending) return;
    auto step = std::move(*pending);
    *pending = nullptr;
    step(std::move(result));
  };
}

// Reads the viewer's answer text {"page":" 12 ","zoom":1.5}; a part that is missing or unusable
// is absent. A page must be text: decimal, optionally "+", at most 32 bits, not 0.
reading::PositionReport parse_position_reply(std::string_view text);

// The shell's way into the built-in viewer; null when the desktop layer has none.
platform::ViewerFrame* viewer_frame_of(platform::Shell& shell);

// Whether window `main` has its web view `document`.
bool document_view_present(App& app);

class ViewerBridge {
 public:
  using SessionStep = std::function<void(std::optional<std::string> session)>;

  // `frame` may be null: every exchange then ends with a logged failure.
  ViewerBridge(App& app, platform::ViewerFrame* frame) : app_(app), frame_(frame) {}
  ViewerBridge(const ViewerBridge&) = delete;
  ViewerBridge& operator=(const ViewerBridge&) = delete;

  App& app() const { return app_; }
  platform::ViewerFrame* frame() const { return frame_; }

  // Runs `next` with the cached session, else with the session of a fresh attach, else without
  // one (no viewer shown, or it did not answer the attach). `next` runs at most once.
  void with_session(std::optional<std::string> cached, SessionStep next);

  // The position exchange: asks the viewer for its page and zoom, records the answer for
  // `generation`, then runs the continuation if it is still waiting. A failure records an empty
  // answer without session. `context` is logged when the viewer cannot be reached at all, and the
  // exchange then ends without recording (a waiting continuation runs from its timer).
  void capture_position(std::string_view context, std::uint64_t generation, std::optional<std::string> cached,
                        std::shared_ptr<PendingContinuation> continuation);

  // "DevTools <request> : <detail>": a request that could not be sent.
  void journal_send_failure(std::string_view request, const platform::ViewerFrameFailure& failure) const;

 private:
  void ask_position(std::uint64_t generation, std::optional<std::string> session,
                    std::shared_ptr<PendingContinuation> continuation);
  void end_position(std::uint64_t generation, std::optional<std::string> session,
                    const reading::PositionReport& report, const std::shared_ptr<PendingContinuation>& continuation);

  App& app_;
  platform::ViewerFrame* frame_;
};

// Opens the built-in viewer's find box with the keyboard focus in its field: the focus moves into
// `document` first, then the viewer is asked through its session. `answered` runs once: with the
// viewer's answer, or at once with the text of what kept the request from being sent (no
// document view, the focus, no viewer, no session). It never runs when the viewer goes away
// before answering.
using FindAnswer = std::function<void(Result<Done, std::string>)>;
void send_find_keystroke(ViewerBridge& bridge, FindAnswer answered);

// What `App::capture_viewer_position` runs: the position exchange before another document is shown.
std::function<void(std::shared_ptr<PendingContinuation>, std::uint64_t, std::optional<std::string>)> position_capture(
    ViewerBridge& bridge);

}  // namespace tarvix::viewer
