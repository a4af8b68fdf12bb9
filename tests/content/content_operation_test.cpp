/*
 * Tests parse_content_operations, which splits content-stream bytes into operations. Each
 * operation has an operator name, its operand tokens and the byte span [span_start, span_end) it
 * was read from. A comment becomes a "%" operation with its text as one string operand, listed
 * ahead of the operator it sits inside. An inline image from BI to its closing EI becomes one BI
 * operation whose operands are its dictionary tokens. Fixed cases pin exact spans, and the helper
 * checks rules every parse must keep, applied to a page fixture, the fixed inputs, thousands of
 * random byte strings and containers nested a million deep.
 */
#include "content/content_operation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "content/token_printer.h"

namespace tarvix::content {
namespace {

using T = ContentToken;
using Operations = std::vector<ContentOperation>;

ContentOperation op(std::string name, std::vector<ContentToken> operands, std::size_t start, std::size_t end) {
  return {std::move(name), std::move(operands), start, end};
}

// Compares field by field so a failure names both the operation index and the field that differs.
void expect_same_operations(const Operations& actual, const Operations& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("operation " + std::to_string(i));
    EXPECT_EQ(actual[i].operator_name, expected[i].operator_name);
    EXPECT_EQ(actual[i].operands, expected[i].operands);
    EXPECT_EQ(actual[i].span_start, expected[i].span_start);
    EXPECT_EQ(actual[i].span_end, expected[i].span_end);
  }
}

struct OperationCase {
  const char* name;
  std::string input;
  Operations expected;
};

TEST(ContentOperationTest, GroupsOperandsWithTheirOperatorAndSpans) {
  const std::string image = "BI /W 4 /H 1 ID xEIy EI Q";
  // In "1 0 %c\n0 1 0 0 cm" the comment covers bytes 4 to 6 ("%c"), yet the cm span starts at 0,
  // so the comment lies inside it. In the image case the data "xEIy" holds an EI glued to letters.
  // The image therefore ends only at the " EI" that finishes at byte 23, and Q takes bytes 24 to
  // 25.
  const OperationCase cases[] = {
      {"six operands", "1 0 0 1 0 0 cm",
       {op("cm", {T::number(1), T::number(0), T::number(0), T::number(1), T::number(0), T::number(0)}, 0, 14)}},
      {"comment between operands", "1 0 %c\n0 1 0 0 cm",
       {op("%", {T::string("c")}, 4, 6),
        op("cm", {T::number(1), T::number(0), T::number(0), T::number(1), T::number(0), T::number(0)}, 0, 17)}},
      {"stray closer starts the span", ") Tj", {op("Tj", {}, 0, 4)}},
      {"ends at top level are ignored", "] >> Tj", {op("Tj", {}, 5, 7)}},
      {"inline image with EI in its data", image,
       {op("BI", {T::name("W"), T::number(4), T::name("H"), T::number(1)}, 0, 23), op("Q", {}, 24, 25)}},
      {"inline image without ID runs to the end", "BI /W 4 (x) Tj 5",
       {op("BI", {T::name("W"), T::number(4), T::string("x"), T::number(5)}, 0, 16)}},
      {"operands before BI are dropped but spanned", "1 2 BI /W 1 ID\nx EI",
       {op("BI", {T::name("W"), T::number(1)}, 0, 19)}},
      {"empty image data", "BI ID EI", {op("BI", {}, 0, 8)}},
      {"EI followed by a delimiter", "BI ID\nab EI/F1 Tf", {op("BI", {}, 0, 11), op("Tf", {T::name("F1")}, 11, 17)}},
      {"EI glued to a word is data", "BI ID\na EIx EI", {op("BI", {}, 0, 14)}},
      {"EI right after the separator", "BI ID\nEI", {op("BI", {}, 0, 8)}},
      {"no acceptable EI", "BI ID\nxEI", {op("BI", {}, 0, 9)}},
      {"comment inside image dictionary dropped", "BI /W %x\n 2 ID\n EI",
       {op("BI", {T::name("W"), T::number(2)}, 0, 18)}},
      {"trailing operands dropped", "q 1 2", {op("q", {}, 0, 1)}},
      {"comment at the end", "Q %done", {op("Q", {}, 0, 1), op("%", {T::string("done")}, 2, 7)}},
      {"text object",
       "BT /F1 12 Tf 72 700 Td (Hello) Tj ET",
       {op("BT", {}, 0, 2), op("Tf", {T::name("F1"), T::number(12)}, 3, 12),
        op("Td", {T::number(72), T::number(700)}, 13, 22), op("Tj", {T::string("Hello")}, 23, 33),
        op("ET", {}, 34, 36)}},
      {"TJ array operand", "[(Hel) -20 (lo)]TJ",
       {op("TJ", {T::array({T::string("Hel"), T::number(-20), T::string("lo")})}, 0, 18)}},
      {"empty", "", {}},
      {"white space only", " \r\n\t", {}},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_operations(parse_content_operations(c.input), c.expected);
  }
}

// What every operation list must satisfy against the bytes it was parsed from.
void expect_spans_cover_content(std::string_view content) {
  const Operations operations = parse_content_operations(content);
  std::size_t previous_end = 0;
  std::size_t previous_operator_end = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const ContentOperation& operation = operations[i];
    SCOPED_TRACE("operation " + std::to_string(i));
    // Every span is non-empty and lies inside the content, and span ends strictly increase from
    // one operation to the next.
    ASSERT_LT(operation.span_start, operation.span_end);
    ASSERT_LE(operation.span_end, content.size());
    if (i > 0) {
      EXPECT_GT(operation.span_end, previous_end);
    }
    previous_end = operation.span_end;
    if (operation.operator_name != "%") {
      // Operators never overlap; a comment may sit inside the operator that follows it.
      EXPECT_GE(operation.span_start, previous_operator_end);
      previous_operator_end = operation.span_end;
    } else {
      // The comment's text ends its span, right after its "%"; only stray bytes may stand before.
      ASSERT_EQ(operation.operands.size(), 1u);
      const std::string_view text = operation.operands[0].bytes();
      // Checked before the substr below so that span_end - text.size() - 1 cannot wrap below
      // span_start.
      ASSERT_LE(text.size() + 1, operation.span_end - operation.span_start);
      EXPECT_EQ(content.substr(operation.span_end - text.size() - 1, text.size() + 1), "%" + std::string(text));
    }

    // A span read on its own gives back the same operation (and the comments it encloses).
    const std::string_view slice = content.substr(operation.span_start, operation.span_end - operation.span_start);
    const Operations again = parse_content_operations(slice);
    ASSERT_FALSE(again.empty());
    // back() is used because any comments inside the slice come out before its operator.
    const ContentOperation& same = again.back();
    EXPECT_EQ(same.operator_name, operation.operator_name);
    EXPECT_EQ(same.operands, operation.operands);
    // The reparsed span runs from 0 to the slice's end, so a span holds exactly the bytes its
    // operation needs.
    EXPECT_EQ(same.span_start, 0u);
    EXPECT_EQ(same.span_end, slice.size());
  }
}

