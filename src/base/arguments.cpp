/*
 * Reads typed members out of a command's JSON argument object and writes the error text when one
 * is missing or mistyped. Each reader finds the key with member, returns the missing text when it
 * is absent, and otherwise checks the JSON type and range before converting. Failures go through
 * invalid, which names the key and command, and through describe_mismatch, which names what was
 * found and what was expected.
 */
#include "base/arguments.h"

#include <cmath>
#include <limits>

namespace tarvix {

namespace {

// Scalars are quoted as JSON text: a string x gives string "x", 3 gives integer `3`; arrays and
// objects show only their kind.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + to_json_text(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + to_json_text(value) + "`";
    case Json::value_t::number_float: return "floating point `" + to_json_text(value) + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

bool is_integer(const Json& value) {
  return value.is_number_integer() || value.is_number_unsigned();
}

}  // namespace

std::string describe_mismatch(const Json& found, std::string_view expected) {
  // An integer of the right kind but out of range is an invalid value, not an invalid type.
  const char* kind = is_integer(found) && (expected.starts_with('u') || expected.starts_with('i'))
                         ? "invalid value: "
                         : "invalid type: ";
  // Example: 5000000000 against "u32" gives "invalid value: integer `5000000000`, expected u32",
  // while 1.5 against "u32" gives "invalid type: floating point `1.5`, expected u32".
  return std::string(kind) + describe_found(found) + ", expected " + std::string(expected);
}

// A non-object becomes an empty object, so every lookup finds nothing and each required key
// reports missing.
Arguments::Arguments(std::string_view command, Json object)
    : command_(command), object_(object.is_object() ? std::move(object) : Json::object()) {}

const Json* Arguments::member(std::string_view key) const {
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string Arguments::missing(std::string_view key) const {
  // Key "page" of command "open" gives: invalid args `page` for command `open`: command open
  // missing required key page.
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

Result<double, std::string> Arguments::number(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  // Any JSON number passes, integers included, and is converted to double.
  if (!v->is_number()) return fail(invalid(key, describe_mismatch(*v, "f64")));
  return v->get<double>();
}

Result<std::uint64_t, std::string> Arguments::unsigned64(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  // Only an integer stored as unsigned passes; floats such as 2.0 fail.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  return fail(invalid(key, describe_mismatch(*v, "u64")));
}

Result<std::uint32_t, std::string> Arguments::unsigned32(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  // 4294967295 passes; 4294967296 fails with the invalid-value text.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  return fail(invalid(key, describe_mismatch(*v, "u32")));
}

Result<std::int64_t, std::string> Arguments::signed64(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  // A signed integer is taken as it is; an unsigned one is taken up to INT64_MAX, so 2^63 fails.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  return fail(invalid(key, describe_mismatch(*v, "i64")));
}

Result<bool, std::string> Arguments::boolean(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  if (!v->is_boolean()) return fail(invalid(key, describe_mismatch(*v, "a boolean")));
  return v->get<bool>();
}

Result<std::string, std::string> Arguments::string(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  if (!v->is_string()) return fail(invalid(key, describe_mismatch(*v, "a string")));
  return v->get<std::string>();
}

Result<std::optional<std::string>, std::string> Arguments::optional_string(std::string_view key) const {
  const Json* v = member(key);
  // Absent and null both give an empty optional without error; any other non-string fails.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(invalid(key, describe_mismatch(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>, std::string> Arguments::optional_boolean(std::string_view key) const {
  const Json* v = member(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return fail(invalid(key, describe_mismatch(*v, "a boolean")));
  return std::optional<bool>(v->get<bool>());
}

Result<Json, std::string> Arguments::value(std::string_view key) const {
  const Json* v = member(key);
  if (!v) return fail(missing(key));
  // Copies the member whatever its type, null included.
  return *v;
}

}  // namespace tarvix
