// Reading a record (Placement, FreeText, ...) out of a JSON object, with the JSON reader's
// descriptions as errors ("missing field `page`", "invalid type: ..., expected f64").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tarvix {

class RecordReader {
 public:
  explicit RecordReader(const Json& value) : value_(value) {}

  // Fails unless the value is an object; call first.
  bool expect_object(std::string_view record_name);
  double number(std::string_view field);
  std::uint32_t unsigned32(std::string_view field);
  std::string string(std::string_view field);
  std::optional<std::string> optional_string(std::string_view field);
  // The member, for nested readers; null when missing.
  const Json* member(std::string_view field);
  void fail_with(std::string reason);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const Json* required(std::string_view field);
  const Json& value_;
  std::string error_;
};

std::string describe_mismatch_for_list(const Json& value);

// Reads a list: every element through `read_one`; the first failure wins.
template <typename T, typename ReadOne>
Result<std::vector<T>, std::string> read_list(const Json& value, ReadOne read_one) {
  if (!value.is_array()) return fail(describe_mismatch_for_list(value));
  std::vector<T> items;
  items.reserve(value.size());
  for (const Json& element : value) {
    auto item = read_one(element);
    if (!item.ok()) return fail(item.error());
    items.push_back(std::move(item.value()));
  }
  return items;
}

}  // namespace tarvix
