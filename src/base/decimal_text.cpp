#include "base/decimal_text.h"

#include <charconv>
#include <limits>

namespace tarvix {

std::string fixed_decimals(double value, int decimals) {
  char text[400];  // the longest double in fixed notation fits
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc{}) return "0";
  return std::string(text, end);
}

std::optional<double> read_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::size_t digits = 0;
  std::size_t points = 0;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // from_chars does not take "4." or ".5" in every library version: give it a digit each side.
  std::string padded;
  padded.reserve(body.size() + 2);
  if (body.front() == '.') padded += '0';
  padded.append(body);
  if (padded.back() == '.') padded += '0';
  double value = 0;
  const auto [end, error] = std::from_chars(padded.data(), padded.data() + padded.size(), value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Past a double's range: a non-zero digit before the point means too large, else too small.
    const std::string_view whole = body.substr(0, body.find('.'));
    value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != padded.data() + padded.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace tarvix
