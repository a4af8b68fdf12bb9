// Readable test output for content tokens and operations: what gtest prints when a comparison fails.
// Shared by the content test files so that every failure shows the token, not its object bytes.
#pragma once

#include <charconv>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "content/content_operation.h"
#include "content/content_token.h"

namespace tarvix::content {

// Printable ASCII passes through except the backslash, which, like every other byte, becomes \xNN
// in upper-case hex; so a backslash in the output always starts an escape, and a newline inside a
// name prints as \x0A.
inline std::string escape_bytes(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(static_cast<char>(byte));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

// Numbers print with 17 significant digits in general format, enough to tell any two doubles
// apart; names, strings, keywords and comments are escaped; arrays and dictionaries recurse into
// their members, so nested values print nested.
inline std::string describe(const ContentToken& token) {
  switch (token.kind()) {
    case TokenKind::Number: {
      char text[64];
      const auto end = std::to_chars(text, text + sizeof text, token.as_number(), std::chars_format::general, 17).ptr;
      return std::string(text, end);
    }
    case TokenKind::Name: return "/" + escape_bytes(token.bytes());
    case TokenKind::String: return "(" + escape_bytes(token.bytes()) + ")";
    case TokenKind::Boolean: return token.as_boolean() ? "true" : "false";
    case TokenKind::Null: return "null";
    case TokenKind::ArrayEnd: return "<array end>";
    case TokenKind::DictionaryEnd: return "<dictionary end>";
    case TokenKind::Keyword: return "kw:" + escape_bytes(token.bytes());
    case TokenKind::Comment: return "%" + escape_bytes(token.bytes());
    case TokenKind::Array: {
      std::string out = "[";
      // Every element is followed by a space, so [1 2] prints as "[1 2 ]" and an empty array as
      // "[]".
      for (const ContentToken& element : token.elements()) out += describe(element) + " ";
      return out + "]";
    }
    case TokenKind::Dictionary: {
      std::string out = "<<";
      for (const DictionaryEntry& entry : token.entries()) {
        out += " /" + escape_bytes(entry.key) + " " + describe(entry.value);
      }
      return out + " >>";
    }
  }
  // Reached only for a kind value outside the cases above.
  return "?";
}

// gtest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the type
// it prints.
inline void PrintTo(const ContentToken& token, std::ostream* out) { *out << describe(token); }

inline void PrintTo(const ContentOperation& operation, std::ostream* out) {
  *out << escape_bytes(operation.operator_name) << " [" << operation.span_start << ", " << operation.span_end
       << ") operands:";
  for (const ContentToken& operand : operation.operands) *out << " " << describe(operand);
}

}  // namespace tarvix::content
