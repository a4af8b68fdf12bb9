/*
 * Parses without exceptions; serialises compactly, replacing bad UTF-8.
 */
#include "base/json.h"

namespace tarvix {

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string to_json_text(const Json& value) {
  // Indent -1 gives one line; ensure_ascii false keeps non-ASCII characters as UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarvix
