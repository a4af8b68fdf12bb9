/*
 * Tests for the content-stream tokenizer and the readers built around it. next_content_token reads
 * one token from a position and returns the token, the offset just past it, and whether the
 * content's end cut it off. skim_content_token is a lighter reader, and it is checked token by
 * token against next_content_token. Most cases are tables passed to one shared helper. The
 * deep-nesting tests show that levels past kMaxNesting are flattened while their brackets still
 * pair up. parse_content_number's short path is compared bit for bit with std::from_chars.
 */
#include "content/content_token.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/token_printer.h"

namespace tarvix::content {
namespace {

using T = ContentToken;

// One table row: a label for SCOPED_TRACE, the content, the first token expected, and the offset
// just past that token, which is where the next read would resume.
struct TokenCase {
  const char* name;
  std::string input;
  ContentToken expected;
  std::size_t expected_end;
};

// Reads only from offset 0, so each row tests only the first token. A missing token is a fatal
// assertion, so read-> is never used on an empty optional. describe prints the token actually read
// when the comparison fails.
void expect_first_token(const TokenCase& c) {
  SCOPED_TRACE(c.name);
  const std::optional<TokenRead> read = next_content_token(c.input, 0);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->token, c.expected) << "got " << describe(read->token);
  EXPECT_EQ(read->end, c.expected_end);
}

// Octal escapes take at most three digits. In "(\\101\\1011)", each \101 is 65 ('A') and the final
// '1' is a plain byte, giving "AA1". \777 is 511, and 511 − 256 = 255, so it yields 0xFF. An
// unterminated string ends at the content's length.
TEST(ContentTokenTest, LiteralStrings) {
  const TokenCase cases[] = {
      {"nested brackets kept", "(a(b)c)", T::string("a(b)c"), 7},
      {"escaped bracket", "(a\\)b)", T::string("a)b"), 6},
      {"octal stops after three digits", "(\\101\\1011)", T::string("AA1"), 11},
      {"octal modulo 256", "(\\777)", T::string("\xFF"), 6},
      {"short octal", "(\\12a\\0)", T::string(std::string("\na\0", 3)), 8},
      {"backslash at end is dropped", "(x\\", T::string("x"), 3},
      {"continuation CR LF", "(a\\\r\nb)", T::string("ab"), 7},
      {"continuation lone CR", "(a\\\rb)", T::string("ab"), 6},
      {"continuation lone LF", "(a\\\nb)", T::string("ab"), 6},
      {"raw CR LF kept", "(a\r\nb)", T::string("a\r\nb"), 6},
      {"named escapes", "(\\n\\r\\t\\b\\f)", T::string("\n\r\t\b\f"), 12},
      {"other escapes give the byte", "(\\q\\\\\\()", T::string("q\\("), 8},
      {"unterminated runs to the end", "(abc ( d", T::string("abc ( d"), 8},
      {"empty", "()", T::string(""), 2},
      {"high bytes kept", "(\xC3\xA9\x80)", T::string("\xC3\xA9\x80"), 5},
  };
  for (const TokenCase& c : cases) expect_first_token(c);
}

// Only hex digits count; other bytes are skipped. An odd count is padded with a trailing zero, so
// "<41 4" gives 0x41 and 0x40, that is "A@".
TEST(ContentTokenTest, HexStrings) {
  const TokenCase cases[] = {
      {"spaces ignored", "<48 65 6C6C 6F>", T::string("Hello"), 15},
      {"odd count pads a zero", "<ABC>", T::string("\xAB\xC0"), 5},
      {"non-hex ignored", "<4G1>", T::string("A"), 5},
      {"lower case", "<6a6B>", T::string("jk"), 6},
      {"empty", "<>", T::string(""), 2},
      {"unterminated", "<41 4", T::string("A@"), 5},
  };
  for (const TokenCase& c : cases) expect_first_token(c);
}

// A # sequence stays undecoded. A name ends at white space or at a delimiter, so "/F1/F2" ends at
// 3 and the second slash begins the next token.
TEST(ContentTokenTest, NamesKeepTheirBytesRaw) {
  const TokenCase cases[] = {
      {"hash not decoded", "/A#20B", T::name("A#20B"), 6},
      {"empty name before space", "/ x", T::name(""), 1},
      {"empty name at end", "/", T::name(""), 1},
      {"stops at delimiter", "/F1/F2", T::name("F1"), 3},
      {"high bytes are regular", "/\xE9t\xE9", T::name("\xE9t\xE9"), 4},
  };
  for (const TokenCase& c : cases) expect_first_token(c);
}

// A run of regular bytes is read whole and then classified. It is a number only if it has an
// optional sign, digits with at most one point and at least one digit, and an optional exponent
// that has digits, or if it spells inf or infinity in any case. Overflow becomes ±infinity and
// underflow becomes 0, even for an exponent too long for any integer. Everything else, including
// "0x10" and "True", is a keyword, and a word stops at a delimiter ("Tj(" ends at 2).
TEST(ContentTokenTest, WordsAreNumbersBooleansNullOrKeywords) {
  const double inf = std::numeric_limits<double>::infinity();
  const TokenCase cases[] = {
      {"leading point", "-.5", T::number(-0.5), 3},
      {"plus sign", "+3", T::number(3), 2},
      {"trailing point", "1.", T::number(1), 2},
      {"exponent", "4e2", T::number(400), 3},
      {"signed exponent", "2.5E-1", T::number(0.25), 6},
      {"inf", "inf", T::number(inf), 3},
      {"signed infinity any case", "-InFiNiTy", T::number(-inf), 9},
      {"overflow is infinite", "1e999", T::number(inf), 5},
      {"negative overflow", "-123456789e400", T::number(-inf), 14},
      {"underflow is zero", "1e-999", T::number(0), 6},
      {"long fraction underflow", "0.000001e-400", T::number(0), 13},
      {"huge exponent with tiny mantissa", "0.00001e99999999999999999999", T::number(inf), 28},
      {"two points", "1.5.2", T::keyword("1.5.2"), 5},
      {"two signs", "--1", T::keyword("--1"), 3},
      {"lone point", ".", T::keyword("."), 1},
      {"exponent without mantissa", "e5", T::keyword("e5"), 2},
      {"exponent without digits", "1e", T::keyword("1e"), 2},
      {"hex is no number", "0x10", T::keyword("0x10"), 4},
      {"true", "true", T::boolean(true), 4},
      {"false", "false]", T::boolean(false), 5},
      {"case matters", "True", T::keyword("True"), 4},
      {"null", "null", T::null(), 4},
      {"operator", "Tj(", T::keyword("Tj"), 2},
      {"quote operator", "\"", T::keyword("\""), 1},
      {"non UTF-8 word is a keyword", "\xFF\xFE", T::keyword("\xFF\xFE"), 2},
  };
  for (const TokenCase& c : cases) expect_first_token(c);
}

// NaN never compares equal to itself, so these words are checked with std::isnan rather than
// against an expected token.
TEST(ContentTokenTest, NanIsANumber) {
  for (const char* word : {"NaN", "nan", "-nan", "+NAN"}) {
    SCOPED_TRACE(word);
    const std::optional<TokenRead> read = next_content_token(word, 0);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->token.is(TokenKind::Number));
    EXPECT_TRUE(std::isnan(read->token.as_number()));
  }
}

