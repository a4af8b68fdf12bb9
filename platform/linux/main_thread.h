// Dialogs are GTK's and run on the main thread; a job on another thread waits for their answer.
#pragma once

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/shell.h"

namespace tarvix::linux_platform {

// Runs `ask` on the main thread (at once when already there) and waits for its answer;
// `ended` when the main loop has ended and nothing will run it.
template <typename Ask>
auto ask_on_main_thread(platform::Shell& shell, Ask ask, std::invoke_result_t<Ask> ended) -> std::invoke_result_t<Ask> {
  using Answer = std::invoke_result_t<Ask>;
  if (shell.on_main_thread()) return ask();
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  if (!shell.post_to_main_loop([answer, ask = std::move(ask)] { answer->set_value(ask()); })) return ended;
  return future.get();
}

}  // namespace tarvix::linux_platform
