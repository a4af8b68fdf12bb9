/*
 * Reads annotation values strictly: a number counts only in PDF's plain decimal form and within
 * kMaxPdfReal, a default appearance string is reduced to its font size and fill colour, and
 * rotations and rectangles are brought into a fixed range and corner order.
 * parse_default_appearance builds on da_tokens and read_pdf_number; the other functions stand
 * alone.
 */
#include "freetext/annotation_values.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "base/decimal_text.h"
#include "base/utf8.h"
#include "pdf/lexical.h"

namespace tarvix::freetext {

namespace {

// Splits on PDF white space only, so delimiters such as "/" or "[" stay inside tokens; the views
// point into da and are valid only as long as it is.
std::vector<std::string_view> da_tokens(std::string_view da) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < da.size()) {
    while (i < da.size() && pdf::is_white_space(da[i])) ++i;
    const std::size_t start = i;
    while (i < da.size() && !pdf::is_white_space(da[i])) ++i;
    if (i > start) tokens.push_back(da.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

bool is_usable_pdf_number(double v) { return std::isfinite(v) && std::abs(v) <= kMaxPdfReal; }

std::optional<double> read_pdf_number(std::string_view token) {
  const std::optional<double> value = read_decimal(token);
  if (!value || !is_usable_pdf_number(*value)) return std::nullopt;
  return value;
}

DefaultAppearance parse_default_appearance(std::string_view da) {
  std::optional<double> size;
  std::optional<std::string> color;
  // Only the last operands matter to every operator read here.
  std::deque<std::string_view> pending;
  // Four is the most operands any operator read here takes, the four of k.
  constexpr std::size_t kMaxOperands = 4;
  auto color_operator = [](std::string_view token) -> std::size_t {
    if (token == "g") return 1;
    if (token == "rg") return 3;
    if (token == "k") return 4;
    return 0;
  };
  for (std::string_view token : da_tokens(da)) {
    if (token == "Tf") {
      // The operand just before Tf is the size; the font name ahead of it is not read. A later Tf
      // replaces an earlier size even when its own is unreadable.
      size = pending.empty() ? std::nullopt : read_pdf_number(pending.back());
      pending.clear();
    } else if (const std::size_t needed = color_operator(token)) {
      // A colour counts only when its last operands are all numbers: "/Helv 12 Tf 0 0 1 rg" gives
      // size 12 and "0 0 1 rg", while a colour with a bad operand keeps the earlier one.
      if (pending.size() >= needed) {
        const auto first = pending.end() - static_cast<std::ptrdiff_t>(needed);
        if (std::all_of(first, pending.end(), [](std::string_view t) { return read_pdf_number(t).has_value(); })) {
          std::string written;
          for (auto it = first; it != pending.end(); ++it) {
            written.append(*it);
            written += ' ';
          }
          written.append(token);
          color = std::move(written);
        }
      }
      pending.clear();
    } else {
      pending.push_back(token);
      if (pending.size() > kMaxOperands) pending.pop_front();
    }
  }
  DefaultAppearance appearance;
  // A last size of 0 or below, or none read, keeps the default 10.
  if (size && *size > 0) appearance.size = *size;
  if (color) appearance.color = std::move(*color);
  return appearance;
}

int normalized_rotation(double value) {
  if (!std::isfinite(value)) return 0;
  // Truncates first, so 89.9 is 89; a negative remainder wraps, so -90 becomes 270, and 450
  // becomes 90.
  double r = std::fmod(std::trunc(value), 360.0);
  if (r < 0) r += 360;
  return static_cast<int>(r);
}

std::array<double, 4> normalized_rect(const std::array<double, 4>& rect) {
  return {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
          std::max(rect[1], rect[3])};
}

}  // namespace tarvix::freetext
