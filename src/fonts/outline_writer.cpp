#include "fonts/outline_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvix::fonts {

namespace {

constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// n / 10^decimals written with its trailing zeros dropped. Below 10^15 that decimal has at most 15
// significant digits, so it is exactly the shortest text of the double n / 10^decimals: no other
// decimal that short reads back to the same double.
std::size_t format_scaled_integer(char* buffer, long long n, int decimals) {
  if (n == 0) {
    buffer[0] = '0';
    return 1;
  }
  char digits[24];
  const bool negative = n < 0;
  unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(n) : n;
  int count = 0;
  while (u > 0) {
    digits[count++] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  int first_kept = 0;  // trailing fractional zeros are skipped
  while (first_kept < decimals && digits[first_kept] == '0') ++first_kept;
  std::size_t length = 0;
  if (negative) buffer[length++] = '-';
  if (count <= decimals) {
    buffer[length++] = '0';
  } else {
    for (int i = count - 1; i >= decimals; --i) buffer[length++] = digits[i];
  }
  if (first_kept < decimals) {
    buffer[length++] = '.';
    for (int i = decimals - 1; i >= first_kept; --i) buffer[length++] = i < count ? digits[i] : '0';
  }
  return length;
}

// Writes the rounded number into `buffer` (at least 400 bytes); returns its length.
std::size_t format_into(char* buffer, std::size_t capacity, double v, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  const double scale = kPowersOfTen[decimals];
  const double scaled = v * scale;
  if (std::abs(scaled) < 1e15) return format_scaled_integer(buffer, std::llround(scaled), decimals);
  // std::round is half away from zero, which is the rule for every number we write. From 2^52 on
  // every double is a whole number; scaling it would only add binary noise.
  const double r = std::abs(v) >= 4503599627370496.0 ? v : std::round(v * scale) / scale;
  if (!std::isfinite(r) || r == 0) {
    buffer[0] = '0';
    return 1;
  }
  // Fixed notation with no precision is the shortest text that reads back to the same double.
  const auto [end, ec] = std::to_chars(buffer, buffer + capacity, r, std::chars_format::fixed);
  if (ec != std::errc{}) {
    buffer[0] = '0';
    return 1;
  }
  return static_cast<std::size_t>(end - buffer);
}

constexpr std::size_t kNumberBuffer = 400;  // the longest double in fixed notation fits

void append_rounded(std::string& out, double v, int decimals) {
  char buffer[kNumberBuffer];
  out.append(buffer, format_into(buffer, sizeof buffer, v, decimals));
  out += ' ';
}

void append_point(std::string& out, double x, double y, double dx, double dy, double s) {
  append_rounded(out, x * s + dx, 3);
  append_rounded(out, y * s + dy, 3);
}

}  // namespace

std::string format_rounded(double v, int decimals) {
  char buffer[kNumberBuffer];
  return std::string(buffer, format_into(buffer, sizeof buffer, v, decimals));
}

std::string write_number_3dp(double v) { return format_rounded(v, 3); }

void write_matrix_4dp(const std::array<double, 6>& m, std::string& out) {
  for (double v : m) append_rounded(out, v, 4);
}

void write_outline_path(std::span<const OutlineSegment> segments, std::string& out, double dx,
                        double dy, double s) {
  // Typical outlines need about 18 bytes per segment; growing once beats growing often.
  const std::size_t needed = out.size() + segments.size() * 20;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  for (const OutlineSegment& seg : segments) {
    switch (seg.kind) {
      case SegmentKind::Move:
        append_point(out, seg.x1, seg.y1, dx, dy, s);
        out += "m\n";
        break;
      case SegmentKind::Line:
        append_point(out, seg.x1, seg.y1, dx, dy, s);
        out += "l\n";
        break;
      case SegmentKind::Cubic:
        append_point(out, seg.x1, seg.y1, dx, dy, s);
        append_point(out, seg.x2, seg.y2, dx, dy, s);
        append_point(out, seg.x3, seg.y3, dx, dy, s);
        out += "c\n";
        break;
      case SegmentKind::Close:
        out += "h\n";
        break;
      case SegmentKind::Fill:
        out += seg.rule == FillRule::Winding ? "f\n" : "f*\n";
        break;
    }
  }
}

}  // namespace tarvix::fonts
