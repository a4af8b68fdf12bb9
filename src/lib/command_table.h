// The 32 commands of the pages, in one place: each feature declares its own (`commands::...`, in
// the header of the module that answers it) and this list gathers them for dispatch.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "app/commands.h"

namespace tarvix {

inline constexpr std::size_t kCommandCount = 32;

std::span<const CommandEntry> command_table();

// nullptr when `name` is not one of the 32.
const CommandEntry* find_command(std::string_view name);

}  // namespace tarvix
