// GTK file choosers for the Dialogs service: shown from the main loop, modal over their window,
// their answer handed on from their response signal.
#pragma once

#include "platform/dialogs.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

class GtkDialogs : public platform::Dialogs {
 public:
  explicit GtkDialogs(platform::Shell& shell) : shell_(shell) {}
  void choose_save_path(const platform::SaveRequest& request, platform::SaveAnswer answered) override;
  void choose_open_path(const platform::OpenRequest& request, platform::OpenAnswer answered) override;

 private:
  platform::Shell& shell_;
};

}  // namespace tarvix::linux_platform
