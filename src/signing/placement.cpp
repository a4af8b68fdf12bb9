/*
 * Turns a frame sent as JSON into a Placement, accepting an object with named fields or a
 * five-element array in field order.
 */
#include "signing/placement.h"

#include "base/record_reader.h"

namespace tarvix::signing {

Result<Placement, std::string> read_placement(const Json& value) {
  // An array is rebuilt as the equivalent object and read again, so both forms share one set of
  // checks and error texts.
  if (value.is_array()) {
    // The same five values in field order.
    if (value.size() != 5) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct Placement with 5 elements");
    }
    return read_placement(Json{{"page", value[0]}, {"left", value[1]}, {"bottom", value[2]}, {"right", value[3]},
                               {"top", value[4]}});
  }
  RecordReader reader(value);
  Placement frame;
  if (reader.expect_object("Placement")) {
    frame.page = reader.unsigned32("page");
    frame.left = static_cast<float>(reader.number("left"));
    frame.bottom = static_cast<float>(reader.number("bottom"));
    frame.right = static_cast<float>(reader.number("right"));
    frame.top = static_cast<float>(reader.number("top"));
  }
  // A missing or ill-typed field, or a value that is no object, is reported through the reader's
  // collected error.
  if (!reader.ok()) return fail(reader.error());
  return frame;
}

}  // namespace tarvix::signing