// Bytes left outside every span of well-formed content are only white space.
void expect_only_white_space_outside_spans(std::string_view content) {
  // Marks every byte inside any span, comment spans included.
  std::vector<bool> covered(content.size(), false);
  for (const ContentOperation& operation : parse_content_operations(content)) {
    for (std::size_t at = operation.span_start; at < operation.span_end; ++at) covered[at] = true;
  }
  for (std::size_t at = 0; at < content.size(); ++at) {
    if (!covered[at]) {
      EXPECT_TRUE(pdf::is_white_space(static_cast<unsigned char>(content[at])))
          << "byte " << at << " '" << content[at] << "' is outside every span";
    }
  }
}

std::string read_fixture(const char* name) {
  std::ifstream file(std::string(TARVIX_SOURCE_DIR) + "/tests/fixtures/content/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(ContentOperationTest, SpansOfAPageCoverItsContent) {
  const std::string content = read_fixture("text_page.txt");
  ASSERT_FALSE(content.empty());
  expect_spans_cover_content(content);
  expect_only_white_space_outside_spans(content);

  // Replacing the bytes of one operation by slicing leaves every other operation as it was.
  const Operations operations = parse_content_operations(content);
  std::size_t shown = 0;
  // Finds the first Tj operation; the fixture must contain one.
  for (; shown < operations.size() && operations[shown].operator_name != "Tj"; ++shown) {}
  ASSERT_LT(shown, operations.size());
  // Splices "(Bonjour) Tj" over that span. The operation count stays the same and the neighbours
  // are unchanged, which shows a span can be replaced without disturbing the rest.
  const std::string edited = content.substr(0, operations[shown].span_start) + "(Bonjour) Tj" +
                             content.substr(operations[shown].span_end);
  const Operations after = parse_content_operations(edited);
  ASSERT_EQ(after.size(), operations.size());
  EXPECT_EQ(after[shown].operands, std::vector<ContentToken>{T::string("Bonjour")});
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (i == shown) continue;
    EXPECT_EQ(after[i].operator_name, operations[i].operator_name);
    EXPECT_EQ(after[i].operands, operations[i].operands);
  }
}

