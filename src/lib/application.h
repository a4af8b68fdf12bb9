// The program's life: build the configuration, create the state and the command registry, hook
// the shell's pages and calls, and create window `main` with its two web views when the loop starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/dispatch.h"
#include "platform/shell.h"

namespace tarvix {

// What a test host adds to the program: more command work, more pages, a step after set-up.
struct ApplicationHooks {
  std::function<void(CommandRegistry&)> register_commands;
  std::function<std::optional<platform::PageResponse>(const std::string& path)> serve_page;
  std::function<void(App&)> after_set_up;
};

// Runs the program on `shell`; returns the exit status when the event loop ends.
int run_application(platform::Shell& shell, const std::vector<std::string>& arguments,
                    const ApplicationHooks& hooks = {});

}  // namespace tarvix
