// A free-text annotation that the annotating page sent, to be redrawn in the saved copy.
// The record and its JSON forms: an object with named keys, or [page, rect, value, font].
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cell.h"
#include "base/json.h"
#include "base/result.h"

namespace tarvix::freetext {

struct FreeText {
  std::uint32_t page = 0;
  std::array<double, 4> rect{};
  std::string value;
  std::optional<std::string> font;  // English family name
};

// The free texts' slice of the program's state: what the annotating page last sent, for the next
// saved copy. A page load keeps them.
struct FreeTextState {
  Cell<std::vector<FreeText>> pending_free_texts;
};

Result<FreeText, std::string> read_free_text(const Json& value);
Result<std::vector<FreeText>, std::string> read_free_texts(const Json& value);

}  // namespace tarvix::freetext