TEST(ContentOperationTest, SpansHoldForEveryCaseInput) {
  const char* inputs[] = {
      "1 0 %c\n0 1 0 0 cm", ") Tj", "] >> Tj", "BI /W 4 /H 1 ID xEIy EI Q", "BI /W 4 (x) Tj 5",
      "1 2 BI /W 1 ID\nx EI", "q 1 2 %a\n%b\n 3 cm", "<< /A [1 2] >> BDC (x) Tj EMC", "(unterminated Tj",
      "[1 2 (3", "<0102 Tj", "%only a comment",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    expect_spans_cover_content(input);
  }
}

// Arbitrary bytes drawn mostly from the content syntax, so that strings, containers, comments and
// inline images start and stop in every odd place.
TEST(ContentOperationTest, SpansHoldForArbitraryBytes) {
  // "\0" becomes an empty string_view, because construction from a C string stops at the first
  // NUL. The loop below turns that empty piece into one NUL byte.
  static constexpr std::string_view kPieces[] = {
      "(", ")", "<", ">", "<<", ">>", "[", "]", "{", "}", "/", "%", "\\", "\r", "\n", " ", "\0", "BI", "ID",
      "EI", " EI ", "Tj", "1", "-2.5", "q", "Q", "e", "nan", "\xFF", "a",
  };
  // A fixed seed makes every run draw the same 3000 inputs, so a failure can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<std::size_t> length(0, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    const std::size_t pieces = length(random);
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::string_view piece = kPieces[pick(random)];
      content += piece.empty() ? std::string(1, '\0') : std::string(piece);
    }
    // escape_bytes keeps the trace readable, since the input may hold NUL and high bytes.
    SCOPED_TRACE(escape_bytes(content));
    expect_spans_cover_content(content);
    // Stops at the first failing input so one fault is not reported again across thousands of
    // rounds.
    if (HasFailure()) return;
  }
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ContentOperationTest, DeepNestingGivesOneOperation) {
  // Nests a million levels of "[" and "<<" and closes them in order; one stack frame per level
  // would mean a million frames. The result must still be q, a Tj with a single array operand, and
  // Q. The Tj span starts at 2, right after "q ".
  const std::size_t levels = 1'000'000;
  const std::string content = "q " + repeat("[", levels) + repeat("<<", levels) + repeat(">>", levels) +
                              repeat("]", levels) + " Tj Q";
  const Operations operations = parse_content_operations(content);
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[1].operator_name, "Tj");
  ASSERT_EQ(operations[1].operands.size(), 1u);
  EXPECT_TRUE(operations[1].operands[0].is(TokenKind::Array));
  EXPECT_EQ(operations[1].span_start, 2u);
  EXPECT_EQ(operations[2].operator_name, "Q");
  EXPECT_EQ(operations[2].span_end, content.size());
}

TEST(ContentOperationTest, UnclosedDeepNestingSwallowsTheRest) {
  // Each of the million "[<<" pairs opens two containers, so two million are open and none is ever
  // closed.
  const std::string content = "q " + repeat("[<<", 1'000'000) + " Tj Q";
  const Operations operations = parse_content_operations(content);
  ASSERT_EQ(operations.size(), 1u);  // the open containers take every later token; no operator remains
  EXPECT_EQ(operations[0].operator_name, "q");
}

}  // namespace
}  // namespace tarvix::content
