// Lexical tokens of page content and the tokenizer that reads them one at a time.
// Owns the byte classes of content, number syntax and string/hex decoding; it never fails on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pdf/lexical.h"

namespace tarvix::content {

enum class TokenKind : std::uint8_t {
  Number,
  Name,
  String,
  Array,
  Dictionary,
  Boolean,
  Null,
  ArrayEnd,
  DictionaryEnd,
  Keyword,
  Comment,
};

struct DictionaryEntry;

// One lexical item. Byte payloads (names, strings, keywords, comments) are kept raw: no "#xx"
// decoding, no line-end normalisation, so what the content says is what callers see.
class ContentToken {
 public:
  ContentToken() = default;  // null

  static ContentToken number(double value);
  static ContentToken name(std::string bytes);
  static ContentToken string(std::string bytes);
  static ContentToken array(std::vector<ContentToken> elements);
  static ContentToken dictionary(std::vector<DictionaryEntry> entries);
  static ContentToken boolean(bool value);
  static ContentToken null();
  static ContentToken array_end();
  static ContentToken dictionary_end();
  static ContentToken keyword(std::string bytes);
  static ContentToken comment(std::string bytes);

  TokenKind kind() const { return kind_; }
  bool is(TokenKind kind) const { return kind_ == kind; }
  // Number, name, string, array, dictionary, boolean, null: the tokens that can be operands.
  bool is_value() const;

  // 0 for a token that is not a number.
  double as_number() const;
  // false for a token that is not a boolean.
  bool as_boolean() const;
  // The bytes of a name, string, keyword or comment; "]" and ">>" for the two ends; else empty.
  std::string_view bytes() const;
  // Empty for a token that is not an array / a dictionary.
  const std::vector<ContentToken>& elements() const;
  const std::vector<DictionaryEntry>& entries() const;

  // Building containers in place, for the reader.
  std::vector<ContentToken>& mutable_elements();
  std::vector<DictionaryEntry>& mutable_entries();

  // Structural equality: tokens that read the same are equal (so two NaN numbers are).
  friend bool operator==(const ContentToken& left, const ContentToken& right);

 private:
  using Payload = std::variant<std::monostate, double, bool, std::string, std::vector<ContentToken>,
                               std::vector<DictionaryEntry>>;
  ContentToken(TokenKind kind, Payload payload);

  TokenKind kind_ = TokenKind::Null;
  Payload payload_;
};

struct DictionaryEntry {
  std::string key;
  ContentToken value;
  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// A token and the offset just past its last byte. `closed` is false for a token that ran into the
// end of the content before its own end: a string without its ")", a hex string without its ">",
// an array or dictionary left open, a comment without a line end after it. Whatever the content
// is followed by would be read into such a token.
struct TokenRead {
  ContentToken token;
  std::size_t end = 0;
  bool closed = true;
};

// Arrays and dictionaries deeper than this are read flat into the deepest kept container, so that a
// token tree never gets deep enough to exhaust a stack when it is copied, compared or destroyed.
inline constexpr std::size_t kMaxNesting = 256;

// The longest run of regular bytes from position (possibly empty).
std::string_view read_regular_word(std::string_view content, std::size_t position);

// The value of a word that is wholly a decimal number (sign, digits with an optional point,
// optional exponent; or inf, infinity, nan in any case); none otherwise.
std::optional<double> parse_content_number(std::string_view word);

// Two nibbles per byte, high nibble first; an odd last nibble becomes a high half.
std::string hex_digits_to_bytes(std::span<const std::uint8_t> nibbles);

// The next token from position, or none at the end of the content.
std::optional<TokenRead> next_content_token(std::string_view content, std::size_t position);

// What next_content_token would read, without building the token: its kind and where it lies. For
// a check that reads every token of a long content and keeps none, so nothing is decoded or
// allocated; a container is only paired up, bracket by bracket.
struct TokenSkim {
  TokenKind kind = TokenKind::Null;
  std::size_t start = 0;  // its first byte, past white space and the stray bytes skipped
  std::size_t end = 0;    // as TokenRead::end
  bool closed = true;     // as TokenRead::closed
  // A container nested kMaxNesting deep, which the tokenizer reads partly flat: only reading it
  // tells what it holds, and `end` and `closed` are not known.
  bool deep = false;
};
std::optional<TokenSkim> skim_content_token(std::string_view content, std::size_t position);
// The same into `skim`, false at the end of the content (`skim` then as it was): for loops over
// every token of a long content, where handing back a new record per token cost a third of the loop.
bool skim_content_token(std::string_view content, std::size_t position, TokenSkim& skim);

// A number every reader reads as that one number, and as the rewrite writes one: a sign, then
// digits with one point at most. poppler and mupdf end a number at an exponent, a second point
// or an inner sign, where PDF.js reads on; none of them reads inf or nan as a number.
bool is_plain_number(std::string_view word);

}  // namespace tarvix::content
