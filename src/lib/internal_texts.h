// The program's internal texts (base/internal_texts.h), and the replies to pages whose call is not
// carried out, which name the product and so cannot live in the bottom layer.
#pragma once

#include <string>
#include <string_view>

#include "base/internal_texts.h"
#include "config/identity_values.h"

namespace tarvix::texts {

// Replies to a page whose call is not carried out; pages read them, people rarely do, hence English.
inline std::string command_not_available_text(std::string_view command) {
  return "command `" + std::string(command) + "` is not available in this version of " +
         std::string(config::generated::kProductName);
}
inline std::string command_not_allowed_text(std::string_view command) {
  return "command " + std::string(command) + " is not allowed from this page";
}
inline std::string framework_command_not_allowed_text(std::string_view command, std::string_view window,
                                                      std::string_view web_view) {
  return std::string(command) + " not allowed on window " + std::string(window) + ", webview " + std::string(web_view);
}

}  // namespace tarvix::texts
