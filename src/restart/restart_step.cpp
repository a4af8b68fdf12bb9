/*
 * Builds the new process's argument list from a RestartStep. For example, tabs ["a.pdf", "b.pdf"],
 * active tab 1, own pid 4200, browser pid 4300 and code "fr" give the two paths, then
 * kTabOption+"1", kWaitOption+"4200,4300" and kLanguageOption+"fr".
 */
#include "restart/restart_step.h"

#include "i18n/language_choice.h"
#include "files/command_line.h"

namespace tarvix::restart {

std::vector<std::string> restart_arguments(const RestartStep& step, std::uint32_t own_pid) {
  std::vector<std::string> arguments(step.tab_paths.begin(), step.tab_paths.end());
  // Only set when a tab was active; index 0 still produces the option.
  if (step.active_tab) arguments.push_back(std::string(files::kTabOption) + std::to_string(*step.active_tab));
  std::string waited = std::string(files::kWaitOption) + std::to_string(own_pid);
  if (step.browser_pid) waited += "," + std::to_string(*step.browser_pid);
  arguments.push_back(std::move(waited));
  arguments.push_back(std::string(i18n::kLanguageOption) + step.language_code);
  return arguments;
}

}  // namespace tarvix::restart
