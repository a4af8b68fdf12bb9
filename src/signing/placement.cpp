#include "signing/placement.h"

#include "lib/record_reader.h"

namespace tarvix::signing {

Result<Placement, std::string> read_placement(const Json& value) {
  RecordReader reader(value);
  Placement frame;
  if (reader.expect_object("Placement")) {
    frame.page = reader.unsigned32("page");
    frame.left = reader.number("left");
    frame.bottom = reader.number("bottom");
    frame.right = reader.number("right");
    frame.top = reader.number("top");
  }
  if (!reader.ok()) return fail(reader.error());
  return frame;
}

}  // namespace tarvix::signing