// A value pairs with the pending name key. A keyword or comment between the key and its value does
// not clear the key. A value with no key is dropped, and so is a key still pending at >>. In "/A 1
// /B /C /D", /C becomes the value of B and /D is dropped. Repeated keys are all kept in order.
// Arrays drop keywords and a stray >>.
TEST(ContentTokenTest, DictionariesAndArrays) {
  const TokenCase cases[] = {
      {"dangling key dropped", "<< /A 1 /B /C /D >>",
       T::dictionary({{"A", T::number(1)}, {"B", T::name("C")}}), 19},
      {"repeated keys kept in order", "<</A 1/A 2>>",
       T::dictionary({{"A", T::number(1)}, {"A", T::number(2)}}), 12},
      {"keyword keeps key pending", "<< /A q %c\n 1 >>", T::dictionary({{"A", T::number(1)}}), 16},
      {"value without key dropped", "<< 1 /A 2 ] >>", T::dictionary({{"A", T::number(2)}}), 14},
      {"nested", "<< /D << /E [1] >> >>",
       T::dictionary({{"D", T::dictionary({{"E", T::array({T::number(1)})}})}}), 21},
      {"unterminated dictionary", "<< /A (x", T::dictionary({{"A", T::string("x")}}), 8},
      {"keyword in array dropped", "[1 (x) q /N]", T::array({T::number(1), T::string("x"), T::name("N")}), 12},
      {"dictionary end in array dropped", "[1 >> 2]", T::array({T::number(1), T::number(2)}), 8},
      {"nested arrays", "[[1] [] true null]",
       T::array({T::array({T::number(1)}), T::array({}), T::boolean(true), T::null()}), 18},
      {"unterminated array", "[1 [2", T::array({T::number(1), T::array({T::number(2)})}), 5},
      {"stray bytes inside", "[) 1 } 2 {]", T::array({T::number(1), T::number(2)}), 11},
  };
  for (const TokenCase& c : cases) expect_first_token(c);
}

