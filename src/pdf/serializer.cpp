/*
 * Writes `Value` trees as PDF syntax, appended to a caller's string. `append_value` recurses
 * through arrays and dictionaries and hands scalars to the name, string and number writers;
 * `serialize` runs it into a fresh string.
 */
#include "pdf/serializer.h"


#include "base/hex_digits.h"

namespace tarvix::pdf {
namespace {

// Printable regular bytes stand for themselves in a name; '#' starts an escape.
bool is_regular_name_byte(unsigned char c) { return c >= 0x21 && c <= 0x7e && c != '#' && is_regular(c); }

// Counts bytes other than tab, LF, CR and printable ASCII; more than a quarter of them means
// binary. For 10 bytes, 3 odd ones give 12 > 10 and hex output, while 2 give 8 and a literal
// string. An empty input gives 0 > 0, which is false, so it is written "()".
bool looks_binary(std::string_view bytes) {
  std::size_t odd = 0;
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7f) ++odd;
  }
  return odd * 4 > bytes.size();
}

}  // namespace

void append_name(std::string& out, std::string_view name) {
  out += '/';
  for (unsigned char c : name) {
    // Spaces, delimiters, '#', control bytes and bytes from 0x7f up are written as '#' plus two
    // hex digits.
    if (is_regular_name_byte(c)) {
      out += static_cast<char>(c);
    } else {
      out += '#';
      append_hex_byte(out, c);
    }
  }
}

void append_hex_string(std::string& out, std::string_view bytes) {
  out += '<';
  for (unsigned char c : bytes) append_hex_byte(out, c);
  out += '>';
}

void append_string(std::string& out, std::string_view bytes) {
  if (looks_binary(bytes)) {
    append_hex_string(out, bytes);
    return;
  }
  out += '(';
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Remaining control and high bytes become three octal digits: 0xE9 (233) gives 3, 5, 1, so
        // "\351".
        if (c < 0x20 || c >= 0x7f) {
          out += '\\';
          out += static_cast<char>('0' + ((c >> 6) & 7));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += ')';
}

void append_value(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Boolean: out += value.as_bool() ? "true" : "false"; break;
    // Integers go through std::to_string, reals through the lexical layer's `append_number`.
    case Value::Kind::Integer: out += std::to_string(value.as_integer()); break;
    case Value::Kind::Real: append_number(out, value.as_number()); break;
    case Value::Kind::Name: append_name(out, value.text()); break;
    case Value::Kind::String: append_string(out, value.text()); break;
    case Value::Kind::Reference:
      out += std::to_string(value.as_reference().number);
      out += ' ';
      out += std::to_string(value.as_reference().generation);
      out += " R";
      break;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : value.items()) {
        // Items are separated by one space with none at the ends: "[1 2]", and an empty array
        // gives "[]".
        if (!first) out += ' ';
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    // A stream writes only its dictionary. Entries come in the map's key order, and an empty
    // dictionary is written "<< >>".
    case Value::Kind::Dictionary:
    case Value::Kind::Stream: {
      out += "<<";
      for (const auto& [key, item] : value.entries()) {
        out += ' ';
        append_name(out, key);
        out += ' ';
        append_value(out, item);
      }
      out += " >>";
      break;
    }
  }
}

std::string serialize(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace tarvix::pdf
