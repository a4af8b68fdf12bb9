#include "pdf/lexical.h"
#include "base/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvix::pdf {

namespace {

constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Fixed notation of the largest doubles needs a little over 300 characters.
constexpr std::size_t kNumberBuffer = 400;

std::size_t write_zero(char* buffer) {
  buffer[0] = '0';
  return 1;
}

// Shortest fixed text of `value` into `buffer` (kNumberBuffer bytes); returns its length.
std::size_t format_shortest(char* buffer, double value) {
  if (!std::isfinite(value) || value == 0.0) return write_zero(buffer);
  const auto [end, error] = std::to_chars(buffer, buffer + kNumberBuffer, value, std::chars_format::fixed);
  if (error != std::errc()) return write_zero(buffer);
  return static_cast<std::size_t>(end - buffer);
}

// n / 10^decimals written with its trailing zeros dropped. Below 10^15 that decimal has at most 15
// significant digits, so it is exactly the shortest text of the double n / 10^decimals: no other
// decimal that short reads back to the same double.
std::size_t format_scaled_integer(char* buffer, long long n, int decimals) {
  if (n == 0) return write_zero(buffer);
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

// The rounded number into `buffer` (kNumberBuffer bytes); returns its length.
std::size_t format_rounded_into(char* buffer, double value, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  const double scale = kPowersOfTen[decimals];
  const double scaled = value * scale;
  if (std::abs(scaled) < 1e15) return format_scaled_integer(buffer, std::llround(scaled), decimals);
  if (!std::isfinite(scaled)) return format_shortest(buffer, value);
  // std::round is half away from zero, which is the rule for every number we write. From 2^52 on
  // every double is a whole number; scaling it would only add binary noise.
  return format_shortest(buffer, std::abs(value) >= 4503599627370496.0 ? value : std::round(scaled) / scale);
}

}  // namespace

std::string format_number(double value) {
  char buffer[kNumberBuffer];
  return std::string(buffer, format_shortest(buffer, value));
}

std::string format_rounded(double value, int decimals) {
  char buffer[kNumberBuffer];
  return std::string(buffer, format_rounded_into(buffer, value, decimals));
}

std::string format_fixed(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  if (!std::isfinite(value)) value = 0;
  const double scale = kPowersOfTen[decimals];
  double rounded = std::round(value * scale) / scale;  // std::round is half away from zero
  if (rounded == 0) rounded = 0;                        // no "-0.00"
  return fixed_decimals(rounded, decimals);
}

void append_number(std::string& out, double value) {
  char buffer[kNumberBuffer];
  out.append(buffer, format_shortest(buffer, value));
}

void append_rounded(std::string& out, double value, int decimals) {
  char buffer[kNumberBuffer];
  out.append(buffer, format_rounded_into(buffer, value, decimals));
}

void append_padded_integer(std::string& out, std::uint64_t value, int width) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(end - digits);
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(digits, end);
}

}  // namespace tarvix::pdf