// At top level, ] and >> come back as their own end tokens. A lone >, a ), and braces are skipped,
// and the token after them is returned with its own end. A comment excludes the % and stops before
// the line end, so "%abc\r\n" ends at 4. NUL counts as white space.
TEST(ContentTokenTest, EndsStrayBytesAndComments) {
  const TokenCase cases[] = {
      {"array end", "] x", T::array_end(), 1},
      {"dictionary end", ">>", T::dictionary_end(), 2},
      {"lone greater-than skipped", "> x", T::keyword("x"), 3},
      {"stray closer skipped", ") Tj", T::keyword("Tj"), 4},
      {"braces skipped", "{ } 5", T::number(5), 5},
      {"comment stops before line end", "%abc\r\ndef", T::comment("abc"), 4},
      {"comment to the end", "% x", T::comment(" x"), 3},
      {"empty comment", "%\n", T::comment(""), 1},
      {"white space skipped", std::string("\0\t\n\f\r 7", 7), T::number(7), 7},
  };
  for (const TokenCase& c : cases) expect_first_token(c);
}

// No token is returned when only white space or skipped bytes remain, or when the position is at
// or past the content's size, such as 99 in a three-byte string.
TEST(ContentTokenTest, EndOfContent) {
  EXPECT_FALSE(next_content_token("", 0).has_value());
  EXPECT_FALSE(next_content_token(" \r\n ", 0).has_value());
  EXPECT_FALSE(next_content_token(") } {", 0).has_value());
  EXPECT_FALSE(next_content_token("abc", 3).has_value());
  EXPECT_FALSE(next_content_token("abc", 99).has_value());
}

// The input is digit values 0–15, not characters. {4, 8, 6, 9} pairs into 0x48 and 0x69, which is
// "Hi". An odd count pads the last byte with zero.
TEST(ContentTokenTest, HexDigitsToBytes) {
  const std::vector<std::uint8_t> even{4, 8, 6, 9};
  const std::vector<std::uint8_t> odd{0xA, 0xB, 0xC};
  EXPECT_EQ(hex_digits_to_bytes(even), "Hi");
  EXPECT_EQ(hex_digits_to_bytes(odd), "\xAB\xC0");
  EXPECT_EQ(hex_digits_to_bytes({}), "");
}

// Returns the run of regular bytes starting at the position. It is empty when the position is on a
// delimiter or past the end.
TEST(ContentTokenTest, ReadRegularWord) {
  EXPECT_EQ(read_regular_word("ab/cd", 0), "ab");
  EXPECT_EQ(read_regular_word("ab/cd", 2), "");
  EXPECT_EQ(read_regular_word("ab/cd", 3), "cd");
  EXPECT_EQ(read_regular_word("ab", 7), "");
}

