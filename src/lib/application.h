// The program's life: build the configuration, keep a single instance, create the state and the
// command registry, hook the shell's pages, calls and events, and set up window `main` with its
// two web views and the documents of the command line when the loop starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "lib/dispatch.h"
#include "platform/dialogs.h"
#include "platform/platform_services.h"
#include "platform/printing.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace tarvix {

// The instant the process started, taken before anything else in main.
struct ProcessStart {
  Clock::time_point instant = Clock::now();
};

// What a test host adds to the program: more command work, more pages, a step after set-up.
struct ApplicationHooks {
  std::function<void(CommandRegistry&)> register_commands;
  std::function<std::optional<platform::PageResponse>(const std::string& path)> serve_page;
  std::function<void(App&)> after_set_up;
};

// Runs the program; returns the exit status when the event loop ends (0 at once for a launch
// handed over to the running instance).
int run_application(ProcessStart start, const PlatformServices& services, const std::vector<std::string>& arguments,
                    const ApplicationHooks& hooks = {});

}  // namespace tarvix
