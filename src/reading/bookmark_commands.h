// The bar's two bookmark commands: set or clear the bookmark on the page being read, and take the
// built-in viewer back to the bookmarked page. Both act only while a document is read.
#pragma once

#include "lib/dispatch.h"
#include "viewer/viewer_bridge.h"

namespace tarvix::reading {

// `toggle_bookmark` and `go_to_bookmark`; both answer null, also when there was nothing to do.
void register_bookmark_commands(CommandRegistry& registry, viewer::ViewerBridge& bridge);

}  // namespace tarvix::reading
