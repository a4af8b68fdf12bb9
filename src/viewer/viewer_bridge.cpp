/*
 * Runs the exchanges with the built-in viewer through a `ViewerFrame` and reads its answers.
 * `capture_position` goes through `with_session`, `ask_position` and `end_position`. The last of
 * these records into the reading memory and then runs the continuation. Each failure on that path
 * still reaches `end_position` with no session and an empty report, except a missing frame, which
 * is only logged. `send_find_keystroke` reuses `with_session` for the find request. Every reply
 * goes through `at_most_once`, so no step runs twice.
 */
#include "viewer/viewer_bridge.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/json.h"
#include "reading/memory.h"
#include "app/notices.h"
#include "base/internal_texts.h"

namespace tarvix::viewer {

namespace {


// The same six characters as `isspace` in the C locale, tested without the current locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Example: " +12 " is trimmed to "+12", loses its sign and reads 12. "0", "-3", "1 2" and
// "4294967296" give nothing.
std::optional<std::uint32_t> page_number(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // Only one "+" is allowed, and only after trimming: "+" alone leaves empty text and fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after each digit, so the value stays below 10 × (2^32 − 1) + 10, well inside
    // 64 bits.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // Pages count from 1, so 0 is refused.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A session must be non-empty and at most `kMaxSessionBytes` (128) long.
bool usable_session(const std::string& session) { return !session.empty() && session.size() <= kMaxSessionBytes; }

}  // namespace

reading::PositionReport parse_position_reply(std::string_view text) {
  reading::PositionReport report;
  // Oversized text is not parsed; the report stays empty.
  if (text.size() > kMaxAnswerBytes) return report;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return report;
  // The page must be a JSON string: a bare number such as 12 leaves the page absent.
  if (auto page = parsed->find("page"); page != parsed->end() && page->is_string()) {
    report.page = page_number(page->get_ref<const std::string&>());
  }
  if (auto zoom = parsed->find("zoom"); zoom != parsed->end() && zoom->is_number()) {
    const double value = zoom->get<double>();
    // A zoom of 0, a negative one, NaN or infinity is left absent.
    if (std::isfinite(value) && value > 0) report.zoom = value;
  }
  return report;
}

platform::ViewerFrame* viewer_frame_of(platform::Shell& shell) {
  // A shell offers the viewer only when it also implements `ViewerFrameSource`.
  auto* source = dynamic_cast<platform::ViewerFrameSource*>(&shell);
  return source ? source->viewer_frame() : nullptr;
}

bool document_view_present(App& app) {
  // The same window and view names as `send_find_keystroke` looks up.
  platform::Window* window = app.shell.window("main");
  return window && window->web_view("document");
}

void ViewerBridge::journal_send_failure(std::string_view request, const platform::ViewerFrameFailure& failure) const {
  app_.journal.write(texts::devtools_failed_line(request, failure.detail));
}

void ViewerBridge::with_session(std::optional<std::string> cached, SessionStep next) {
  // A cached session skips the attach and is not checked by `usable_session`.
  if (cached) {
    next(std::move(cached));
    return;
  }
  if (!frame_) {
    next(std::nullopt);
    return;
  }
  // Shared so that both the reply and the send-failure branch can reach the same step.
  auto step = std::make_shared<SessionStep>(std::move(next));
  auto sent = frame_->attach(at_most_once<std::string>([this, step](Result<std::string, platform::ViewerFrameFailure> reply) {
    // A failed attach, or an unusable session, continues without a session. The attach line is
    // journaled only on success.
    if (!reply.ok() || !usable_session(reply.value())) {
      (*step)(std::nullopt);
      return;
    }
    app_.journal.write(texts::kViewerAttachedLine);
    (*step)(std::move(reply.value()));
  }));
  if (!sent.ok()) {
    journal_send_failure(kAttachRequest, sent.error());
    (*step)(std::nullopt);
  }
}

void ViewerBridge::capture_position(std::string_view context, std::uint64_t generation,
                                    std::optional<std::string> cached,
                                    std::shared_ptr<PendingContinuation> continuation) {
  // Without a frame nothing is recorded and the continuation is not run here.
  if (!frame_) {
    log_failure(app_, context, std::nullopt, kNoViewerFrameText);
    return;
  }
  with_session(std::move(cached), [this, generation, continuation](std::optional<std::string> session) {
    ask_position(generation, std::move(session), continuation);
  });
}

void ViewerBridge::ask_position(std::uint64_t generation, std::optional<std::string> session,
                                std::shared_ptr<PendingContinuation> continuation) {
  // Nothing is ever asked outside the viewer: without its session the exchange has failed.
  if (!session) {
    // No session: an empty report without session is recorded.
    end_position(generation, std::nullopt, {}, continuation);
    return;
  }
  auto sent = frame_->query_position(
      *session, at_most_once<std::string>([this, generation, session, continuation](
                                      Result<std::string, platform::ViewerFrameFailure> reply) {
        if (!reply.ok()) {
          end_position(generation, std::nullopt, {}, continuation);
          return;
        }
        // The session that answered is recorded along with the parsed report.
        end_position(generation, session, parse_position_reply(reply.value()), continuation);
      }));
  if (!sent.ok()) {
    journal_send_failure(kPositionRequest, sent.error());
    end_position(generation, std::nullopt, {}, continuation);
  }
}

void ViewerBridge::end_position(std::uint64_t generation, std::optional<std::string> session,
                                const reading::PositionReport& report,
                                const std::shared_ptr<PendingContinuation>& continuation) {
  // Recording comes first, so the continuation runs after the answer is in the reading memory.
  reading::record_viewer_position(app_, generation, std::move(session), report);
  if (continuation) continuation->run();
}

void send_find_keystroke(ViewerBridge& bridge, FindAnswer answered) {
  App& app = bridge.app();
  platform::Window* window = app.shell.window("main");
  platform::WebView* document = window ? window->web_view("document") : nullptr;
  // Each early return hands `answered` exactly one failure text.
  if (!document) return answered(fail(std::string(texts::kNoDocumentView)));
  if (auto focused = document->focus(); !focused.ok()) return answered(fail(platform::describe(focused.error())));
  platform::ViewerFrame* frame = bridge.frame();
  if (!frame) return answered(fail(std::string(kNoViewerFrameText)));
  std::optional<std::string> cached;
  // The session remembered by the reading memory, if any, avoids a new attach.
  if (app.memory) cached = app.memory->session().devtools_session;
  // A `false` reply means the viewer answered but reported no effect, which is turned into its own
  // failure text.
  auto once = at_most_once<bool>([answered](Result<bool, platform::ViewerFrameFailure> reply) {
    if (!reply.ok()) return answered(fail(reply.error().detail));
    if (!reply.value()) return answered(fail(texts::viewer_request_no_effect_line(kOpenFindRequest)));
    answered(Done{});
  });
  bridge.with_session(std::move(cached), [frame, answered, once](std::optional<std::string> session) {
    if (!session) return answered(fail(std::string(kNoSessionText)));
    auto sent = frame->open_find(*session, once);
    // When sending fails, `answered` is called directly, and `once` never runs.
    if (!sent.ok()) answered(fail(texts::devtools_failed_line(kOpenFindRequest, sent.error().detail)));
  });
}

std::function<void(std::shared_ptr<PendingContinuation>, std::uint64_t, std::optional<std::string>)> position_capture(
    ViewerBridge& bridge) {
  // The bridge is captured by reference and must outlive the returned function.
  return [&bridge](std::shared_ptr<PendingContinuation> continuation, std::uint64_t generation,
                   std::optional<std::string> session) {
    bridge.capture_position(kPositionContext, generation, std::move(session), std::move(continuation));
  };
}

}  // namespace tarvix::viewer
