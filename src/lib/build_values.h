// The program's side of what a platform needs to set itself up.
#pragma once

#include "platform/program_values.h"

namespace tarvix {

// The identity, origin, page protocol and embedded assets of this build.
platform::ProgramValues program_values();

}  // namespace tarvix
