#include "freetext/free_text.h"

#include "lib/arguments.h"
#include "lib/record_reader.h"

namespace tarvix::freetext {

Result<FreeText, std::string> read_free_text(const Json& value) {
  RecordReader reader(value);
  FreeText text;
  if (reader.expect_object("FreeText")) {
    text.page = reader.unsigned32("page");
    const Json* rect = reader.ok() ? reader.member("rect") : nullptr;
    if (reader.ok() && !rect) reader.fail_with("missing field `rect`");
    if (reader.ok() && !(rect->is_array() && rect->size() == 4)) {
      reader.fail_with(describe_mismatch(*rect, "an array of length 4"));
    }
    for (std::size_t i = 0; reader.ok() && i < 4; ++i) {
      if (!(*rect)[i].is_number()) {
        reader.fail_with(describe_mismatch((*rect)[i], "f64"));
      } else {
        text.rect[i] = (*rect)[i].get<double>();
      }
    }
    text.value = reader.string("value");
    text.font = reader.optional_string("font");
  }
  if (!reader.ok()) return fail(reader.error());
  return text;
}

Result<std::vector<FreeText>, std::string> read_free_texts(const Json& value) {
  return read_list<FreeText>(value, read_free_text);
}

}  // namespace tarvix::freetext