// Descends through the last element or last entry value and counts the containers plus the leaf.
// For "[[1]]", outer → inner → number gives 3. A container with no children ends the count at
// itself.
std::size_t depth_of(const ContentToken& token) {
  std::size_t depth = 0;
  const ContentToken* at = &token;
  while (true) {
    const ContentToken* child = nullptr;
    if (!at->elements().empty()) child = &at->elements().back();
    if (!at->entries().empty()) child = &at->entries().back().value;
    if (child == nullptr) return depth + 1;
    ++depth;
    at = child;
  }
}

// Reserves once, so a million-piece string is built without repeated reallocation.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Every bracket is left open, so the read ends at the content's size. Levels past kMaxNesting hand
// their values down to the deepest kept array. The walk therefore finds kMaxNesting arrays and
// then the number.
TEST(ContentTokenTest, MillionOpenArraysReadWithoutExhaustingTheStack) {
  const std::string content = repeat("[", 1'000'000) + "1";
  const std::optional<TokenRead> read = next_content_token(content, 0);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->token.is(TokenKind::Array));
  EXPECT_EQ(read->end, content.size());
  EXPECT_EQ(depth_of(read->token), kMaxNesting + 1);  // the kept levels plus the flattened number
}

// Each inner dictionary is the value of the key K in the one above it. Past the bound, values can
// be dropped along with their pending keys, so only an upper limit on depth is checked.
TEST(ContentTokenTest, MillionOpenDictionariesReadWithoutExhaustingTheStack) {
  const std::string content = repeat("<</K ", 1'000'000);
  const std::optional<TokenRead> read = next_content_token(content, 0);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->token.is(TokenKind::Dictionary));
  EXPECT_EQ(read->end, content.size());
  EXPECT_LE(depth_of(read->token), kMaxNesting + 1);
}

// Brackets past the depth bound still pair up: the container ends exactly where its own closer
// stands, and what follows is read as usual.
TEST(ContentTokenTest, DeepBalancedNestingEndsAtItsOwnCloser) {
  // 500,000 levels that alternate between array and dictionary, all closed, each inner dictionary
  // holding the next level under the key K.
  const std::size_t levels = 500'000;
  const std::string nested = repeat("[<</K ", levels) + "5" + repeat(">>]", levels);
  const std::string content = nested + " ] Tj";
  const std::optional<TokenRead> read = next_content_token(content, 0);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->token.is(TokenKind::Array));
  // The read stops exactly after the outermost ], so the trailing " ] Tj" is left for the next
  // call, which returns the stray ] as an ArrayEnd.
  EXPECT_EQ(read->end, nested.size());

  const std::optional<TokenRead> next = next_content_token(content, read->end);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->token.is(TokenKind::ArrayEnd));
}

TEST(ContentTokenTest, FlattenedLevelsHandTheirValuesToTheDeepestKeptContainer) {
  // Three levels past the bound. Their brackets are flattened, and so is the inner [2], so 1 and 2
  // land directly in the deepest kept array.
  const std::size_t levels = kMaxNesting + 3;
  const std::string nested = repeat("[", levels) + "1 [2]" + repeat("]", levels);
  const std::string content = nested + " 3";
  const std::optional<TokenRead> read = next_content_token(content, 0);
  ASSERT_TRUE(read.has_value());
  // The end is the last closer of the nested part, so " 3" stays unread.
  EXPECT_EQ(read->end, nested.size());
  const ContentToken* deepest = &read->token;
  // Walks kMaxNesting − 1 single-element arrays down to the kMaxNesting-th container, which holds
  // the flattened values.
  for (std::size_t level = 1; level < kMaxNesting; ++level) {
    ASSERT_EQ(deepest->elements().size(), 1u) << "level " << level;
    deepest = &deepest->elements().front();
  }
  EXPECT_EQ(*deepest, T::array({T::number(1), T::number(2)}));
}

