#include "freetext/annotation_values.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "lib/decimal_text.h"
#include "lib/utf8.h"

namespace tarvix::freetext {

namespace {

bool is_da_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string_view> da_tokens(std::string_view da) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < da.size()) {
    while (i < da.size() && is_da_space(da[i])) ++i;
    const std::size_t start = i;
    while (i < da.size() && !is_da_space(da[i])) ++i;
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
  constexpr std::size_t kMaxOperands = 4;
  auto color_operator = [](std::string_view token) -> std::size_t {
    if (token == "g") return 1;
    if (token == "rg") return 3;
    if (token == "k") return 4;
    return 0;
  };
  for (std::string_view token : da_tokens(da)) {
    if (token == "Tf") {
      size = pending.empty() ? std::nullopt : read_pdf_number(pending.back());
      pending.clear();
    } else if (const std::size_t needed = color_operator(token)) {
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
  if (size && *size > 0) appearance.size = *size;
  if (color) appearance.color = std::move(*color);
  return appearance;
}

std::string decode_text_string(std::string_view bytes) {
  std::string out;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    std::vector<char16_t> units;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
      units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                            static_cast<unsigned char>(bytes[at + 1])));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
      const char16_t u = units[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        append_utf8(out, kReplacementCharacter);
      } else {
        append_utf8(out, u);
      }
    }
    return out;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return valid_utf8(bytes.substr(3));
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

int normalized_rotation(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::fmod(std::trunc(value), 360.0);
  if (r < 0) r += 360;
  return static_cast<int>(r);
}

std::array<double, 4> normalized_rect(const std::array<double, 4>& rect) {
  return {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
          std::max(rect[1], rect[3])};
}

}  // namespace tarvix::freetext
