// The Linux implementation of the platform layer, as the program's entry point creates it.
// Nothing of GTK or WebKit shows through this header.
#pragma once

#include <memory>

#include "platform/shell.h"

namespace tarvix::linux_platform {

std::unique_ptr<platform::Shell> create_shell(int& argc, char**& argv);

}  // namespace tarvix::linux_platform
