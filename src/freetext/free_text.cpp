/*
 * Reads FreeText records from JSON, in either of two shapes: an object with page, rect, value and
 * an optional font, or a four-element array in that same order. Both paths share read_rect, which
 * requires exactly four numbers and leaves its first mismatch in the RecordReader. read_free_texts
 * applies read_free_text to each element through read_list. Every failure comes back as the
 * reader's message text in a failed Result.
 */
#include "freetext/free_text.h"

#include "base/arguments.h"
#include "base/record_reader.h"

namespace tarvix::freetext {

namespace {

// Does nothing once the reader has failed, so an earlier error is kept. The loop stops at the
// first element that is not a number, so later entries of text.rect keep their previous values.
void read_rect(RecordReader& reader, const Json* rect, FreeText& text) {
  if (!reader.ok()) return;
  if (!rect) {
    reader.fail_with("missing field `rect`");
    return;
  }
  if (!(rect->is_array() && rect->size() == 4)) {
    reader.fail_with(describe_mismatch(*rect, "an array of length 4"));
    return;
  }
  for (std::size_t i = 0; reader.ok() && i < 4; ++i) {
    if (!(*rect)[i].is_number()) {
      reader.fail_with(describe_mismatch((*rect)[i], "f64"));
    } else {
      text.rect[i] = (*rect)[i].get<double>();
    }
  }
}

// The same record written as [page, rect, value, font], which the JSON reader accepts too.
Result<FreeText, std::string> read_free_text_array(const Json& value) {
  if (value.size() != 4) {
    return fail("invalid length " + std::to_string(value.size()) + ", expected struct FreeText with 4 elements");
  }
  FreeText text;
  const Json& page = value[0];
  // The page must be an unsigned integer that fits in 32 bits. For example, 4294967296 is reported
  // as a u32 mismatch rather than wrapped.
  if (!page.is_number_unsigned() || page.get<std::uint64_t>() > UINT32_MAX) {
    return fail(describe_mismatch(page, "u32"));
  }
  text.page = static_cast<std::uint32_t>(page.get<std::uint64_t>());
  // This reader only carries read_rect's error state for the array form.
  RecordReader reader(value);
  read_rect(reader, &value[1], text);
  if (!reader.ok()) return fail(reader.error());
  if (!value[2].is_string()) return fail(describe_mismatch(value[2], "a string"));
  text.value = value[2].get<std::string>();
  // A null font means that no font was chosen, and text.font stays empty.
  if (!value[3].is_null()) {
    if (!value[3].is_string()) return fail(describe_mismatch(value[3], "a string"));
    text.font = value[3].get<std::string>();
  }
  return text;
}

}  // namespace

Result<FreeText, std::string> read_free_text(const Json& value) {
  if (value.is_array()) return read_free_text_array(value);
  RecordReader reader(value);
  FreeText text;
  if (reader.expect_object("FreeText")) {
    text.page = reader.unsigned32("page");
    // The member is looked up only while the reader is still ok. If it is absent, the null pointer
    // makes read_rect report the missing `rect`.
    read_rect(reader, reader.ok() ? reader.member("rect") : nullptr, text);
    text.value = reader.string("value");
    text.font = reader.optional_string("font");
  }
  // One check after all the reads returns whatever error the reader holds.
  if (!reader.ok()) return fail(reader.error());
  return text;
}

Result<std::vector<FreeText>, std::string> read_free_texts(const Json& value) {
  return read_list<FreeText>(value, read_free_text);
}

}  // namespace tarvix::freetext
