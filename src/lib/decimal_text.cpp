#include "lib/decimal_text.h"

#include <charconv>

namespace tarvix {

std::string fixed_decimals(double value, int decimals) {
  char text[400];  // the longest double in fixed notation fits
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc{}) return "0";
  return std::string(text, end);
}

}  // namespace tarvix
