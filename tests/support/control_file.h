// The remote control of the end-to-end hosts: the test appends lines to a file when the state it
// waited for has come, and the host carries out each whole line on the main thread, in order.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"

namespace tarvix::testing {

struct ControlFileWatch {
  App& app;
  std::string path;
  std::function<void(const std::string&)> carry_out;
  std::streamoff done = 0;
};

inline constexpr std::chrono::milliseconds kControlFileInterval{100};

// Main loop: posts `carry_out` for each whole line the file gained, then sets the next look.
inline void read_control_file(const std::shared_ptr<ControlFileWatch>& watch) {
  if (std::ifstream file(watch->path); file) {
    file.seekg(watch->done);
    std::string line;
    // A last line without its newline is still being written: it is read again next time.
    while (std::getline(file, line) && !file.eof()) {
      watch->done = file.tellg();
      if (!watch->app.post_to_main_loop([watch, line] { watch->carry_out(line); })) return;
    }
  }
  watch->app.shell.post_after(kControlFileInterval, [watch] { read_control_file(watch); });
}

// Follows `path` from its start (it need not exist yet) and posts `carry_out(line)` to the main
// loop for every line that has its newline. It looks on the main loop's timers, so it ends with
// the loop and never outlives what it uses.
inline void watch_control_file(App& app, std::string path, std::function<void(const std::string&)> carry_out) {
  auto watch = std::make_shared<ControlFileWatch>(ControlFileWatch{app, std::move(path), std::move(carry_out)});
  app.shell.post_after(kControlFileInterval, [watch] { read_control_file(watch); });
}

}  // namespace tarvix::testing
