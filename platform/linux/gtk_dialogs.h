// GTK file choosers for the Dialogs service. The save chooser: a worker thread asks, the chooser
// runs modally on the main thread, and the worker waits for the answer. The open chooser: shown
// from the main loop, its answer handed on from its response signal.
#pragma once

#include "platform/dialogs.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

class GtkDialogs : public platform::Dialogs {
 public:
  explicit GtkDialogs(platform::Shell& shell) : shell_(shell) {}
  std::optional<std::string> choose_save_path(const platform::SaveRequest& request) override;
  void choose_open_path(const platform::OpenRequest& request, platform::OpenAnswer answered) override;

 private:
  platform::Shell& shell_;
};

}  // namespace tarvix::linux_platform
