// Numbers written as text for journals, URLs and JSON: the same digits whatever locale GTK set
// for the C library (printf writes "125,5" on a French desktop).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvix {

// `value` with exactly `decimals` digits after a '.', rounded to nearest.
std::string fixed_decimals(double value, int decimals);

// A PDF real or integer ("595.28", "-.5", "+4.", "12"): an optional sign, digits and at most one
// point, nothing else. strtod and atof would stop at the '.' under a comma locale.
std::optional<double> read_decimal(std::string_view text);

}  // namespace tarvix
