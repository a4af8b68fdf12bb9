// Documents that arrive from outside the window's own controls: files dropped on the window and
// the command line of a second launch handed over by the single-instance guard.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "platform/services.h"

namespace tarvix::shell {

void handle_file_drop(App& app, const std::vector<std::string>& paths);
void handle_second_launch(App& app, const platform::SecondLaunch& launch);

}  // namespace tarvix::shell
