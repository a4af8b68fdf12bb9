// The services every handler, task and job reaches: the state, the desktop shell, the pools and
// the journal. Created once at start-up and alive for the whole process.
//
// Each feature keeps its own slice of the state (the cells whose types it declares); `App` holds
// them by reference, named here by declaration only, so that this module includes no feature. A
// feature reads another's slice only when that feature sits below it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/journal.h"
#include "base/pending_continuation.h"
#include "base/task_pools.h"
#include "platform/certificate_picker.h"
#include "platform/dialogs.h"
#include "platform/question_dialogs.h"
#include "platform/printing.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace tarvix {

namespace reading {
class Memory;
}
namespace tabs {
struct TabsState;
}
namespace shell {
struct ShellState;
}
namespace signing {
struct SigningState;
}
namespace freetext {
struct FreeTextState;
}

struct App {
  AppState& state;
  platform::Shell& shell;
  TaskPools& pools;
  const Journal& journal;
  // The features' slices of the state.
  tabs::TabsState& tabs;
  shell::ShellState& bar;
  signing::SigningState& signing;
  freetext::FreeTextState& free_texts;
  // Set at start-up, before any notice can be shown.
  platform::Notices* notices = nullptr;
  platform::Dialogs* dialogs = nullptr;
  platform::QuestionDialogs* questions = nullptr;
  platform::CertificatePicker* certificate_picker = nullptr;
  // Hands links to the desktop's default programs; absent, external links are only journalled.
  platform::ExternalOpener* opener = nullptr;
  // The reading memory, from set-up on.
  reading::Memory* memory = nullptr;
  // Whether our print operation is running: documents opened meanwhile wait for its end.
  std::function<bool()> print_preview_open = [] { return false; };
  // The print dialog and its preview, from start-up on; absent where nothing can print.
  platform::Printing* printing = nullptr;
  // Asks the built-in viewer for its page and zoom before the shown document is replaced; the
  // reply runs the continuation. Unset: the timer runs it.
  std::function<void(std::shared_ptr<PendingContinuation>, std::uint64_t generation,
                     std::optional<std::string> viewer_session)>
      capture_viewer_position;
  // Sends the bar a fresh state snapshot; set once the snapshot module is wired in.
  std::function<void()> push_ui_state = [] {};

  // Runs `closure` on the main thread; a failed post (the loop has ended) drops it.
  bool post_to_main_loop(platform::Closure closure) const { return shell.post_to_main_loop(std::move(closure)); }
};

}  // namespace tarvix
