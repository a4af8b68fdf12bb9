/*
 * Moves the viewer frame to a page in four steps. go_to_page posts start to the main loop, start
 * gets a session through the bridge, send_page asks the frame for the page, and finish keeps the
 * session that worked in the reading memory under the exchange's generation. An exchange that
 * began with a cached session and allows a retry is run once more without a session when it fails.
 * That second run passes retry_allowed as false, so it never retries again.
 */
#include "viewer/go_to_page.h"

#include <utility>

#include "reading/memory.h"
#include "app/notices.h"
#include "base/internal_texts.h"

namespace tarvix::viewer {

namespace {


// Copied into every callback, so each step sees the request as it was started; started_cached
// records whether the caller supplied a session.
struct Exchange {
  std::uint64_t generation = 0;
  std::uint32_t page = 0;
  bool started_cached = false;
  bool retry_allowed = false;
};

void finish(ViewerBridge& bridge, const Exchange& exchange, std::optional<std::string> session) {
  App& app = bridge.app();
  if (!session) {
    if (exchange.started_cached && exchange.retry_allowed) {
      go_to_page(bridge, exchange.generation, std::nullopt, exchange.page, false);
      return;
    }
    app.journal.write(texts::kBookmarkViewerUnreachableLine);
    return;
  }
  // A failed exchange leaves the cached session alone; a successful one for a document that is
  // no longer shown must not overwrite the new document's.
  if (app.memory) app.memory->keep_devtools_session(exchange.generation, std::move(*session));
}

void send_page(ViewerBridge& bridge, const Exchange& exchange, std::optional<std::string> session) {
  if (!session) {
    finish(bridge, exchange, std::nullopt);
    return;
  }
  auto sent = bridge.frame()->go_to_page(
      *session, exchange.page,
      at_most_once<bool>([&bridge, exchange, session](Result<bool, platform::ViewerFrameFailure> reply) {
        if (!reply.ok()) {
          finish(bridge, exchange, std::nullopt);
          return;
        }
        // A false reply still means the viewer was reached: the line is journaled and the session
        // is kept all the same.
        if (!reply.value()) {
          bridge.app().journal.write(texts::viewer_request_no_effect_line(kGoToPageRequest));
        }
        finish(bridge, exchange, session);
      }));
  if (!sent.ok()) {
    bridge.journal_send_failure(kGoToPageRequest, sent.error());
    finish(bridge, exchange, std::nullopt);
  }
}

void start(ViewerBridge& bridge, const Exchange& exchange, std::optional<std::string> session) {
  if (!bridge.frame()) {
    log_failure(bridge.app(), kGoToPageContext, std::nullopt, kNoViewerFrameText);
    return;
  }
  bridge.with_session(std::move(session), [&bridge, exchange](std::optional<std::string> found) {
    send_page(bridge, exchange, std::move(found));
  });
}

}  // namespace

void go_to_page(ViewerBridge& bridge, std::uint64_t generation, std::optional<std::string> session,
                std::uint32_t page, bool retry_allowed) {
  App& app = bridge.app();
  if (!document_view_present(app)) return;
  const Exchange exchange{generation, page, session.has_value(), retry_allowed};
  const bool posted = app.post_to_main_loop(
      [&bridge, exchange, session = std::move(session)]() mutable { start(bridge, exchange, std::move(session)); });
  if (!posted) log_failure(app, kGoToPageContext, std::nullopt, texts::kEventLoopEnded);
}

}  // namespace tarvix::viewer
