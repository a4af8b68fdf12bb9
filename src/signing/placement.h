// The signature frame the user placed on a page of the annotating page.
// A plain record: the signing code reads it when it writes the signed copy.
#pragma once

#include <cstdint>
#include <string>

#include "lib/json.h"
#include "lib/result.h"

namespace tarvix::signing {

struct Placement {
  std::uint32_t page = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// Reads a frame sent by the page, as an object or as the array of its five values in field
// order; the error is the reader's description.
Result<Placement, std::string> read_placement(const Json& value);

}  // namespace tarvix::signing
