// Reading a command's arguments by key, with the framework's error texts:
// "invalid args `key` for command `name`: <reason>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tarvix {

class Arguments {
 public:
  // `object` is the parsed argument object; anything that is not an object counts as empty.
  Arguments(std::string_view command, Json object);

  // Errors are the whole reply text.
  Result<double, std::string> number(std::string_view key) const;
  Result<std::uint64_t, std::string> unsigned64(std::string_view key) const;
  Result<std::uint32_t, std::string> unsigned32(std::string_view key) const;
  Result<std::int64_t, std::string> signed64(std::string_view key) const;
  Result<bool, std::string> boolean(std::string_view key) const;
  Result<std::string, std::string> string(std::string_view key) const;
  // A missing member or null gives nullopt.
  Result<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  Result<std::optional<bool>, std::string> optional_boolean(std::string_view key) const;
  // The member itself (null when null), for the record readers of later modules.
  Result<Json, std::string> value(std::string_view key) const;

  // The invalid-args text for `key` with a reason.
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;

  const std::string& command() const { return command_; }

 private:
  const Json* member(std::string_view key) const;

  std::string command_;
  Json object_;
};

// How the JSON reader describes a value it did not expect: "invalid type: string \"x\", expected u64".
std::string describe_mismatch(const Json& found, std::string_view expected);

}  // namespace tarvix
