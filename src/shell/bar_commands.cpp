/*
 * Handlers for three commands the pages send on the main thread: the bar's measured heights, the
 * redaction zone count and the editor's unsaved flag. Heights are checked, rounded to pixels and
 * stored in the shell state, then the web view layout is reapplied and logged; the other two only
 * update app state and push the UI state to the pages.
 */
#include "shell/bar_commands.h"

#include <cmath>
#include <cstdio>

#include "base/decimal_text.h"
#include "shell/bar_metrics.h"
#include "shell/webview_layout.h"
#include "base/internal_texts.h"

namespace tarvix::shell {

namespace {

constexpr double kMaxBarHeight = 500.0;

std::string one_decimal(double value) { return fixed_decimals(value, 1); }

std::string size_text(platform::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string position_text(platform::Position position) {
  return "(" + std::to_string(position.x) + ", " + std::to_string(position.y) + ")";
}

// Gives the formatted value when the call succeeded, else the platform error's text, so the log
// line is written either way.
template <typename T, typename Format>
std::string outcome_text(const Result<T, platform::PlatformError>& outcome, Format format) {
  return outcome.ok() ? format(outcome.value()) : texts::platform_error_text(platform::describe(outcome.error()));
}

// Logs the reported heights next to the computed layout and the document view's actual size and
// position; nothing is logged without a layout or a document view.
void log_applied_layout(App& app, platform::Window& window, double top, double bottom) {
  auto layout = compute_webview_layout(app, window);
  platform::WebView* document = window.web_view("document");
  if (!layout || !document) return;
  app.journal.write(texts::bars_measured_line(
      one_decimal(top), one_decimal(bottom), size_text(layout->bar), size_text(layout->document_size),
      position_text(layout->document_position), outcome_text(document->size(), size_text),
      outcome_text(document->position(), position_text)));
}

}  // namespace

// For example, 500.0 and 0.0 pass, while 500.1, -1 and NaN fail; isfinite also rejects infinity.
bool acceptable_bar_height(double value) { return std::isfinite(value) && value >= 0.0 && value <= kMaxBarHeight; }

void chrome_metrics(CommandContext& context, const ChromeMetricsArgs& args) {
  const double top = args.top;
  const double bottom = args.bottom;
  // Rejected heights are answered with null and leave the stored metrics as they were.
  if (!acceptable_bar_height(top) || !acceptable_bar_height(bottom)) {
    context.reply_null();
    return;
  }
  // Stored even when the main window is missing; the layout is applied only when it exists.
  context.app.bar.bar_metrics.set(shell::BarMetrics{round_to_pixels(top), round_to_pixels(bottom)});
  if (platform::Window* window = context.app.shell.window("main")) {
    apply_webview_layout(context.app, *window);
    log_applied_layout(context.app, *window, top, bottom);
  }
  context.reply_null();
}

void redaction_zones(CommandContext& context, const RedactionZonesArgs& args) {
  context.app.state.redaction_zone_count.set(args.count);
  // The UI state is pushed on every report, even when the count is unchanged.
  context.app.push_ui_state();
  context.reply_null();
}

void editor_modified(CommandContext& context, const EditorModifiedArgs& args) {
  const bool modified = args.modified;
  // exchange returns the old flag, so two reports of true in a row push the UI state only once.
  const bool old = context.app.state.editor_unsaved.exchange(modified);
  if (old != modified) context.app.push_ui_state();
  context.reply_null();
}

void register_bar_commands(CommandRegistry& registry) {
  registry.set(commands::chrome_metrics, chrome_metrics);
  registry.set(commands::redaction_zones, redaction_zones);
  registry.set(commands::editor_modified, editor_modified);
}

}  // namespace tarvix::shell

namespace tarvix {

Result<ChromeMetricsArgs, std::string> read_chrome_metrics_args(const Arguments& a) {
  auto top = a.number("top");
  // Top is read first; its error is returned without reading bottom.
  if (!top) return fail(top.error());
  auto bottom = a.number("bottom");
  if (!bottom) return fail(bottom.error());
  return ChromeMetricsArgs{top.value(), bottom.value()};
}

Result<EditorModifiedArgs, std::string> read_editor_modified_args(const Arguments& a) {
  return record_of<EditorModifiedArgs>(a.boolean("modified"));
}

Result<RedactionZonesArgs, std::string> read_redaction_zones_args(const Arguments& a) {
  return record_of<RedactionZonesArgs>(a.unsigned64("count"));
}

}  // namespace tarvix
