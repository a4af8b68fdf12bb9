#include "signing/stamp.h"

#include <algorithm>
#include <cmath>

#include "fonts/outline_writer.h"
#include "base/decimal_text.h"
#include "base/utf8.h"

namespace tarvix::signing {

namespace {

// Advance widths of the standard Helvetica metrics for the characters 32 to 126.
constexpr std::array<std::uint16_t, 95> kHelvetica = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
constexpr std::array<std::uint16_t, 95> kHelveticaBold = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

// Accented letters take the width of their base letter; a few wide signs have their own.
char32_t width_base(char32_t c) {
  if (c >= 0xC0 && c <= 0xC5) return U'A';
  if (c == 0xC7) return U'C';
  if (c >= 0xC8 && c <= 0xCB) return U'E';
  if (c >= 0xCC && c <= 0xCF) return U'I';
  if (c == 0xD1) return U'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return U'O';
  if (c >= 0xD9 && c <= 0xDC) return U'U';
  if (c == 0xDD || c == 0x178) return U'Y';
  if (c >= 0xE0 && c <= 0xE5) return U'a';
  if (c == 0xE7) return U'c';
  if (c >= 0xE8 && c <= 0xEB) return U'e';
  if (c >= 0xEC && c <= 0xEF) return U'i';
  if (c == 0xF1) return U'n';
  if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) return U'o';
  if (c >= 0xF9 && c <= 0xFC) return U'u';
  if (c == 0xFD || c == 0xFF) return U'y';
  if (c == 0x160) return U'S';
  if (c == 0x161) return U's';
  if (c == 0x17D) return U'Z';
  if (c == 0x17E) return U'z';
  if (c == 0x2018 || c == 0x2019) return U'\'';
  if (c == 0x2013) return U'-';
  return c;
}

double character_width(char32_t c, bool bold) {
  c = width_base(c);
  if (c >= 32 && c <= 126) return (bold ? kHelveticaBold : kHelvetica)[c - 32];
  if (c == 0xC6 || c == 0x152 || c == 0x2026 || c == 0x2014) return 1000;
  if (c == 0xE6 || c == 0x153) return 944;
  return 556;
}

}  // namespace

std::uint8_t encode_win_ansi_char(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  switch (c) {
    case 0x152: return 0x8C;
    case 0x153: return 0x9C;
    case 0x160: return 0x8A;
    case 0x161: return 0x9A;
    case 0x178: return 0x9F;
    case 0x17D: return 0x8E;
    case 0x17E: return 0x9E;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2026: return 0x85;
    case 0x202F: return 0x20;
    case 0x20AC: return 0x80;
    default: return '?';
  }
}

std::string encode_win_ansi(std::string_view text) {
  std::string out;
  for (char32_t c : decode_utf8(text)) out.push_back(static_cast<char>(encode_win_ansi_char(c)));
  return out;
}

bool is_win_ansi_encodable(std::string_view text) {
  for (char32_t c : decode_utf8(text)) {
    if (c != U'?' && encode_win_ansi_char(c) == '?') return false;
  }
  return true;
}

double helvetica_text_width(std::string_view text, bool bold) {
  double total = 0;
  for (char32_t c : decode_utf8(text)) total += character_width(c, bold);
  return total / 1000.0;
}

namespace {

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
  if (!(room > 0) || helvetica_text_width(name, true) <= room) return std::string(name);
  const std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026
  const double left = room - helvetica_text_width(ellipsis, true);
  std::string kept;
  double used = 0;
  for (char32_t c : decode_utf8(name)) {
    std::string one;
    append_utf8(one, c);
    const double advance = helvetica_text_width(one, true);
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
  float size = std::min((width - 2 * margin) * 0.96f / std::max(widest, 0.01f), height_size(height, margin));
  // NaN compares false everywhere: it ends up at the lower clamp instead of in the content.
  if (!(size >= 1.0f)) size = 1.0f;
  if (size > 11.0f) size = 11.0f;
  return {size, 1.2f * size * 3.2f};
}

std::string format_fixed2(double value) {
  if (!std::isfinite(value)) return "0.00";
  double rounded = std::round(value * 100.0) / 100.0;  // std::round is half away from zero
  if (rounded == 0) rounded = 0;                        // no "-0.00"
  return fixed_decimals(rounded, 2);
}

std::string stamp_content(double width, double height, const std::array<StampLine, 3>& lines, bool outlines) {
  static constexpr std::array<double, 3> kRelative = {1.0, 1.2, 1.0};
  static constexpr std::array<const char*, 3> kColour = {"0.33 0.36 0.42", "0.1 0.1 0.12", "0.33 0.36 0.42"};
  static constexpr std::array<const char*, 3> kFont = {"F1", "F2", "F1"};
  const std::array<float, 3> widths = {static_cast<float>(lines[0].unit_width), static_cast<float>(lines[1].unit_width),
                                       static_cast<float>(lines[2].unit_width)};
  const StampFit fit = fit_stamp_text(static_cast<float>(width), static_cast<float>(height), widths);

  std::string out = "q\n0.184 0.388 0.839 RG 0.8 w\n0.4 0.4 " + format_fixed2(width - 0.8) + " " +
                    format_fixed2(height - 0.8) + " re S\n";
  if (!outlines) out += "BT\n";
  double y = (static_cast<double>(fit.block_height) + height) * 0.5;
  for (std::size_t i = 0; i < 3; ++i) {
    const double size = kRelative[i] * fit.size;
    y -= 1.2 * size;
    const double baseline = y + 0.22 * size;
    const double x = (width - lines[i].unit_width * size) * 0.5;
    if (outlines) {
      out += std::string(kColour[i]) + " rg\n";
      if (lines[i].outline) fonts::write_outline_path(lines[i].outline->segments, out, x, baseline, size / 10.0);
      continue;
    }
    out += std::string(kColour[i]) + " rg /" + kFont[i] + " " + format_fixed2(size) + " Tf 1 0 0 1 " +
           format_fixed2(x) + " " + format_fixed2(baseline) + " Tm (";
    for (char byte : lines[i].win_ansi) {
      if (byte == '(' || byte == ')' || byte == '\\') out.push_back('\\');
      out.push_back(byte);
    }
    out += ") Tj\n";
  }
  out += outlines ? "Q\n" : "ET\nQ\n";
  return out;
}

}  // namespace tarvix::signing