TEST(ContentTokenTest, ShallowNestingKeepsItsTree) {
  // At exactly the bound nothing is flattened. The innermost array is empty, so depth_of counts
  // only the containers and equals levels.
  const std::size_t levels = kMaxNesting;
  const std::string content = repeat("[", levels) + repeat("]", levels);
  const std::optional<TokenRead> read = next_content_token(content, 0);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(depth_of(read->token), levels);
  EXPECT_EQ(read->end, content.size());
}

}  // namespace
}  // namespace tarvix::content

namespace tarvix::content {
namespace {

// Plain decimals take a short path of their own; they must read as the general parser reads them,
// to the last bit.
TEST(ContentTokenNumbers, PlainDecimalsReadAsTheGeneralParserReadsThem) {
  // The words sit around the 15-to-20-digit boundary and include decimals that need exact
  // rounding, such as 2.675 and 1.005.
  const char* const words[] = {"0",    "7",     "-0",   "+12",  "0.1",   "-0.3",  ".5",    "5.",
                               "612",  "792.0", "1.005", "0.07", "2.675", "3.14159265358979",
                               "123456789012345", "999999999999999", "0.000000000000001", "99999999.9999999",
                               "-.000001", "1234567890123456", "12345678901234567890", "0.1234567890123456"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    std::string_view body(word);
    // from_chars reads no leading plus sign, so both signs are stripped and the result is negated
    // by hand. "-0" then becomes −0.0, which the bit-for-bit comparison tells apart from +0.0.
    const bool negative = body.front() == '-';
    if (body.front() == '-' || body.front() == '+') body.remove_prefix(1);
    double expected = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), expected);
    ASSERT_EQ(error, std::errc());
    ASSERT_EQ(end, body.data() + body.size());
    if (negative) expected = -expected;
    const auto read = parse_content_number(word);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(expected));
  }
}

}  // namespace
// A token that ran into the end of the content says so: whatever the content is followed by
// would be read into it.
TEST(ContentTokenTest, TokensThatRunIntoTheEndAreNotClosed) {
  // The closed flag is false whenever the content's end cut a token short. That covers an open
  // string, a string whose last parenthesis is escaped or unbalanced, a trailing backslash, an
  // open hex string, an open array or dictionary, and a comment with no line end. A word or a name
  // at the very end counts as closed.
  struct Case {
    const char* name;
    std::string content;
    bool closed;
  } cases[] = {
      {"a closed string", "(a(b)c)", true},
      {"an open string", "(abc", false},
      {"a string whose last parenthesis is escaped", "(abc\\)", false},
      {"a string with an unbalanced parenthesis", "(a(b)c", false},
      {"a string ending in a backslash", "(abc\\", false},
      {"a closed hex string", "<4142>", true},
      {"an open hex string", "<4142", false},
      {"a closed array", "[(a) 1]", true},
      {"an open array", "[(a) 1", false},
      {"an array with an open string", "[(a) (b", false},
      {"an open dictionary", "<< /MCID 0", false},
      {"a closed dictionary", "<< /MCID 0 >>", true},
      {"a comment with its line end", "% c\n", true},
      {"a comment at the end", "% c", false},
      {"a word at the end", "Tj", true},
      {"a name at the end", "/F1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TokenRead> read = next_content_token(c.content, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->closed, c.closed);
  }
}

}  // namespace tarvix::content

