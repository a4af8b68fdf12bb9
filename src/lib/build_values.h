// The values of this build that the platform needs to set itself up (see platform/program_values.h).
#pragma once

#include "platform/program_values.h"

namespace tarvix {

// The identity, origin, page protocol and embedded assets of this build.
platform::ProgramValues build_program_values();

}  // namespace tarvix
