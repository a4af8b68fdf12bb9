// The bar's two bookmark commands: set or clear the bookmark on the page being read, and take the
// built-in viewer back to the bookmarked page. Both act only while a document is read.
#pragma once

#include "app/commands.h"
#include "viewer/viewer_bridge.h"

namespace tarvix {

// Its commands.
namespace commands {

inline constexpr Command<NoArgs> toggle_bookmark{"toggle_bookmark", Runs::Main, false, read_no_args};
inline constexpr Command<NoArgs> go_to_bookmark{"go_to_bookmark", Runs::Main, false, read_no_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::viewer {

// `toggle_bookmark` and `go_to_bookmark`; both answer null, also when there was nothing to do.
void register_bookmark_commands(CommandRegistry& registry, ViewerBridge& bridge);

}  // namespace tarvix::viewer
