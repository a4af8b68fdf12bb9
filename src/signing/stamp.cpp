/*
 * Lays out and draws the visible stamp: three lines at relative sizes 1, 1.2 and 1, each taking
 * 1.2 times its size in height, centred inside a margin. shorten_stamp_name cuts the name so the
 * lines fit at a readable size, fit_stamp_text picks the size from the line widths and the height,
 * and stamp_content writes the content stream with the border and either text operators with faces
 * F1 and F2 or outline paths.
 */
#include "signing/stamp.h"

#include <algorithm>
#include <cmath>

#include "fonts/outline_writer.h"
#include "pdf/lexical.h"
#include "base/utf8.h"

namespace tarvix::signing {

namespace {

// The margin is 8% of the shorter side, at least 2: a 200 x 60 frame gets 4.8.
float stamp_margin(float width, float height) { return std::max(0.08f * std::min(width, height), 2.0f); }
// The largest size the frame's height allows the three lines.
float height_size(float height, float margin) { return (height - 2 * margin) / (3.2f * 1.2f); }

}  // namespace

std::string shorten_stamp_name(std::string_view name, double width, double height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float margin = stamp_margin(w, h);
  const float target = std::clamp(height_size(h, margin), 1.0f, kReadableStampSize);
  // The widest name (per unit size, bold) the lines still fit at `target`.
  const double room = (w - 2 * margin) * 0.96 / (1.2 * target);
  // A non-positive or NaN room keeps the name whole.
  if (!(room > 0) || helvetica_text_width(name, true) <= room) return std::string(name);
  const std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026
  const double left = room - helvetica_text_width(ellipsis, true);
  std::string kept;
  double used = 0;
  for (char32_t c : decode_utf8(name)) {
    std::string one;
    append_utf8(one, c);
    const double advance = helvetica_text_width(one, true);
    // Stops at the first character that does not fit, so the kept text is a prefix of whole code
    // points.
    if (used + advance > left) break;
    used += advance;
    kept += one;
  }
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept + std::string(ellipsis);
}

StampFit fit_stamp_text(float width, float height, const std::array<float, 3>& line_widths) {
  constexpr std::array<float, 3> kRelative = {1.0f, 1.2f, 1.0f};
  float widest = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const float product = line_widths[i] * kRelative[i];
    if (!std::isnan(product) && product > widest) widest = product;
  }
  const float margin = stamp_margin(width, height);
  // The 0.01 floor keeps the division finite when all widths are zero.
  float size = std::min((width - 2 * margin) * 0.96f / std::max(widest, 0.01f), height_size(height, margin));
  // NaN compares false everywhere: it ends up at the lower clamp instead of in the content.
  if (!(size >= 1.0f)) size = 1.0f;
  if (size > 11.0f) size = 11.0f;
  // The block is 3.2 sizes of text at 1.2 spacing.
  return {size, 1.2f * size * 3.2f};
}

std::string stamp_content(double width, double height, const std::array<StampLine, 3>& lines, bool outlines) {
  static constexpr std::array<double, 3> kRelative = {1.0, 1.2, 1.0};
  static constexpr std::array<const char*, 3> kColour = {"0.33 0.36 0.42", "0.1 0.1 0.12", "0.33 0.36 0.42"};
  static constexpr std::array<const char*, 3> kFont = {"F1", "F2", "F1"};
  const std::array<float, 3> widths = {static_cast<float>(lines[0].unit_width), static_cast<float>(lines[1].unit_width),
                                       static_cast<float>(lines[2].unit_width)};
  const StampFit fit = fit_stamp_text(static_cast<float>(width), static_cast<float>(height), widths);

  // The border is inset by half its 0.8 line width, so the stroke stays inside the box.
  std::string out = "q\n0.184 0.388 0.839 RG 0.8 w\n0.4 0.4 " + pdf::format_fixed(width - 0.8, 2) + " " +
                    pdf::format_fixed(height - 0.8, 2) + " re S\n";
  if (!outlines) out += "BT\n";
  // Starts at the top of the vertically centred block; each line steps down by 1.2 times its size,
  // and its baseline sits 0.22 times its size above that step.
  double y = (static_cast<double>(fit.block_height) + height) * 0.5;
  for (std::size_t i = 0; i < 3; ++i) {
    const double size = kRelative[i] * fit.size;
    y -= 1.2 * size;
    const double baseline = y + 0.22 * size;
    const double x = (width - lines[i].unit_width * size) * 0.5;
    if (outlines) {
      out += std::string(kColour[i]) + " rg\n";
      // Outlines come in a 10-unit style, so they are scaled by size / 10.
      if (lines[i].outline) fonts::write_outline_path(lines[i].outline->segments, out, x, baseline, size / 10.0);
      continue;
    }
    out += std::string(kColour[i]) + " rg /" + kFont[i] + " " + pdf::format_fixed(size, 2) + " Tf 1 0 0 1 " +
           pdf::format_fixed(x, 2) + " " + pdf::format_fixed(baseline, 2) + " Tm (";
    for (char byte : lines[i].win_ansi) {
      // Parentheses and backslashes are escaped, since they would otherwise end or alter the
      // literal string.
      if (byte == '(' || byte == ')' || byte == '\\') out.push_back('\\');
      out.push_back(byte);
    }
    out += ") Tj\n";
  }
  out += outlines ? "Q\n" : "ET\nQ\n";
  return out;
}

}  // namespace tarvix::signing
