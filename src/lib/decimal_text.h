// Numbers written as text for journals, URLs and JSON: the same digits whatever locale GTK set
// for the C library (printf writes "125,5" on a French desktop).
#pragma once

#include <string>

namespace tarvix {

// `value` with exactly `decimals` digits after a '.', rounded to nearest.
std::string fixed_decimals(double value, int decimals);

}  // namespace tarvix
