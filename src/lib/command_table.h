// The 32 commands of the pages: their names, where they run and what arguments they take.
// Matching is exact (case-sensitive, whole name): no aliases, no prefixes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/arguments.h"

namespace tarvix {

enum class Runs {
  Main,  // answered on the main thread before dispatch returns
  Task,  // an asynchronous task on the worker pool
};

// Reads every argument of a command in table order; the first failure is the reply text.
using ArgumentCheck = std::optional<std::string> (*)(const Arguments&);

struct CommandEntry {
  std::string_view name;
  Runs runs;
  bool raw_body;  // takes the whole PDF as the raw request body
  ArgumentCheck check;
};

std::span<const CommandEntry> command_table();

// nullptr when `name` is not one of the 32.
const CommandEntry* find_command(std::string_view name);

}  // namespace tarvix
