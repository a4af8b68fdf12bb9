// How every writer of this program spells PDF objects and numbers: names with # escapes,
// strings with escapes, numbers in shortest form without exponent, locale or "-0".
#pragma once

#include <string>
#include <string_view>

#include "pdf/value.h"

namespace tarvix::pdf {

// Shortest decimal text that reads back to the same double, fixed notation, no trailing zeros.
// Zero (negative zero included) is "0"; a non-finite value is written "0" so content stays valid.
std::string format_number(double value);

// Rounds half away from zero to `decimals` places, then writes as format_number does.
std::string format_rounded(double value, int decimals);

void append_number(std::string& out, double value);
void append_rounded(std::string& out, double value, int decimals);

// "/" then the name, bytes outside the regular printable set written as #xx.
void append_name(std::string& out, std::string_view name);
// A literal string "( … )" with \\, \(, \) and control bytes escaped; binary-looking data as hex.
void append_string(std::string& out, std::string_view bytes);
void append_hex_string(std::string& out, std::string_view bytes);

// Any value; a stream value writes only its dictionary (the writer adds the data).
void append_value(std::string& out, const Value& value);
std::string serialize(const Value& value);

}  // namespace tarvix::pdf
