/*
 * Reads PDF object text with a small lexer, so that an object's size and framing can be judged
 * before any library object is built. `Lexer` turns bytes into five token kinds.
 * `count_object_items` walks those tokens, tracks bracket depth and stops once the limit is
 * passed. `read_stored_object` checks the "N G obj" header and walks a dictionary's entries
 * through `skip_entry_value`, which records /Length given directly or as a reference. It then
 * notes whether "endobj" or "stream" follows the value. The two budget functions scale the
 * object-stream limits with file size and saturate rather than wrap.
 */
#include "pdf/object_bounds.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "pdf/lexical.h"

namespace tarvix::pdf {
namespace {

// Accepts one optional sign followed by at least one digit: "-12" and "+0" pass, while "", "+" and
// "1.5" fail.
bool is_integer(std::string_view word) {
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns the largest size_t instead of wrapping. The callers pass 4 or 16, so the division never
// sees zero.
std::size_t saturating_product(std::size_t value, std::size_t factor) {
  if (value > std::numeric_limits<std::size_t>::max() / factor) return std::numeric_limits<std::size_t>::max();
  return value * factor;
}

// Position after the literal string that opens at `at` (which holds '('); the end when unclosed.
std::size_t skip_literal_string(std::string_view text, std::size_t at) {
  // Counts unescaped parentheses, which PDF allows inside a literal string when balanced. For
  // "(a(b)c)d" read from 0, depth goes 1, 2, 1, 0 and the function returns 7, just past the
  // closing ')'.
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // Stepping over the escaped byte keeps "\)" from closing the string. A backslash as the last
      // byte pushes i past the end, the loop stops and the whole text counts as the string.
      ++i;  // the escaped byte never opens or closes
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// Open is "<<" or "["; Close is ">>", a lone ">" or "]"; Scalar is a literal string, hex string or
// name; Keyword is any other run of regular bytes, numbers included.
enum class Token { None, Open, Close, Scalar, Keyword };

// A plain copyable cursor: callers look ahead on a copy and assign the copy back only once the
// tokens they expected are confirmed.
struct Lexer {
  std::string_view text;
  std::size_t at = 0;
  std::string_view word;  // the last keyword or number
  std::size_t start = 0;  // where the last token began

  Token next() {
    while (at < text.size()) {
      const char c = text[at];
      // Set on every pass, so after blanks and comments have been skipped it marks the first byte
      // of the token that is returned.
      start = at;
      if (is_white_space(c)) {
        ++at;
      } else if (c == '%') {
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
      } else if (c == '(') {
        // A literal string is one scalar whatever it holds, so brackets inside it never change the
        // depth.
        at = skip_literal_string(text, at);
        return Token::Scalar;
      } else if (c == '<') {
        // "<<" opens a dictionary. A single '<' starts a hex string that runs to the next '>', or
        // to the end of the text when there is none.
        if (at + 1 < text.size() && text[at + 1] == '<') {
          at += 2;
          return Token::Open;
        }
        const std::size_t end = text.find('>', at + 1);
        at = end == std::string_view::npos ? text.size() : end + 1;
        return Token::Scalar;
      } else if (c == '>') {
        // Both ">>" and a lone ">" close, taking two bytes or one.
        at += at + 1 < text.size() && text[at + 1] == '>' ? 2 : 1;
        return Token::Close;
      } else if (c == '[') {
        ++at;
        return Token::Open;
      } else if (c == ']') {
        ++at;
        return Token::Close;
      } else if (c == '/') {
        // A name is the slash plus the regular bytes after it; a bare "/" is also one scalar.
        ++at;
        while (at < text.size() && is_regular(text[at])) ++at;
        return Token::Scalar;
      } else if (is_delimiter(c)) {
        // Stray delimiters such as '{', '}' or ')' are skipped without producing a token.
        ++at;  // stray braces and parentheses add nothing
      } else {
        // Numbers, "true", "obj", "R", "endobj" and any other regular run land here; `word` is a
        // view into `text`.
        const std::size_t begin = at;
        while (at < text.size() && is_regular(text[at])) ++at;
        word = text.substr(begin, at - begin);
        return Token::Keyword;
      }
    }
    // The end of the text yields None, also after trailing blanks or comments.
    return Token::None;
  }
};

}  // namespace

// A 100-byte file gets 400 items, so the minimum of 2^21 applies; a 1 GiB file gets 4 Gi items.
std::size_t object_stream_item_budget(std::size_t file_bytes) {
  return std::max(kMinObjectStreamItems, saturating_product(file_bytes, 4));
}

// At 16 bytes per file byte, the 32 MiB minimum governs every file under 2 MiB.
std::size_t object_stream_byte_budget(std::size_t file_bytes) {
  return std::max(kMinObjectStreamBytes, saturating_product(file_bytes, 16));
}

ItemCount count_object_items(std::string_view text, std::size_t limit) {
  ItemCount count;
  Lexer lexer{text, 0, {}};
  // Records how far the lexer read, whichever way the count ends.
  auto done = [&] {
    count.bytes = lexer.at;
    return count;
  };
  // "N G obj" before the value of an object stored on its own.
  {
    // Looks ahead on a copy. If the three keywords are not integer, integer, "obj", the lexer
    // stays at 0, so a text starting "12 0" is counted from "12", a lone value of one item.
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
    // These keywords end the count without being counted.
    if (token == Token::Keyword && (lexer.word == "endobj" || lexer.word == "stream")) return done();
    if (token == Token::Close) {
      // A Close at depth 0 is stray and ignored; closing the outermost container ends the count.
      // For "[1 2]": '[' counts 1, depth 1; "1" and "2" bring it to 3; ']' returns 3 items.
      if (depth > 0 && --depth == 0) return done();
      continue;
    }
    // The limit is passed rather than reached: with limit 2 the third token sets `over`.
    if (++count.items > limit) {
      count.over = true;
      return done();
    }
    if (token == Token::Open) {
      ++depth;
    } else if (depth == 0) {
      // A scalar or keyword read at depth 0 is the whole value, so the count stops at one item.
      return done();  // a lone number, name, string or keyword is the whole value
    }
  }
}

namespace {

// Digits only, with no sign. Nineteen digits at most keep value * 10 + digit within 64 bits, since
// nineteen nines is below 2^64; a twenty-digit word is refused even when it would fit.
std::optional<std::uint64_t> unsigned_word(std::string_view word) {
  if (word.empty() || word.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The value of a dictionary entry, at depth 1: a reference "N G R" is read whole, a container is
// skipped to its closing bracket. Sets `length` for a /Length entry.
bool skip_entry_value(Lexer& lexer, bool is_length, StoredObject& object) {
  // Returns false at the end of the text, or when a Close stands where a value was expected, as in
  // "/Key >>". `read_stored_object` then stops reading.
  const Token token = lexer.next();
  if (token == Token::None || token == Token::Close) return false;
  // Lets the caller slice the entry's whole value, from its first byte up to where the lexer
  // stops.
  object.value_start = lexer.start;
  if (token == Token::Open) {
    // Any Open raises the depth and any Close lowers it, whatever the bracket kind.
    for (std::size_t depth = 1; depth > 0;) {
      const Token inner = lexer.next();
      if (inner == Token::None) return false;
      if (inner == Token::Open) ++depth;
      if (inner == Token::Close) --depth;
    }
    return true;
  }
  // A string, name or non-numeric keyword is a complete value of one token.
  if (token != Token::Keyword) return true;
  const std::optional<std::uint64_t> first = unsigned_word(lexer.word);
  if (!first) return true;
  // A reference, or a lone integer followed by the next key.
  Lexer ahead = lexer;
  if (ahead.next() == Token::Keyword) {
    if (const auto second = unsigned_word(ahead.word); second && ahead.next() == Token::Keyword && ahead.word == "R") {
      lexer = ahead;
      if (is_length) object.length_reference = std::pair{*first, *second};
      return true;
    }
  }
  // A lone unsigned integer stands as the direct length.
  if (is_length) object.length = *first;
  return true;
}

}  // namespace

StoredObject read_stored_object(std::string_view text, std::vector<StoredEntry>* entries) {
  StoredObject object;
  Lexer lexer{text, 0, {}};
  // Each early return leaves `framed` false. Later returns keep `framed` true but leave `ended`
  // and `stream` false.
  if (lexer.next() != Token::Keyword) return object;
  const auto number = unsigned_word(lexer.word);
  if (!number || lexer.next() != Token::Keyword) return object;
  const auto generation = unsigned_word(lexer.word);
  if (!generation || lexer.next() != Token::Keyword || lexer.word != "obj") return object;
  object.framed = true;
  object.number = *number;
  object.generation = *generation;

  const Token first = lexer.next();
  // An Open token alone does not tell "<<" from "[", so the bytes at the token's start decide.
  if (first == Token::Open && text.substr(lexer.start, 2) == "<<") {
    // Only a dictionary can carry a stream: read its entries for /Length.
    for (;;) {
      const Token key = lexer.next();
      // A dictionary cut off by the end of the text returns with neither `ended` nor `stream` set.
      if (key == Token::None) return object;
      // Any Close ends the dictionary, ']' included.
      if (key == Token::Close) break;
      const std::string_view key_text = text.substr(lexer.start, lexer.at - lexer.start);
      // Only a name key written exactly as "/Length" is looked at for the length.
      const bool is_length = key == Token::Scalar && key_text == "/Length";
      if (!skip_entry_value(lexer, is_length, object)) return object;
      if (entries != nullptr) {
        // A key that is not a name is stored as an empty view. The value slice spans a whole
        // reference or container.
        entries->push_back({key == Token::Scalar ? key_text : std::string_view(),
                            text.substr(object.value_start, lexer.at - object.value_start)});
      }
    }
  } else if (first == Token::Open) {
    // A non-dictionary container is skipped to its matching depth; it cannot carry a stream.
    for (std::size_t depth = 1; depth > 0;) {
      const Token inner = lexer.next();
      if (inner == Token::None) return object;
      if (inner == Token::Open) ++depth;
      if (inner == Token::Close) --depth;
    }
  } else if (first == Token::None) {
    return object;
  } else if (first == Token::Keyword && unsigned_word(lexer.word)) {
    // An integer may begin a reference.
    Lexer ahead = lexer;
    if (ahead.next() == Token::Keyword && unsigned_word(ahead.word) && ahead.next() == Token::Keyword &&
        ahead.word == "R") {
      lexer = ahead;
      object.reference = true;
    }
  }
  // The token after the value must be the keyword "endobj" or "stream"; anything else returns with
  // both flags false.
  if (lexer.next() != Token::Keyword) return object;
  if (lexer.word == "endobj") {
    object.ended = true;
  } else if (lexer.word == "stream") {
    object.stream = true;
  } else {
    return object;
  }
  // Points just past the keyword's last byte, for example where the end-of-line that follows
  // "stream" begins.
  object.after_keyword = lexer.at;
  return object;
}

}  // namespace tarvix::pdf
