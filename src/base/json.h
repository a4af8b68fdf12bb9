// JSON for commands, events, stored files and catalogues.
// One place decides how text that is not valid UTF-8 is handled: it is replaced, never thrown.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvix {

using Json = nlohmann::json;

// Parses `text`; nullopt when it is not JSON.
std::optional<Json> parse_json(std::string_view text);

// Serialises compactly; invalid UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const Json& value);

}  // namespace tarvix
