// Numbers that outside tools print ("123.456000"), read the same whatever the C library's locale:
// std::stod and atof stop at the '.' on a French desktop.
#pragma once

#include <charconv>
#include <string_view>

namespace tarvix::testing {

// The number at the start of `text`; 0 when there is none.
inline double leading_number(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace tarvix::testing
