// The commands that only record what the pages report: the bar's measured heights, the number of
// redaction shapes drawn, and whether the editing page has unsaved work.
#pragma once

#include <cstdint>
#include <string>

#include "app/commands.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct ChromeMetricsArgs {
  double top = 0;
  double bottom = 0;
};
struct EditorModifiedArgs {
  bool modified = false;
};
struct RedactionZonesArgs {
  std::uint64_t count = 0;
};
Result<ChromeMetricsArgs, std::string> read_chrome_metrics_args(const Arguments& arguments);
Result<EditorModifiedArgs, std::string> read_editor_modified_args(const Arguments& arguments);
Result<RedactionZonesArgs, std::string> read_redaction_zones_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<ChromeMetricsArgs> chrome_metrics{"chrome_metrics", Runs::Main, false,
                                                           read_chrome_metrics_args};
inline constexpr Command<EditorModifiedArgs> editor_modified{"editor_modified", Runs::Main, false,
                                                             read_editor_modified_args};
inline constexpr Command<RedactionZonesArgs> redaction_zones{"redaction_zones", Runs::Main, false,
                                                             read_redaction_zones_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::shell {

void register_bar_commands(CommandRegistry& registry);

void chrome_metrics(CommandContext& context, const ChromeMetricsArgs& args);
void redaction_zones(CommandContext& context, const RedactionZonesArgs& args);
void editor_modified(CommandContext& context, const EditorModifiedArgs& args);

// Accepted heights: finite, not negative (-0 counts as 0), at most 500.
bool acceptable_bar_height(double value);

}  // namespace tarvix::shell
