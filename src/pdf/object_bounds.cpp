#include "pdf/object_bounds.h"

#include <algorithm>
#include <limits>

namespace tarvix::pdf {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

bool is_integer(std::string_view word) {
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t saturating_product(std::size_t value, std::size_t factor) {
  if (value > std::numeric_limits<std::size_t>::max() / factor) return std::numeric_limits<std::size_t>::max();
  return value * factor;
}

// Position after the literal string that opens at `at` (which holds '('); the end when unclosed.
std::size_t skip_literal_string(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;  // the escaped byte never opens or closes
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

enum class Token { None, Open, Close, Scalar, Keyword };

struct Lexer {
  std::string_view text;
  std::size_t at = 0;
  std::string_view word;  // the last keyword or number

  Token next() {
    while (at < text.size()) {
      const char c = text[at];
      if (is_space(c)) {
        ++at;
      } else if (c == '%') {
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
      } else if (c == '(') {
        at = skip_literal_string(text, at);
        return Token::Scalar;
      } else if (c == '<') {
        if (at + 1 < text.size() && text[at + 1] == '<') {
          at += 2;
          return Token::Open;
        }
        const std::size_t end = text.find('>', at + 1);
        at = end == std::string_view::npos ? text.size() : end + 1;
        return Token::Scalar;
      } else if (c == '>') {
        at += at + 1 < text.size() && text[at + 1] == '>' ? 2 : 1;
        return Token::Close;
      } else if (c == '[') {
        ++at;
        return Token::Open;
      } else if (c == ']') {
        ++at;
        return Token::Close;
      } else if (c == '/') {
        ++at;
        while (at < text.size() && !is_space(text[at]) && !is_delimiter(text[at])) ++at;
        return Token::Scalar;
      } else if (is_delimiter(c)) {
        ++at;  // stray braces and parentheses add nothing
      } else {
        const std::size_t start = at;
        while (at < text.size() && !is_space(text[at]) && !is_delimiter(text[at])) ++at;
        word = text.substr(start, at - start);
        return Token::Keyword;
      }
    }
    return Token::None;
  }
};

}  // namespace

std::size_t object_stream_item_budget(std::size_t file_bytes) {
  return std::max(kMinObjectStreamItems, saturating_product(file_bytes, 4));
}

std::size_t object_stream_byte_budget(std::size_t file_bytes) {
  return std::max(kMinObjectStreamBytes, saturating_product(file_bytes, 16));
}

ItemCount count_object_items(std::string_view text, std::size_t limit) {
  ItemCount count;
  Lexer lexer{text, 0, {}};
  auto done = [&] {
    count.bytes = lexer.at;
    return count;
  };
  // "N G obj" before the value of an object stored on its own.
  {
    Lexer ahead = lexer;
    if (ahead.next() == Token::Keyword && is_integer(ahead.word) && ahead.next() == Token::Keyword &&
        is_integer(ahead.word) && ahead.next() == Token::Keyword && ahead.word == "obj") {
      lexer = ahead;
    }
  }
  std::size_t depth = 0;
  for (;;) {
    const Token token = lexer.next();
    if (token == Token::None) return done();
    if (token == Token::Keyword && (lexer.word == "endobj" || lexer.word == "stream")) return done();
    if (token == Token::Close) {
      if (depth > 0 && --depth == 0) return done();
      continue;
    }
    if (++count.items > limit) {
      count.over = true;
      return done();
    }
    if (token == Token::Open) {
      ++depth;
    } else if (depth == 0) {
      return done();  // a lone number, name, string or keyword is the whole value
    }
  }
}

}  // namespace tarvix::pdf
