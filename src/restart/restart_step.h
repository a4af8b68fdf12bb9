// What a restart in another language carries over to the new process: the tabs in tab-row order,
// the active one, the processes to wait for, the language; and the command line made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::restart {

struct RestartStep {
  std::vector<std::string> tab_paths;  // as stored: bytes, not necessarily UTF-8
  std::optional<std::size_t> active_tab;
  std::optional<std::uint32_t> browser_pid;
  std::string language_code;
};

// The new process's arguments, program path excluded: each tab path, "--tarvix-onglet=<n>" when a
// tab is active, "--tarvix-attendre=<own>[,<browser>]", "--tarvix-langue=<code>". Paths go through
// unchanged: a name that is not UTF-8 is still the name of the file to reopen.
std::vector<std::string> restart_arguments(const RestartStep& step, std::uint32_t own_pid);

}  // namespace tarvix::restart
