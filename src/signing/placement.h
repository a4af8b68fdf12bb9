// The signature frame the user placed on a page of the annotating page.
// A plain record: the signing code reads it when it writes the signed copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/cell.h"
#include "base/json.h"
#include "base/result.h"

namespace tarvix::signing {

// Coordinates are 32-bit floats: what the page measures, and what the signed copy writes, is
// never finer than that; a number past a float's range becomes infinite and is refused.
struct Placement {
  std::uint32_t page = 0;
  float left = 0;
  float bottom = 0;
  float right = 0;
  float top = 0;
};

// The signing slice of the program's state: the frame the annotating page holds, until a page
// load clears it.
struct SigningState {
  Cell<std::optional<Placement>> signature_frame;
};

// Reads a frame sent by the page, as an object or as the array of its five values in field
// order; the error is the reader's description.
Result<Placement, std::string> read_placement(const Json& value);

}  // namespace tarvix::signing
