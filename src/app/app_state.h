// AppState: what every mode shares (the document shown, the editing page and its unsaved work,
// start-up timings). The cells whose types belong to a feature (tabs, bar heights, the signature
// frame, the free texts) sit in that feature's slice. Every cell but `started_at` sits behind its
// own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/cell.h"

// Held by pointer only, so that a module including the state does not pull in the PDF and page
// content modules behind them.
namespace tarvix::editor {
struct GivenDocument;
}
namespace tarvix::text_edit {
struct TextEditSession;
}

namespace tarvix {

using Clock = std::chrono::steady_clock;

// Which editing page the document zone shows. Stored as one byte; any other value means None.
enum class EditorKind : std::uint8_t {
  Annotate = 0,
  Redact = 1,
  TextEdit = 2,
  None = 255,
};

EditorKind editor_kind_from_byte(std::uint8_t value);

// A page the document zone was asked to load, and when: only that page's finished load is timed
// against it (a reading load that ends after an editing page was asked for is not).
struct RequestedLoad {
  Clock::time_point at;
  EditorKind kind = EditorKind::None;
};

struct AppState {
  explicit AppState(Clock::time_point start) : started_at(start) {}

  const Clock::time_point started_at;
  Cell<std::optional<RequestedLoad>> requested_load;
  Cell<std::optional<std::filesystem::path>> current_document;
  Cell<std::uint64_t> redaction_zone_count{0};
  Cell<std::shared_ptr<text_edit::TextEditSession>> text_session;
  Cell<std::uint64_t> revision{0};
  Cell<std::optional<std::filesystem::path>> pending_open;
  Cell<bool> ready_logged{false};
  // Whether the document view is loading a page, as last told to the bar (app/document_loading.h).
  Cell<bool> document_loading{false};
  Cell<std::uint8_t> editor_kind{static_cast<std::uint8_t>(EditorKind::None)};
  Cell<bool> editor_unsaved{false};
  // The bytes the editing page last asked for whole, until a page that is no editing page loads.
  Cell<std::shared_ptr<const editor::GivenDocument>> given_document;
  // Counts the resets of `text_session`, so a job that opened a session while a page load reset
  // the cell does not put it back afterwards.
  std::atomic<std::uint64_t> text_session_resets{0};

  // A page of the document zone finished loading: the page's editor cells here start afresh (the
  // signature frame, in its slice, too: see `shell::reset_for_page_load`). The
  // document an editing page was given stays while an editing page loads: the page may have asked
  // for it before its load ended, and asks again when it is new.
  void reset_for_page_load(EditorKind kind);
  // `revision` + 1; it never decreases.
  std::uint64_t bump_revision();
};

}  // namespace tarvix
