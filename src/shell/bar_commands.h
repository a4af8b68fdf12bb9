// The commands that only record what the pages report: the bar's measured heights, the number of
// redaction shapes drawn, and whether the editing page has unsaved work.
#pragma once

#include "lib/dispatch.h"

namespace tarvix::shell {

void register_bar_commands(CommandRegistry& registry);

void chrome_metrics(CommandContext& context, const ChromeMetricsArgs& args);
void redaction_zones(CommandContext& context, const RedactionZonesArgs& args);
void editor_modified(CommandContext& context, const EditorModifiedArgs& args);

// Accepted heights: finite, not negative (-0 counts as 0), at most 500.
bool acceptable_bar_height(double value);

}  // namespace tarvix::shell
