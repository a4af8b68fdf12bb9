// How every writer of this program spells PDF objects: names with # escapes, strings with escapes,
// numbers as the lexical layer writes them (shortest form, no exponent, locale or "-0").
#pragma once

#include <string>
#include <string_view>

#include "pdf/lexical.h"
#include "pdf/value.h"

namespace tarvix::pdf {

// "/" then the name, bytes outside the regular printable set written as #xx.
void append_name(std::string& out, std::string_view name);
// A literal string "( … )" with \\, \(, \) and control bytes escaped; binary-looking data as hex.
void append_string(std::string& out, std::string_view bytes);
void append_hex_string(std::string& out, std::string_view bytes);

// Any value; a stream value writes only its dictionary (the writer adds the data).
void append_value(std::string& out, const Value& value);
std::string serialize(const Value& value);

}  // namespace tarvix::pdf
