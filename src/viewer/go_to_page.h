// Moving the built-in viewer to a page, as the bookmark asks: one exchange in the viewer's session,
// retried once with a fresh attach when a cached session turned out stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/viewer_bridge.h"
#include "base/internal_texts.h"

namespace tarvix::viewer {

inline constexpr std::string_view kGoToPageContext = texts::kGoToPageContext;

// Starts the exchange and returns at once. The page the viewer then shows reaches the memory
// through the position poll, not here. Any thread.
void go_to_page(ViewerBridge& bridge, std::uint64_t generation, std::optional<std::string> session,
                std::uint32_t page, bool retry_allowed);

}  // namespace tarvix::viewer