namespace tarvix::content {
namespace {

// Reads `content` token by token with both readers and expects the skim to find what the
// tokenizer reads: the same kinds, extents and ends, the same place to go on from.
void expect_skim_reads_as_the_tokenizer(const std::string& content) {
  // Both readers start from the same position each round, and the position advances to the
  // tokenizer's end. The skim's start may come after skipped bytes. Reading from that start must
  // give the same token and end, and that start must lie before the end. When the skim reports
  // deep nesting, only the container kind is checked; end and closed are compared only for tokens
  // that are not deep.
  std::size_t position = 0;
  while (true) {
    const std::optional<TokenSkim> skim = skim_content_token(content, position);
    const std::optional<TokenRead> read = next_content_token(content, position);
    ASSERT_EQ(skim.has_value(), read.has_value()) << "at " << position;
    // Both readers return nothing at the same point, which ends the walk.
    if (!read) return;
    ASSERT_EQ(skim->kind, read->token.kind()) << "at " << position << ": " << describe(read->token);
    // The token starts where the skim says: read from there, it is the same token.
    const std::optional<TokenRead> from_start = next_content_token(content, skim->start);
    ASSERT_TRUE(from_start.has_value());
    EXPECT_EQ(from_start->end, read->end);
    EXPECT_EQ(from_start->token, read->token);
    if (skim->start > position) EXPECT_LT(skim->start, read->end);
    if (skim->deep) {
      EXPECT_TRUE(read->token.is(TokenKind::Array) || read->token.is(TokenKind::Dictionary));
    } else {
      ASSERT_EQ(skim->end, read->end) << "at " << position;
      EXPECT_EQ(skim->closed, read->closed) << "at " << position;
    }
    position = read->end;
  }
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Each case is walked to its end. The cases include closers of the other kind inside containers,
// comments inside arrays, raw bytes after ID, and nesting just below, at, and past kMaxNesting.
TEST(ContentTokenSkim, ReadsAsTheTokenizer) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"a text object", "BT /F1 12 Tf 72 712 Td (Hello) Tj ET"},
      {"numbers, booleans, null", "1 -2.5 +.5 5. 1e3 nan -inf true false null nul falsey"},
      {"nested and escaped parentheses", "(a(b)c) (\\)) (\\\\) (\\\r\n) (x\\"},
      {"a string that runs to the end", "(a (b) c"},
      {"hex strings", "<48 65> <4G1> <> <41"},
      {"stray bytes", ") } { > >> ] x"},
      {"comments", "%a\n%b\r%c"},
      {"names", "/A#20B / /F1/F2"},
      {"an array of strings and numbers", "[(a) 12 <41> -3] TJ"},
      {"a closer of the other kind inside", "[ >> ] << ] >> [ <<"},
      {"a dictionary with nested values", "/P <</MCID 0 /A [1 [2 <</X (y)>>]] >> BDC"},
      {"a comment inside an array", "[1 % ]\n 2]"},
      {"a comment that ends an array", "[1 %"},
      {"an inline image's dictionary", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x80\x81 EI"},
      {"high bytes", "\xE9\xFF (\xC3\xA9) /\xE9"},
      {"nesting just below the bound", repeated("[", kMaxNesting - 1) + repeated("]", kMaxNesting - 1) + " Q"},
      {"nesting at the bound", repeated("[", kMaxNesting) + repeated("]", kMaxNesting) + " Q"},
      {"nesting past the bound, left open", repeated("[<</K ", kMaxNesting + 20)},
      {"dictionaries at the bound, dropped keys", repeated("<< [", kMaxNesting / 2) + repeated("] >>", kMaxNesting / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_skim_reads_as_the_tokenizer(c.content);
  }
}

// Words on the edges of a short plain number, each alone and before a closer: the skim that fills a
// record in place reads each as the tokenizer does, and as the skim that returns one.
TEST(ContentTokenSkim, ReadsWordsInPlaceAsTheTokenizer) {
  // Words near the 15-to-17-character and sign/point edges. Each is read alone, after a space and
  // before ], and directly before "(x)", so its end must stop at the delimiter.
  const struct {
    const char* name;
    std::string word;
    TokenKind kind;
  } cases[] = {
      {"fifteen digits", "123456789012345", TokenKind::Number},
      {"sixteen digits", "1234567890123456", TokenKind::Number},
      {"fifteen digits and a point", "1234567890123.45", TokenKind::Number},
      {"a sign and sixteen digits", "+1234567890123456", TokenKind::Number},
      {"seventeen characters after the sign", "-12345678901234.5", TokenKind::Number},
      {"a point first", ".5", TokenKind::Number},
      {"a point last", "5.", TokenKind::Number},
      {"a signed point", "-.5", TokenKind::Number},
      {"an exponent", "1E5", TokenKind::Number},
      {"a sign alone", "+", TokenKind::Keyword},
      {"a point alone", ".", TokenKind::Keyword},
      {"two points", "1.2.3", TokenKind::Keyword},
      {"two signs", "+-1", TokenKind::Keyword},
      {"a sign inside", "1-2", TokenKind::Keyword},
      {"a letter after digits", "12a", TokenKind::Keyword},
      {"an exponent without digits", "1e", TokenKind::Keyword},
      {"not a number", "nan", TokenKind::Number},
      {"an operator", "Tj", TokenKind::Keyword},
      {"null", "null", TokenKind::Null},
      {"a boolean", "false", TokenKind::Boolean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& content : {c.word, " " + c.word + "]", c.word + "(x)"}) {
      SCOPED_TRACE(content);
      const std::optional<TokenRead> read = next_content_token(content, 0);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->token.kind(), c.kind);
      TokenSkim skim;
      // This overload fills the given record and returns whether a token was found. Its kind,
      // start and end must match the overload that returns an optional.
      ASSERT_TRUE(skim_content_token(content, 0, skim));
      EXPECT_EQ(skim.kind, c.kind);
      EXPECT_EQ(skim.end, read->end);
      EXPECT_TRUE(skim.closed);
      const std::optional<TokenSkim> returned = skim_content_token(content, 0);
      ASSERT_TRUE(returned.has_value());
      EXPECT_EQ(returned->kind, skim.kind);
      EXPECT_EQ(returned->start, skim.start);
      EXPECT_EQ(returned->end, skim.end);
    }
  }
  // At the end of the content the record is left as it was.
  TokenSkim skim;
  skim.start = 7;
  EXPECT_FALSE(skim_content_token(" \n ", 1, skim));
  EXPECT_EQ(skim.start, 7u);
}

// deep switches from false to true when the nesting reaches kMaxNesting, not one level later.
TEST(ContentTokenSkim, SaysWhenNestingReachesTheBound) {
  const std::string below = repeated("[", kMaxNesting - 1) + repeated("]", kMaxNesting - 1);
  const std::optional<TokenSkim> shallow = skim_content_token(below, 0);
  ASSERT_TRUE(shallow.has_value());
  EXPECT_FALSE(shallow->deep);
  EXPECT_EQ(shallow->end, below.size());

  const std::string at = repeated("[", kMaxNesting) + repeated("]", kMaxNesting);
  const std::optional<TokenSkim> deep = skim_content_token(at, 0);
  ASSERT_TRUE(deep.has_value());
  EXPECT_TRUE(deep->deep);
}

// Pieces of content shuffled at random (a fixed seed, so a failure repeats): the skim must agree
// with the tokenizer on every token of every mix.
TEST(ContentTokenSkim, ReadsRandomMixesAsTheTokenizer) {
  // The fragments split escapes, delimiters and words so that random joins land on their edges.
  // The NUL piece is built with an explicit length, because a bare "\0" would make an empty view.
  const std::string_view pieces[] = {
      "(", ")", "\\", "\\)", "\\(", "<", ">", "<<", ">>", "[", "]", "{", "}", "%", "\n", "\r", " ", "\t",
      "/", "/N", "12", "-.5", "1e3", "+", ".", "e", "q", "Q", "Tj", "true", "null", "nan", "Inf", "nul", "1234567890123456", "4A", "\x80", std::string_view("\0", 1)};
  // A fixed seed, so a failing mix comes back on the next run. The test runs 20,000 rounds of 0 to
  // 60 pieces each.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 20000; ++round) {
    std::string content;
    const int count = length(random);
    for (int i = 0; i < count; ++i) content += pieces[piece(random)];
    SCOPED_TRACE(content);
    expect_skim_reads_as_the_tokenizer(content);
    // An ASSERT inside the helper returns only from the helper, so the loop checks HasFatalFailure
    // to stop at the first broken mix instead of repeating the failure.
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tarvix::content
