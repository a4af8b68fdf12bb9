// The services every handler, task and job reaches: the state, the desktop shell, the pools and
// the journal. Created once at start-up and alive for the whole process.
#pragma once

#include <functional>

#include "lib/app_state.h"
#include "lib/journal.h"
#include "lib/task_pools.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace tarvix {

struct App {
  AppState& state;
  platform::Shell& shell;
  TaskPools& pools;
  const Journal& journal;
  // Set at start-up, before any notice can be shown.
  platform::Notices* notices = nullptr;
  // Sends the bar a fresh state snapshot; set once the snapshot module is wired in.
  std::function<void()> push_ui_state = [] {};

  // Runs `closure` on the main thread; a failed post (the loop has ended) drops it.
  bool post_to_main_loop(platform::Closure closure) const { return shell.post_to_main_loop(std::move(closure)); }
};

}  // namespace tarvix
