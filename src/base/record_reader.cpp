/*
 * Reads typed fields from a JSON object, keeping only the first error. Once anything has failed,
 * each getter returns a zero or empty value, so a caller can read every field and check ok() once
 * at the end. Required fields fail when absent, while the optional string treats absence and null
 * alike.
 */
#include "base/record_reader.h"

#include <limits>

#include "base/arguments.h"

namespace tarvix {

std::string describe_mismatch_for_list(const Json& value) { return describe_mismatch(value, "a sequence"); }

bool RecordReader::expect_object(std::string_view record_name) {
  if (!value_.is_object()) {
    fail_with(describe_mismatch(value_, "struct " + std::string(record_name)));
    return false;
  }
  return true;
}

void RecordReader::fail_with(std::string reason) {
  // Keeps the earliest reason; later failures leave it unchanged.
  if (error_.empty()) error_ = std::move(reason);
}

const Json* RecordReader::member(std::string_view field) {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(field);
  return it == value_.end() ? nullptr : &*it;
}

const Json* RecordReader::required(std::string_view field) {
  // After a failure, no further lookup is made and no new message is formed: the caller just gets
  // a default.
  if (!ok()) return nullptr;
  const Json* v = member(field);
  if (!v) fail_with("missing field `" + std::string(field) + "`");
  return v;
}

double RecordReader::number(std::string_view field) {
  const Json* v = required(field);
  if (!v) return 0;
  if (!v->is_number()) {
    fail_with(describe_mismatch(*v, "f64"));
    return 0;
  }
  return v->get<double>();
}

std::uint32_t RecordReader::unsigned32(std::string_view field) {
  const Json* v = required(field);
  if (!v) return 0;
  // is_number_unsigned rejects negatives and floats; 4294967296 passes that test but exceeds the
  // u32 maximum 4294967295, so it fails.
  if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    fail_with(describe_mismatch(*v, "u32"));
    return 0;
  }
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

std::string RecordReader::string(std::string_view field) {
  const Json* v = required(field);
  if (!v) return {};
  if (!v->is_string()) {
    fail_with(describe_mismatch(*v, "a string"));
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> RecordReader::optional_string(std::string_view field) {
  if (!ok()) return std::nullopt;
  const Json* v = member(field);
  // Null counts as absent, without error.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail_with(describe_mismatch(*v, "a string"));
    return std::nullopt;
  }
  return v->get<std::string>();
}

}  // namespace tarvix
