// The `redact_document` command: paints the page's shapes into a new copy of the current
// document, writes it where the user chose, and shows it for reading.
#pragma once

#include "lib/dispatch.h"

namespace tarvix::cover {

void register_redact_command(CommandRegistry& registry);

}  // namespace tarvix::cover
