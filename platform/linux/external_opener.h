// Links handed to the desktop's default program through GIO, which follows the user's choices
// (xdg-mime, the desktop's settings).
#pragma once

#include <string>

#include "platform/services.h"

namespace tarvix::linux_platform {

class GioExternalOpener : public platform::ExternalOpener {
 public:
  Result<Done, std::string> open(const std::string& uri) override;
};

}  // namespace tarvix::linux_platform
