// Waiting on the real GTK main loop in tests: the test is the main thread and turns the loop
// itself, blocking between events, until the state it needs has come.
#pragma once

#include <glib.h>

#include <functional>

namespace tarvix::linux_platform {

// Turns the main loop until `done` holds; false when a give-up timer of the loop itself fires
// first.
inline bool turn_loop_until(const std::function<bool()>& done, guint give_up_seconds = 10) {
  bool given_up = false;
  const guint give_up = g_timeout_add_seconds(
      give_up_seconds, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &given_up);
  while (!done() && !given_up) g_main_context_iteration(nullptr, TRUE);
  if (!given_up) g_source_remove(give_up);
  return done();
}

}  // namespace tarvix::linux_platform
