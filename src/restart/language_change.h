// Changing the interface language: the choice is stored for the next start, and in reading or on
// the home page the program offers to start again at once in the new language with the same tabs.
#pragma once

#include <string>
#include <cstdint>
#include <memory>

#include "app/app.h"
#include "app/commands.h"
#include "platform/question_dialogs.h"
#include "platform/services.h"
#include "restart/restart_step.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct SetLanguageArgs {
  std::string code;
};
Result<SetLanguageArgs, std::string> read_set_language_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<SetLanguageArgs> set_language{"set_language", Runs::Task, false, read_set_language_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::restart {

// What the command needs of the desktop; any service may be absent.
struct LanguageServices {
  platform::SettingsStore* settings = nullptr;
  platform::QuestionDialogs* questions = nullptr;
  platform::SingleInstanceGuard* guard = nullptr;
  platform::ProgramStarter* starter = nullptr;
  // Handed back to the guard when the new process could not start, so later launches still
  // reach this one.
  platform::SingleInstanceGuard::LaunchHandler on_launch;
  // The language comes from TARVIX_LANGUE, which wins over the stored choice: nothing is stored.
  bool language_from_environment = false;
};

inline constexpr std::string_view kLanguageSetting = "Langue";

// Builds the command line, releases the single-instance guard, starts the new process and ends
// this one with status 0. When the new process cannot start, this one takes its guard back and
// tells the user that the language applies at the next start.
void run_restart(App& app, const LanguageServices& services, const RestartStep& step);

// `set_language` {code}: runs on a worker thread (it waits for the user's answer); answers null,
// or an error when the choice could not be stored.
void set_language(CommandContext& context, const LanguageServices& services);

void register_language_command(CommandRegistry& registry, std::shared_ptr<const LanguageServices> services);

}  // namespace tarvix::restart
