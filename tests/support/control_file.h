// The remote control of the end-to-end hosts: the test appends lines to a file when the state it
// waited for has come, and the host carries out each whole line on the main thread, in order.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "lib/app.h"

namespace tarvix::testing {

// Follows `path` from its start (it need not exist yet) and posts `carry_out(line)` to the main
// loop for every line that has its newline. The thread lives as long as the process, or until the
// main loop refuses work; hosts leave with _Exit so that it never outlives what it uses.
inline void watch_control_file(App& app, std::string path, std::function<void(const std::string&)> carry_out) {
  std::thread([&app, path = std::move(path), carry_out = std::move(carry_out)] {
    std::streamoff done = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ifstream file(path);
      if (!file) continue;
      file.seekg(done);
      std::string line;
      // A last line without its newline is still being written: it is read again next time.
      while (std::getline(file, line) && !file.eof()) {
        done = file.tellg();
        if (!app.post_to_main_loop([&carry_out, line] { carry_out(line); })) return;
      }
    }
  }).detach();
}

}  // namespace tarvix::testing
