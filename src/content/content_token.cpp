/*
 * Turns content bytes into tokens: numbers, names, strings, arrays, dictionaries, booleans, null,
 * operator keywords and comments. Lexer reads flat tokens from any start offset, and
 * ContainerReader stacks its output into nested arrays and dictionaries. next_content_token joins
 * the two and reports where reading stopped and whether any piece ran into the end. A second path,
 * skim_content_token, classifies the token at an offset and finds its span without building
 * values, pairing brackets and skipping stray bytes as the tokenizer does. Malformed input never
 * yields an error; numbers go through a fast path for plain decimals before from_chars.
 */
#include "content/content_token.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tarvix::content {

// ---- ContentToken ---------------------------------------------------------------------------

ContentToken::ContentToken(TokenKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

ContentToken ContentToken::number(double value) { return {TokenKind::Number, value}; }
ContentToken ContentToken::name(std::string bytes) { return {TokenKind::Name, std::move(bytes)}; }
ContentToken ContentToken::string(std::string bytes) { return {TokenKind::String, std::move(bytes)}; }
ContentToken ContentToken::array(std::vector<ContentToken> elements) {
  return {TokenKind::Array, std::move(elements)};
}
ContentToken ContentToken::dictionary(std::vector<DictionaryEntry> entries) {
  return {TokenKind::Dictionary, std::move(entries)};
}
ContentToken ContentToken::boolean(bool value) { return {TokenKind::Boolean, value}; }
ContentToken ContentToken::null() { return {}; }
// The closers carry their own bytes as a text payload, so bytes() on them returns "]" or ">>".
ContentToken ContentToken::array_end() { return {TokenKind::ArrayEnd, std::string("]")}; }
ContentToken ContentToken::dictionary_end() { return {TokenKind::DictionaryEnd, std::string(">>")}; }
ContentToken ContentToken::keyword(std::string bytes) { return {TokenKind::Keyword, std::move(bytes)}; }
ContentToken ContentToken::comment(std::string bytes) { return {TokenKind::Comment, std::move(bytes)}; }

// Value kinds are those that can stand as operands, array elements or dictionary values;
// ContainerReader::add drops every other kind inside containers.
bool ContentToken::is_value() const {
  switch (kind_) {
    case TokenKind::Number:
    case TokenKind::Name:
    case TokenKind::String:
    case TokenKind::Array:
    case TokenKind::Dictionary:
    case TokenKind::Boolean:
    case TokenKind::Null:
      return true;
    case TokenKind::ArrayEnd:
    case TokenKind::DictionaryEnd:
    case TokenKind::Keyword:
    case TokenKind::Comment:
      return false;
  }
  // Reached only for a kind outside the listed enumerators, which then counts as no value.
  return false;
}

// A payload of another type reads as 0.0 instead of failing; as_boolean gives false and bytes() an
// empty view in the same way.
double ContentToken::as_number() const {
  const double* value = std::get_if<double>(&payload_);
  return value != nullptr ? *value : 0.0;
}

bool ContentToken::as_boolean() const {
  const bool* value = std::get_if<bool>(&payload_);
  return value != nullptr && *value;
}

std::string_view ContentToken::bytes() const {
  const std::string* text = std::get_if<std::string>(&payload_);
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

const std::vector<ContentToken>& ContentToken::elements() const {
  // The function-local empty vector gives a reference that stays valid, so callers can iterate a
  // token of any kind without checking it first.
  static const std::vector<ContentToken> kNone;
  const auto* elements = std::get_if<std::vector<ContentToken>>(&payload_);
  return elements != nullptr ? *elements : kNone;
}

const std::vector<DictionaryEntry>& ContentToken::entries() const {
  static const std::vector<DictionaryEntry> kNone;
  const auto* entries = std::get_if<std::vector<DictionaryEntry>>(&payload_);
  return entries != nullptr ? *entries : kNone;
}

// Any other payload is replaced by an empty vector and lost; kind_ is left as it was.
// ContainerReader calls this only on array tokens and mutable_entries only on dictionary tokens.
std::vector<ContentToken>& ContentToken::mutable_elements() {
  if (!std::holds_alternative<std::vector<ContentToken>>(payload_)) {
    payload_ = std::vector<ContentToken>();
  }
  return std::get<std::vector<ContentToken>>(payload_);
}

std::vector<DictionaryEntry>& ContentToken::mutable_entries() {
  if (!std::holds_alternative<std::vector<DictionaryEntry>>(payload_)) {
    payload_ = std::vector<DictionaryEntry>();
  }
  return std::get<std::vector<DictionaryEntry>>(payload_);
}

bool operator==(const ContentToken& left, const ContentToken& right) {
  if (left.kind_ != right.kind_) return false;
  if (left.kind_ == TokenKind::Number) {
    const double a = left.as_number();
    const double b = right.as_number();
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  return left.payload_ == right.payload_;
}

// ---- Byte classes and words -----------------------------------------------------------------

std::string_view read_regular_word(std::string_view content, std::size_t position) {
  // Returns a view into content, not a copy. It is empty when position is at or past the end, or
  // sits on a byte that is_regular rejects.
  if (position >= content.size()) return {};
  const char* const begin = content.data() + position;
  const char* const last = content.data() + content.size();
  const char* end = begin;
  while (end < last && pdf::is_regular(static_cast<unsigned char>(*end))) ++end;
  return {begin, static_cast<std::size_t>(end - begin)};
}

// ---- Numbers --------------------------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII capitals are folded, and the pattern must already be lowercase, so "INF" and "Inf"
// both match "inf".
bool equals_ignoring_case(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - from;
}

// The parts of a well-formed decimal, for telling overflow from underflow.
struct DecimalShape {
  std::string_view integer_digits;
  std::string_view fraction_digits;
  long long exponent = 0;  // saturated
};

// Requires at least one mantissa digit, at least one exponent digit after an 'e', and nothing left
// over. "1.5e-3" gives integer "1", fraction "5", exponent -3, while "e5", "1e" and "1.2.3" give
// none. This keeps from_chars from being handed hex or infinity forms.
std::optional<DecimalShape> decimal_shape(std::string_view body) {
  DecimalShape shape;
  std::size_t at = 0;
  const std::size_t integer_count = count_digits(body, at);
  shape.integer_digits = body.substr(at, integer_count);
  at += integer_count;
  std::size_t fraction_count = 0;
  if (at < body.size() && body[at] == '.') {
    ++at;
    fraction_count = count_digits(body, at);
    shape.fraction_digits = body.substr(at, fraction_count);
    at += fraction_count;
  }
  if (integer_count + fraction_count == 0) return std::nullopt;
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) negative = body[at++] == '-';
    const std::size_t exponent_count = count_digits(body, at);
    if (exponent_count == 0) return std::nullopt;
    long long exponent = 0;
    for (std::size_t i = at; i < at + exponent_count; ++i) {
      // Clamping at a billion keeps the multiply from overflowing on long digit runs. An exponent
      // that large is already far outside a double's range, so only its sign still matters.
      exponent = std::min<long long>(exponent * 10 + (body[i] - '0'), 1'000'000'000LL);
    }
    shape.exponent = negative ? -exponent : exponent;
    at += exponent_count;
  }
  if (at != body.size()) return std::nullopt;
  return shape;
}

// A decimal too large or too small for a double: infinity or zero, decided by where its first
// significant digit stands.
double out_of_range_value(const DecimalShape& shape) {
  // Magnitude is the decimal position of the first nonzero digit. 1e400 gives 1 + 400 = 401 and so
  // infinity; 0.001e-400 gives -400 - 2 = -402 and 123e-400 gives 3 - 400, both zero. An all-zero
  // mantissa is zero whatever its exponent.
  const std::size_t integer_start = shape.integer_digits.find_first_not_of('0');
  long long magnitude = 0;
  if (integer_start != std::string_view::npos) {
    magnitude = static_cast<long long>(shape.integer_digits.size() - integer_start) + shape.exponent;
  } else {
    const std::size_t fraction_start = shape.fraction_digits.find_first_not_of('0');
    if (fraction_start == std::string_view::npos) return 0.0;
    magnitude = shape.exponent - static_cast<long long>(fraction_start);
  }
  return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals ("12", "-0.5", ".25"), most numbers of real content, read without the general
// parser. With at most 15 digits the digits form an exact integer and the power of ten is exact,
// so the one division rounds once, correctly: the very value from_chars gives.
std::optional<double> plain_decimal(std::string_view body) {
  // Sixteen bytes is the most that fits 15 digits and a point. Longer bodies, exponents, inner
  // signs and a second point all fall through to the general path.
  if (body.empty() || body.size() > 16) return std::nullopt;
  std::uint64_t digits = 0;
  std::size_t digit_count = 0;
  std::size_t fraction_count = 0;
  bool seen_point = false;
  for (const char c : body) {
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++digit_count;
      if (seen_point) ++fraction_count;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      return std::nullopt;
    }
  }
  // Fifteen digits stay below 2^53, so the integer converts exactly, and fraction_count is at most
  // 15, inside the table. "0.25" gives 25 / 1e2 = 0.25; "5." gives 5 and ".5" gives 5 / 1e1.
  if (digit_count == 0 || digit_count > 15) return std::nullopt;
  const double value = static_cast<double>(digits);
  return fraction_count == 0 ? value : value / kExactPowersOfTen[fraction_count];
}

}  // namespace

// "-0" gives -0.0, because the sign is applied to the magnitude afterwards. The general path
// strips the sign again because from_chars does not accept a leading '+'. Infinity and NaN
// spellings are matched case-folded before decimal_shape, which would reject them.
std::optional<double> parse_content_number(std::string_view word) {
  {
    const bool signed_word = !word.empty() && (word.front() == '+' || word.front() == '-');
    if (const auto plain = plain_decimal(signed_word ? word.substr(1) : word)) {
      return signed_word && word.front() == '-' ? -*plain : *plain;
    }
  }
  bool negative = false;
  std::string_view body = word;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(body, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::optional<DecimalShape> shape = decimal_shape(body);
    if (!shape) return std::nullopt;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // On a range error from_chars leaves value unchanged, so the shape decides between infinity
    // and zero, and the sign is applied after: "-1e400" gives negative infinity.
    if (error == std::errc::result_out_of_range) {
      value = out_of_range_value(*shape);
    } else if (error != std::errc() || end != body.data() + body.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// ---- Hex ------------------------------------------------------------------------------------

std::string hex_digits_to_bytes(std::span<const std::uint8_t> nibbles) {
  // Only the low four bits of each input byte are used, paired high then low. An odd last nibble
  // is padded with zero, so {4,1,4} gives 0x41 then 0x40; the reserve rounds up for that half
  // byte.
  std::string bytes;
  bytes.reserve((nibbles.size() + 1) / 2);
  for (std::size_t i = 0; i < nibbles.size(); i += 2) {
    const unsigned high = nibbles[i] & 0x0F;
    const unsigned low = i + 1 < nibbles.size() ? (nibbles[i + 1] & 0x0F) : 0;
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return bytes;
}

// ---- Tokenizer ------------------------------------------------------------------------------

namespace {

// Hex digit values by byte, in both cases; every other byte maps to -1, which read_hex_string
// skips.
constexpr std::array<std::int8_t, 256> kHexNibbles = [] {
  std::array<std::int8_t, 256> nibbles{};
  nibbles.fill(-1);
  for (int i = 0; i < 10; ++i) nibbles['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    nibbles['A' + i] = static_cast<std::int8_t>(10 + i);
    nibbles['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return nibbles;
}();

// What one step of the lexer yields: a finished token, the opening of a container, or the end.
struct Lexeme {
  enum class Kind { End, Token, ArrayStart, DictionaryStart };
  Kind kind = Kind::End;
  // Meaningful only for Kind::Token; End and the two openers leave it default-constructed.
  ContentToken token;
};

// Reads the flat tokens; containers are assembled by ContainerReader on top of it. Each state of
// the scanner is one method; malformed input yields values (stray bytes skipped, open strings run
// to the end), never an error.
class Lexer {
 public:
  // Reading may start at any offset. After a read, position() is the offset just past the last
  // token, which next_content_token reports.
  Lexer(std::string_view content, std::size_t position) : content_(content), position_(position) {}

  std::size_t position() const { return position_; }
  // Whether a token read so far ran into the end of the content.
  bool ran_out() const { return ran_out_; }
  void mark_ran_out() { ran_out_ = true; }

  // The loop repeats only to pass over stray bytes; every other branch returns. The two-byte forms
  // are tested first, so "<<" is never read as an empty hex string and ">>" never as two stray
  // bytes.
  Lexeme next() {
    for (;;) {
      skip_white_space();
      if (at_end()) return {};
      const unsigned char byte = peek();
      switch (byte) {
        case '%':
          return token(read_comment());
        case '(':
          ++position_;
          return token(read_literal_string());
        case '/':
          ++position_;
          return token(read_name());
        case '<':
          // peek gives 0 past the end, so a '<' on the last byte reads as a hex string that runs
          // out.
          if (peek(1) == '<') {
            position_ += 2;
            return {Lexeme::Kind::DictionaryStart, {}};
          }
          ++position_;
          return token(read_hex_string());
        case '>':
          if (peek(1) == '>') {
            position_ += 2;
            return token(ContentToken::dictionary_end());
          }
          ++position_;  // a lone '>' means nothing
          continue;
        case '[':
          ++position_;
          return {Lexeme::Kind::ArrayStart, {}};
        case ']':
          ++position_;
          return token(ContentToken::array_end());
        case ')':
        case '{':
        case '}':
          ++position_;  // stray bytes are skipped so that the next token still reads
          continue;
        default:
          return token(read_word());
      }
    }
  }

 private:
  static Lexeme token(ContentToken value) { return {Lexeme::Kind::Token, std::move(value)}; }

  bool at_end() const { return position_ >= content_.size(); }
  // 0 past the end, which matches none of the bytes the callers look for.
  unsigned char peek(std::size_t ahead = 0) const {
    const std::size_t at = position_ + ahead;
    return at < content_.size() ? static_cast<unsigned char>(content_[at]) : 0;
  }

  void skip_white_space() {
    while (position_ < content_.size() &&
           pdf::is_white_space(static_cast<unsigned char>(content_[position_]))) {
      ++position_;
    }
  }

  // The line end stays outside the comment, so that a comment's span never eats the break that
  // separates it from the next line.
  ContentToken read_comment() {
    ++position_;  // '%'
    const std::size_t start = position_;
    while (!at_end() && peek() != '\r' && peek() != '\n') ++position_;
    // A comment that reaches the end with no line break counts as running out, even though none of
    // its bytes are lost.
    if (at_end()) ran_out_ = true;
    return ContentToken::comment(std::string(content_.substr(start, position_ - start)));
  }

  // Parentheses nest: inner pairs stay in the bytes and only the matching close ends the string,
  // so "(a(b)c)" yields a(b)c. Called with position_ just past the opening '('.
  ContentToken read_literal_string() {
    std::string bytes;
    int depth = 1;
    bool closed = false;
    while (!at_end()) {
      // Runs of ordinary bytes go in whole.
      const std::size_t run_end = content_.find_first_of("()\\", position_);
      const std::size_t stop = run_end == std::string_view::npos ? content_.size() : run_end;
      bytes.append(content_.data() + position_, stop - position_);
      position_ = stop;
      if (at_end()) break;
      const char byte = content_[position_++];
      if (byte == '(') {
        ++depth;
      } else if (byte == ')') {
        if (--depth == 0) {
          closed = true;
          break;
        }
      } else if (byte == '\\') {
        read_escape(bytes);
        continue;
      }
      // An inner '(' and every ')' but the closing one fall through to here and are kept as
      // written.
      bytes.push_back(byte);
    }
    if (!closed) ran_out_ = true;
    return ContentToken::string(std::move(bytes));
  }

  // After a backslash. A backslash that ends the content is dropped.
  void read_escape(std::string& bytes) {
    if (at_end()) return;
    const char byte = content_[position_++];
    switch (byte) {
      case 'n': bytes.push_back('\n'); return;
      case 'r': bytes.push_back('\r'); return;
      case 't': bytes.push_back('\t'); return;
      case 'b': bytes.push_back('\b'); return;
      case 'f': bytes.push_back('\f'); return;
      case '\r':
        if (peek() == '\n') ++position_;
        return;  // line continuation
      case '\n':
        return;
      default:
        break;
    }
    if (byte >= '0' && byte <= '7') {
      read_octal_escape(byte, bytes);
      return;
    }
    bytes.push_back(byte);
  }

  // At most three octal digits are read in all; further digits stay as ordinary bytes. Only the
  // low byte is kept: \101 gives 'A' and \777 (511) gives 0xFF.
  void read_octal_escape(char first, std::string& bytes) {
    unsigned value = static_cast<unsigned>(first - '0');
    for (int more = 0; more < 2 && peek() >= '0' && peek() <= '7'; ++more) {
      value = value * 8 + static_cast<unsigned>(peek() - '0');
      ++position_;
    }
    bytes.push_back(static_cast<char>(value & 0xFF));
  }

  // The bytes after '/' are kept as written, with no '#' decoding; a '/' directly before white
  // space or a delimiter yields an empty name.
  ContentToken read_name() {
    const std::string_view word = read_regular_word(content_, position_);
    position_ += word.size();
    return ContentToken::name(std::string(word));
  }

  // As hex_digits_to_bytes over the hex digits up to '>', decoded as they are read.
  ContentToken read_hex_string() {
    // The first '>' ends the string. The buffer is sized for every byte before it, an upper bound
    // because white space and other non-hex bytes are skipped, and is trimmed at the end. "<41 4>"
    // gives 0x41 then 0x40.
    const std::size_t close = content_.find('>', position_);
    const std::size_t stop = close == std::string_view::npos ? content_.size() : close;
    std::string bytes((stop - position_ + 1) / 2, '\0');
    char* out = bytes.data();
    int high = -1;
    for (std::size_t at = position_; at < stop; ++at) {
      const int nibble = kHexNibbles[static_cast<unsigned char>(content_[at])];
      if (nibble < 0) continue;
      if (high < 0) {
        high = nibble;
      } else {
        *out++ = static_cast<char>((high << 4) | nibble);
        high = -1;
      }
    }
    if (high >= 0) *out++ = static_cast<char>(high << 4);
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    position_ = close == std::string_view::npos ? content_.size() : close + 1;
    if (close == std::string_view::npos) ran_out_ = true;
    return ContentToken::string(std::move(bytes));
  }

  ContentToken read_word() {
    const std::string_view word = read_regular_word(content_, position_);
    position_ += word.size();
    // The number test comes first, so "inf", "NaN" and "-Infinity" become numbers, not keywords. A
    // word that is none of these and not null, true or false is an operator.
    if (const auto number = parse_content_number(word)) return ContentToken::number(*number);
    if (word == "null") return ContentToken::null();
    if (word == "true") return ContentToken::boolean(true);
    if (word == "false") return ContentToken::boolean(false);
    return ContentToken::keyword(std::string(word));
  }

  std::string_view content_;
  std::size_t position_;
  // Sticky: once any token or close_all sets it, it stays set, so a container that holds a
  // truncated string is reported incomplete.
  bool ran_out_ = false;
};

// Assembles arrays and dictionaries with an explicit stack, so nesting depth costs heap, not
// stack. Openers past kMaxNesting only record their kind: their brackets still pair up exactly,
// and their values land in the deepest kept container.
class ContainerReader {
 public:
  explicit ContainerReader(Lexer& lexer) : lexer_(lexer) {}

  // Called just after the opener is consumed. Lexemes are read until the outermost container
  // closes or the content ends, and the whole tree returns as one token; nested openers push onto
  // open_ instead of recursing.
  ContentToken read(Lexeme::Kind opening) {
    open(opening);
    for (;;) {
      Lexeme lexeme = lexer_.next();
      switch (lexeme.kind) {
        case Lexeme::Kind::End:
          return close_all();
        case Lexeme::Kind::ArrayStart:
        case Lexeme::Kind::DictionaryStart:
          open(lexeme.kind);
          break;
        case Lexeme::Kind::Token:
          // A closer of the wrong kind does not close the innermost container; it goes to add,
          // which drops it as no value, so "[1 >> 2]" reads as the array [1 2].
          if (closes_innermost(lexeme.token)) {
            if (std::optional<ContentToken> finished = close_innermost()) return std::move(*finished);
          } else {
            // While openers past the limit are outstanding, open_.back() is still the deepest kept
            // container, so their contents flatten into it.
            add(open_.back(), std::move(lexeme.token));
          }
          break;
      }
    }
  }

 private:
  // pending_key holds a dictionary key that is read but not yet paired with a value; arrays never
  // set it.
  struct OpenContainer {
    ContentToken token;
    std::optional<std::string> pending_key;
  };

  static TokenKind kind_of(Lexeme::Kind opening) {
    return opening == Lexeme::Kind::ArrayStart ? TokenKind::Array : TokenKind::Dictionary;
  }

  void open(Lexeme::Kind opening) {
    const TokenKind kind = kind_of(opening);
    // Past kMaxNesting kept levels an opener builds no token; only its kind is recorded, so that
    // its closer still pairs with it.
    if (open_.size() >= kMaxNesting) {
      flat_.push_back(kind);
      return;
    }
    open_.push_back({kind == TokenKind::Array ? ContentToken::array({}) : ContentToken::dictionary({}),
                     std::nullopt});
  }

  // flat_ openers are always deeper than every kept level, so while any are outstanding the
  // innermost kind is theirs.
  TokenKind innermost_kind() const { return flat_.empty() ? open_.back().token.kind() : flat_.back(); }

  bool closes_innermost(const ContentToken& token) const {
    const TokenKind kind = innermost_kind();
    return (kind == TokenKind::Array && token.is(TokenKind::ArrayEnd)) ||
           (kind == TokenKind::Dictionary && token.is(TokenKind::DictionaryEnd));
  }

  // The finished outermost container once the last one closes; none while some stay open.
  std::optional<ContentToken> close_innermost() {
    // Closing a flattened opener adds nothing, since its values already went to the deepest kept
    // container.
    if (!flat_.empty()) {
      flat_.pop_back();
      return std::nullopt;
    }
    ContentToken finished = std::move(open_.back().token);
    open_.pop_back();
    if (open_.empty()) return finished;
    add(open_.back(), std::move(finished));
    return std::nullopt;
  }

  // At the end of the content every open container ends where it is; dangling keys are dropped.
  ContentToken close_all() {
    // The read is marked incomplete, and containers fold into their parents innermost first, so
    // every value read so far is kept; flat_ openers are abandoned. open_ is never empty here,
    // since read opens the first level and returns as soon as closing would empty it.
    lexer_.mark_ran_out();
    while (open_.size() > 1) {
      ContentToken finished = std::move(open_.back().token);
      open_.pop_back();
      add(open_.back(), std::move(finished));
    }
    return std::move(open_.back().token);
  }

  // Dictionaries pair a Name in key position with the next value token: "<< /A 1 /B /C >>" gives
  // A→1 and B→C. A non-name in key position is dropped, and a key still pending when its container
  // closes is lost.
  static void add(OpenContainer& container, ContentToken token) {
    if (container.token.is(TokenKind::Array)) {
      if (token.is_value()) container.token.mutable_elements().push_back(std::move(token));
      return;
    }
    if (container.pending_key) {
      if (!token.is_value()) return;  // keywords, comments and stray ends leave the key pending
      container.token.mutable_entries().push_back({std::move(*container.pending_key), std::move(token)});
      container.pending_key.reset();
      return;
    }
    if (token.is(TokenKind::Name)) container.pending_key = std::string(token.bytes());
  }

  Lexer& lexer_;
  std::vector<OpenContainer> open_;
  std::vector<TokenKind> flat_;
};

}  // namespace

// Returns none only when nothing but white space and stray bytes remains. The flag stored with the
// token is the negation of ran_out, so it is false if any piece, even one nested inside a
// container, hit the end.
std::optional<TokenRead> next_content_token(std::string_view content, std::size_t position) {
  Lexer lexer(content, position);
  Lexeme lexeme = lexer.next();
  switch (lexeme.kind) {
    case Lexeme::Kind::End:
      return std::nullopt;
    case Lexeme::Kind::Token:
      return TokenRead{std::move(lexeme.token), lexer.position(), !lexer.ran_out()};
    case Lexeme::Kind::ArrayStart:
    case Lexeme::Kind::DictionaryStart: {
      ContentToken container = ContainerReader(lexer).read(lexeme.kind);
      return TokenRead{std::move(container), lexer.position(), !lexer.ran_out()};
    }
  }
  // Not reached for the four lexeme kinds; it keeps every path returning a value.
  return std::nullopt;
}

// ---- Skimming -------------------------------------------------------------------------------

namespace {

// Sign, digits and one point at most, short enough for plain_decimal: a number, told without
// working out its value.
bool is_short_plain_number(std::string_view word) {
  // Mirrors plain_decimal's limits, at most 16 bytes after the sign and 1 to 15 digits, so any
  // word it accepts is one plain_decimal parses. "1e5" and "inf" return false here and are left to
  // parse_content_number.
  std::size_t at = word.front() == '+' || word.front() == '-' ? 1 : 0;
  if (word.size() - at > 16) return false;
  std::size_t digits = 0;
  bool point = false;
  for (; at < word.size(); ++at) {
    const char c = word[at];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0 && digits <= 15;
}

// Half the words of a content are operators: a word that starts as no number can is none.
TokenKind word_kind(std::string_view word) {
  // Only these first bytes can begin a number, the infinity and NaN spellings included, so
  // parse_content_number is never run on operators such as "cm" or "Tf".
  const char first = word.front();
  const bool may_be_number = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' ||
                             first == 'i' || first == 'I' || first == 'n' || first == 'N';
  if (may_be_number && (is_short_plain_number(word) || parse_content_number(word))) return TokenKind::Number;
  if (word == "null") return TokenKind::Null;
  if (word == "true" || word == "false") return TokenKind::Boolean;
  return TokenKind::Keyword;
}

// Like read_regular_word but returns the offset where the word ends.
std::size_t skip_regular(std::string_view content, std::size_t at) {
  while (at < content.size() && pdf::is_regular(static_cast<unsigned char>(content[at]))) ++at;
  return at;
}

// From just past "(": the offset past the string's own ")", or none when it runs to the end. An
// escaped byte never opens or closes, whatever the escape goes on to mean.
std::optional<std::size_t> literal_string_end(std::string_view content, std::size_t at) {
  // At each delimiter found, at moves past it; after a backslash it moves one byte further, so
  // "(a\)b)" ends after the last ')'. The lexer's octal and line-end escapes take more bytes than
  // this, but none of those bytes are parentheses, so both end the string at the same place.
  int depth = 1;
  while (at < content.size()) {
    const std::size_t stop = content.find_first_of("()\\", at);
    if (stop == std::string_view::npos) break;
    at = stop + 1;
    const char byte = content[stop];
    if (byte == '\\') {
      if (at < content.size()) ++at;
    } else if (byte == '(') {
      ++depth;
    } else if (--depth == 0) {
      return at;
    }
  }
  return std::nullopt;
}

// From just past "%": the line end after the comment, or none when the content ends first.
std::optional<std::size_t> comment_end(std::string_view content, std::size_t at) {
  // The offset returned is that of the line-end byte itself, matching read_comment, which leaves
  // the break outside the comment.
  while (at < content.size()) {
    if (content[at] == '\r' || content[at] == '\n') return at;
    ++at;
  }
  return std::nullopt;
}

// From just past the opening "[" or "<<": the brackets are paired as ContainerReader pairs them
// (a closer of the other kind means nothing), every token inside skipped over.
void skim_container(std::string_view content, bool array, TokenSkim& skim) {
  // depth counts open levels, the outermost included. For "[<< /A [1] >>]" it goes 1, 2, 3, then
  // back down 2, 1, 0, and the skim ends past the last ']'.
  std::array<bool, kMaxNesting> arrays{};  // whether each open level is an array, innermost last
  std::size_t depth = 1;
  arrays[0] = array;
  std::size_t at = skim.end;
  // A container cut off by the end, or by an unfinished string or comment inside it, spans to the
  // end of the content and is marked not closed.
  const auto ran_out = [&] {
    skim.end = content.size();
    skim.closed = false;
  };
  const auto open = [&](bool is_array) {
    // A nesting deeper than the flag array allows is not skimmed: skim.deep is set and skim.end
    // stays just past the outermost opener.
    if (depth + 1 >= kMaxNesting) return false;
    arrays[depth++] = is_array;
    return true;
  };
  while (true) {
    while (at < content.size() && pdf::is_white_space(static_cast<unsigned char>(content[at]))) ++at;
    if (at >= content.size()) return ran_out();
    const char byte = content[at];
    // '\0' past the end never matches, so a '<' or '>' on the last byte is taken as a single byte.
    const char next = at + 1 < content.size() ? content[at + 1] : '\0';
    switch (byte) {
      case '%': {
        const auto end = comment_end(content, at + 1);
        if (!end) return ran_out();
        at = *end;
        break;
      }
      case '(': {
        const auto end = literal_string_end(content, at + 1);
        if (!end) return ran_out();
        at = *end;
        break;
      }
      case '/':
        at = skip_regular(content, at + 1);
        break;
      case '<':
        if (next == '<') {
          at += 2;
          if (!open(false)) {
            skim.deep = true;
            return;
          }
        } else {
          // A hex string inside is passed over up to its first '>'; the '<<' test comes first, so
          // a dictionary opener is never taken for one.
          const std::size_t close = content.find('>', at + 1);
          if (close == std::string_view::npos) return ran_out();
          at = close + 1;
        }
        break;
      case '>':
        // A lone '>' is stray, as in the lexer. A '>>' closes a level only when that level is a
        // dictionary, and a ']' only when it is an array; otherwise each is passed over, as
        // ContainerReader drops them.
        if (next != '>') {
          ++at;
          break;
        }
        at += 2;
        if (!arrays[depth - 1] && --depth == 0) {
          skim.end = at;
          return;
        }
        break;
      case '[':
        ++at;
        if (!open(true)) {
          skim.deep = true;
          return;
        }
        break;
      case ']':
        ++at;
        if (arrays[depth - 1] && --depth == 0) {
          skim.end = at;
          return;
        }
        break;
      case ')':
      case '{':
      case '}':
        ++at;
        break;
      default:
        // Numbers, keywords and other words are only passed over, since only their extent matters
        // here.
        at = skip_regular(content, at);
        break;
    }
  }
}

// Past the word that starts at `at`, and whether it is a short plain number (as
// is_short_plain_number tells), found in the one pass over its bytes.
std::size_t skip_word(std::string_view content, std::size_t at, bool& plain_number) {
  // skim_content_token calls this only with at on a byte before the end, so reading *p is in
  // bounds.
  const char* const begin = content.data() + at;
  const char* const last = content.data() + content.size();
  const char* p = begin;
  // The sign is taken without the is_regular test; body marks where the 16-byte limit starts
  // counting, as in is_short_plain_number.
  if (*p == '+' || *p == '-') ++p;
  const char* const body = p;
  std::size_t digits = 0;
  bool point = false;
  bool plain = true;
  for (; p < last; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (!pdf::is_regular(c)) {
      break;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      plain = false;
    }
  }
  // The same limits as is_short_plain_number, so this result agrees with word_kind's fast path;
  // words that fail it get word_kind's full check.
  plain_number = plain && digits > 0 && digits <= 15 && p - body <= 16;
  return static_cast<std::size_t>(p - content.data());
}

}  // namespace

// Copies out what the in-place overload fills; none means only white space and stray bytes remain
// from position.
std::optional<TokenSkim> skim_content_token(std::string_view content, std::size_t position) {
  TokenSkim skim;
  if (!skim_content_token(content, position, skim)) return std::nullopt;
  return skim;
}

// Stray bytes are skipped exactly as Lexer::next skips them, so the span starts where the
// tokenizer's token would. On false the skim is left untouched; otherwise it is reset before
// filling, so a reused TokenSkim carries nothing over.
bool skim_content_token(std::string_view content, std::size_t position, TokenSkim& skim) {
  std::size_t at = position;
  while (true) {
    while (at < content.size() && pdf::is_white_space(static_cast<unsigned char>(content[at]))) ++at;
    if (at >= content.size()) return false;
    const char byte = content[at];
    if (byte == ')' || byte == '{' || byte == '}' ||
        (byte == '>' && (at + 1 >= content.size() || content[at + 1] != '>'))) {
      ++at;  // stray bytes, skipped as the tokenizer skips them
      continue;
    }
    break;
  }
  skim = TokenSkim{};
  skim.start = at;
  // A found end marks the token closed; none makes it span to the end of the content, unclosed.
  const auto until = [&](std::optional<std::size_t> end) {
    skim.end = end.value_or(content.size());
    skim.closed = end.has_value();
  };
  const char byte = content[at];
  switch (byte) {
    case '%':
      skim.kind = TokenKind::Comment;
      until(comment_end(content, at + 1));
      break;
    case '(':
      skim.kind = TokenKind::String;
      until(literal_string_end(content, at + 1));
      break;
    case '/':
      skim.kind = TokenKind::Name;
      skim.end = skip_regular(content, at + 1);
      break;
    case '<':
      if (at + 1 < content.size() && content[at + 1] == '<') {
        skim.kind = TokenKind::Dictionary;
        skim.end = at + 2;
        skim_container(content, false, skim);
      } else {
        skim.kind = TokenKind::String;
        const std::size_t close = content.find('>', at + 1);
        until(close == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(close + 1));
      }
      break;
    // Only a '>' followed by a second '>' reaches here, since the loop above skipped lone ones.
    case '>':
      skim.kind = TokenKind::DictionaryEnd;
      skim.end = at + 2;
      break;
    case '[':
      skim.kind = TokenKind::Array;
      skim.end = at + 1;
      skim_container(content, true, skim);
      break;
    case ']':
      skim.kind = TokenKind::ArrayEnd;
      skim.end = at + 1;
      break;
    default: {
      bool plain_number = false;
      skim.end = skip_word(content, at, plain_number);
      skim.kind = plain_number ? TokenKind::Number : word_kind(content.substr(at, skim.end - at));
      break;
    }
  }
  return true;
}

// Sets no length or digit-count limit, unlike is_short_plain_number: "-12.", ".5" and a
// forty-digit run count as plain, while "1e5", "inf", "." and a lone "-" do not.
bool is_plain_number(std::string_view word) {
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace tarvix::content
