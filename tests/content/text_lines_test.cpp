/*
 * Tests how build_text_lines groups shows into lines, then checks those lines against poppler on
 * PDFs from real producers. The first half parses small content streams against a one-page fixture
 * whose four fonts are analysed once and shared. It checks which shows join into one line, where
 * seams take a space, which lines are editable, the prefixes of the quote operators, edit blocks
 * between %Tarvix-texte and %Tarvix-fin markers, and that numbers that are not finite stay out of
 * the geometry. The second half parses `pdftotext -bbox-layout` output and matches our lines to
 * poppler's by text and box. It runs each producer's file as produced and in two qpdf rewrites.
 */
#include "content/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "content/page_content.h"
#include "content/page_text_fixture.h"
#include "content/pdf_producers.h"
#include "base/decimal_text.h"
#include "support/numbers.h"

namespace tarvix::content {
namespace {

using test::fixed_width_font;
using test::load_page_pdf;

// F1 to F4 name objects 5 to 8, the numbers page_pdf_text gives the extra objects in the order
// they are passed.
constexpr std::string_view kResources = "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R >> >>";

// F1 and F2: every code 500 units wide; F3: code 65 has no text; F4: a symbol font (not rewritable).
const PageFonts& page_fonts() {
  // Built once per test process and shared by every test. The page content is empty because only
  // the font resources are analysed here.
  static const PageFonts fonts = [] {
    const pdf::Document document =
        load_page_pdf("", kResources,
                      {fixed_width_font("Helvetica"), fixed_width_font("Helvetica-Bold"),
                       fixed_width_font("Plain", "/Encoding << /Differences [65 /g17] >>"), fixed_width_font("Symbol")});
    // Analyses page 0 against the pinned font catalog. F3's /Differences gives code 65 the glyph
    // name /g17, and F4 uses the base font name Symbol.
    return test::fonts_of(document);
  }();
  return fonts;
}

// The content is passed twice, as raw text and as its parsed operations, so a line's first_op and
// last_op index into parse_content_operations(content).
std::vector<TextLine> lines_of(std::string_view content) {
  return build_text_lines(content, parse_content_operations(content), page_fonts());
}

std::vector<std::string> texts_of(const std::vector<TextLine>& lines) {
  std::vector<std::string> texts;
  for (const TextLine& line : lines) texts.push_back(line.text);
  return texts;
}

// Gaps are in thousandths of an em. At size 12, -250 moves 3 pt, a quarter em, and becomes a
// space; -20 moves 0.24 pt and joins "Hel" and "lo" without one.
TEST(TextLinesTest, ShowsJoinIntoLines) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> texts;
  };
  // An empty [-500] at size 10 still moves the pen 5 pt, so "World" gets a space. A leading move
  // in a TJ with no text before it adds none. Shows in an unknown font give no line, so only A and
  // C remain. Shows outside BT give nothing.
  const Case cases[] = {
      {"two shows one line", "BT /F1 12 Tf 72 700 Td (Hello) Tj ( World) Tj ET", {"Hello World"}},
      {"kerning and word gap", "BT /F1 12 Tf [(Hel) -20 (lo) -250 (World)] TJ ET", {"Hello World"}},
      {"space already there", "BT /F1 12 Tf [(Hello ) -250 (World)] TJ ET", {"Hello World"}},
      {"no leading space", "BT /F1 12 Tf [-250 (World)] TJ ET", {"World"}},
      {"empty TJ moves the pen", "BT /F1 10 Tf (Hello) Tj [-500] TJ (World) Tj ET", {"Hello World"}},
      {"fill colour ends a line", "BT /F1 10 Tf (A) Tj 0 g (B) Tj ET", {"A", "B"}},
      {"marked content ends a line", "BT /F1 10 Tf (A) Tj /P <<>> BDC (B) Tj EMC (C) Tj ET", {"A", "B", "C"}},
      {"q inside a line", "BT /F1 10 Tf (A) Tj q (B) Tj Q ET", {"AB"}},
      {"unknown font ends a line", "BT /F1 10 Tf (A) Tj /F9 10 Tf (B) Tj /F1 10 Tf (C) Tj ET", {"A", "C"}},
      {"show outside BT", "/F1 10 Tf (A) Tj", {}},
      {"two text objects on one baseline", "BT /F1 10 Tf 72 700 Td (A) Tj ET BT /F1 10 Tf 77 700 Td (B) Tj ET",
       {"A", "B"}},
      {"other font starts a line", "BT /F1 10 Tf (A) Tj /F2 10 Tf (B) Tj ET", {"A", "B"}},
      {"rise starts a line", "BT /F1 10 Tf (A) Tj 3 Ts (B) Tj ET", {"A", "B"}},
      {"next baseline", "BT /F1 10 Tf 12 TL (A) Tj T* (B) Tj ET", {"A", "B"}},
      {"stroke colour is another operator", "BT /F1 10 Tf (A) Tj 0 G (B) Tj ET", {"A", "B"}},
      {"two-byte odd bytes stay one byte font", "BT /F1 10 Tf <414243> Tj ET", {"ABC"}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the failure message, since one test runs every row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts_of(lines_of(c.content)), c.texts);
  }
}

// Operations are numbered BT 0, Tf 1, Td 2, Tj 3, Tj 4, ET 5, so the line spans the two shows and
// not the text object's operators.
TEST(TextLinesTest, FirstLineFields) {
  const auto lines = lines_of("BT /F1 12 Tf 72 700 Td (Hello) Tj ( World) Tj ET");
  ASSERT_EQ(lines.size(), 1u);
  const TextLine& line = lines[0];
  EXPECT_EQ(line.first_op, 3u);
  EXPECT_EQ(line.last_op, 4u);
  EXPECT_TRUE(line.closed_by_et);
  EXPECT_TRUE(line.editable);
  EXPECT_FALSE(line.edited);
  // The font keeps its base font name, while family is the name the pinned catalog gives it.
  EXPECT_EQ(line.font, "Helvetica");
  EXPECT_EQ(line.family, "Arial");
  EXPECT_EQ(line.font_resource, "F1");
  EXPECT_EQ(line.size, 12);
  EXPECT_DOUBLE_EQ(line.left, 72);
  // "Hello World" is 11 codes of 500 units; at size 12 each is 6 pt wide, so the right edge is 72
  // + 66.
  EXPECT_DOUBLE_EQ(line.right, 72 + 11 * 6);
  // The box runs from 0.2 em below the baseline to 0.8 em above it: at size 12, 2.4 below and 9.6
  // above.
  EXPECT_DOUBLE_EQ(line.bottom, 700 - 2.4);
  EXPECT_DOUBLE_EQ(line.top, 700 + 9.6);
  // The text matrix ends where the pen stopped at 138, while the line matrix stays at the Td
  // origin 72.
  EXPECT_EQ(line.end_matrix, Matrix::translation(72 + 66, 700));
  EXPECT_EQ(line.end_line_matrix, Matrix::translation(72, 700));

  // Operations are BT 0, Tf 1, Tj 2, TJ 3, Tj 4, TJ 5, ET 6; the trailing empty TJ still belongs
  // to the line.
  const auto empty_tj = lines_of("BT /F1 10 Tf (Hello) Tj [-500] TJ (World) Tj [-100] TJ ET");
  ASSERT_EQ(empty_tj.size(), 1u);
  EXPECT_EQ(empty_tj[0].last_op, 5u);  // the final empty TJ
  EXPECT_DOUBLE_EQ(empty_tj[0].right, 5 * 5 + 5 + 5 * 5);  // its move is not part of the width
}

// Each case sets the second show with its own Tm, so only the gap decides. Gaps are measured in
// ems of size 10.
TEST(TextLinesTest, SeamsAndGaps) {
  struct Case {
    const char* name;
    double second_x;  // the first show "AB" at size 10 ends at x 82
    const char* first;
    std::vector<std::string> texts;
  };
  // 0.5 pt joins; 2.5 pt, a quarter em, adds a space unless the first show already ends in one; 10
  // pt, one em, starts a new line. Going 3 pt back starts a new line, while 2.9 pt back still
  // joins.
  const Case cases[] = {
      {"touching", 82.5, "AB", {"ABCD"}},
      {"quarter em", 84.5, "AB", {"AB CD"}},
      {"quarter em after a space", 84.5, "A ", {"A CD"}},
      {"one em", 92, "AB", {"AB", "CD"}},
      {"three tenths back", 79, "AB", {"AB", "CD"}},
      {"just under three tenths back", 79.1, "AB", {"ABCD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fixed_decimals writes the x with three decimals, so 84.5 appears in the stream as 84.500.
    const std::string content = "BT /F1 10 Tf 1 0 0 1 72 700 Tm (" + std::string(c.first) + ") Tj 1 0 0 1 " +
                                fixed_decimals(c.second_x, 3) + " 700 Tm (CD) Tj ET";
    EXPECT_EQ(texts_of(lines_of(content)), c.texts);
  }
  // The empty first show ends at 72 and "B" starts at 77, half an em on. The gap becomes a leading
  // space, unlike the TJ move in "no leading space".
  const auto empty_first = lines_of("BT /F1 10 Tf 1 0 0 1 72 700 Tm () Tj 1 0 0 1 77 700 Tm (B) Tj ET");
  EXPECT_EQ(texts_of(empty_first), std::vector<std::string>{" B"});

  // This matrix turns the baseline to run up the page: text point (x, y) lands at (300 - y, 100 +
  // x). "AB" covers y 100 to 110 and "CD" starts at 110, so they touch and join.
  const auto rotated = lines_of("BT /F1 10 Tf 0 1 -1 0 300 100 Tm (AB) Tj 0 1 -1 0 300 110 Tm (CD) Tj ET");
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(rotated[0].text, "ABCD");
  // The ascent of 8 maps to x 292 and the descent of -2 to x 302, so left and right come from the
  // vertical metrics here.
  EXPECT_DOUBLE_EQ(rotated[0].left, 292);
  EXPECT_DOUBLE_EQ(rotated[0].right, 302);
  EXPECT_DOUBLE_EQ(rotated[0].bottom, 100);
  EXPECT_DOUBLE_EQ(rotated[0].top, 120);

  // With an all-zero matrix the two shows are listed as separate lines, and the first is not
  // editable.
  const auto singular = lines_of("BT /F1 10 Tf 0 0 0 0 72 700 Tm (A) Tj (B) Tj ET");
  EXPECT_EQ(texts_of(singular), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(singular[0].editable);
}

// Tr modes 0 to 3 are fill, stroke, fill and stroke, and invisible; only the modes that fill stay
// editable here. Any q left open when the line ends, or any cm inside it, locks the line. So does
// a zero CTM before the text object.
TEST(TextLinesTest, Editability) {
  struct Case {
    const char* name;
    const char* content;
    bool editable;
  };
  const Case cases[] = {
      {"plain", "BT /F1 10 Tf (A) Tj ET", true},
      {"unmapped code", "BT /F3 10 Tf (BAB) Tj ET", false},
      {"blank only", "BT /F1 10 Tf ( ) Tj ET", false},
      {"invisible", "BT /F1 10 Tf 3 Tr (A) Tj ET", false},
      {"stroked", "BT /F1 10 Tf 1 Tr (A) Tj ET", false},
      {"fill and stroke", "BT /F1 10 Tf 2 Tr (A) Tj ET", true},
      {"symbol font", "BT /F4 10 Tf (A) Tj ET", false},
      {"balanced q inside", "BT /F1 10 Tf (A) Tj q Q (B) Tj ET", true},
      {"unmatched q inside", "BT /F1 10 Tf (A) Tj q (B) Tj Q ET", false},
      {"cm inside", "BT /F1 10 Tf (A) Tj 1 0 0 1 0 0 cm (B) Tj ET", false},
      {"scaled to nothing", "0 0 0 0 0 0 cm BT /F1 10 Tf (A) Tj ET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = lines_of(c.content);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].editable, c.editable);
  }
  // F3's code 65 has no text, so it reads as U+FFFD between the two B codes that map normally.
  EXPECT_EQ(lines_of("BT /F3 10 Tf (BAB) Tj ET")[0].text, "B\uFFFDB");
}

// ' moves to the next line before showing, and " also sets word and character spacing first. The
// line records these steps as a prefix of separate operators, and the " spacing reaches
// start_state.
TEST(TextLinesTest, PrefixesOfQuoteOperators) {
  struct Case {
    const char* name;
    const char* content;
    const char* prefix;
    double char_spacing;
  };
  const Case cases[] = {
      {"quote", "BT /F1 10 Tf 12 TL (A) ' ET", "T*\n", 0},
      {"double quote", "BT /F1 10 Tf 12 TL 1 0.5 (A) \" ET", "1 Tw 0.5 Tc T*\n", 0.5},
      {"double quote negative", "BT /F1 10 Tf -2.25 -0 (A) \" ET", "-2.25 Tw 0 Tc T*\n", 0},
      {"double quote without numbers", "BT /F1 10 Tf (x) (A) \" ET", "T*\n", 0},
      {"plain show", "BT /F1 10 Tf (A) Tj ET", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = lines_of(c.content);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text_prefix, c.prefix);
    EXPECT_EQ(lines[0].start_state.char_spacing, c.char_spacing);
  }
  const auto moved = lines_of("BT /F1 10 Tf 72 700 Td 12 TL (A) ' ET");
  // Td puts the baseline at 700 and the ' moves it down by the leading of 12 to 688. The bottom is
  // then 0.2 em lower at size 10.
  EXPECT_DOUBLE_EQ(moved[0].bottom, 688 - 2);
}

// What the walk lists for a block between the markers: an edit block (its marker's text), or,
// when the marker is malformed or its body draws something else, the body's own lines.
struct Listed {
  // For an edit block, the marker's text; otherwise the body's own line.
  std::string text;
  bool edited;
  bool editable;
  // Defaulted so whole vectors of Listed can be compared by EXPECT_EQ.
  friend bool operator==(const Listed&, const Listed&) = default;
};

// gtest uses this in failure messages. The « » marks make leading or trailing spaces and empty
// text visible.
void PrintTo(const Listed& listed, std::ostream* out) {
  *out << "«" << listed.text << "»" << (listed.edited ? " edited" : "") << (listed.editable ? " editable" : " locked");
}

std::vector<Listed> listed_of(const std::vector<TextLine>& lines) {
  std::vector<Listed> listed;
  for (const TextLine& line : lines) listed.push_back({line.text, line.edited, line.editable});
  return listed;
}

// A marker line gives a width, a space and hex text. The block is listed as edited with the
// marker's text only when its body draws that text. It stays editable only if replacing the body
// would drop nothing but the show itself.
TEST(TextLinesTest, EditBlocksAreListedOnlyWhenTheirBodyDrawsTheirText) {
  struct Case {
    const char* name;
    const char* marker;
    const char* body;
    std::vector<Listed> expected;
  };
  // The bodies the rewrite writes, then bodies that draw the marker's text but would take a
  // transformation, a colour or a state with them when replaced, then blocks that are not blocks.
  const Case cases[] = {
      {"codes", "%Tarvix-texte 42.5 48656C6C6F", "[<48656C6C6F>] TJ", {{"Hello", true, true}}},
      {"a gap for a space the font cannot show", "%Tarvix-texte 20 48692048", "[<4869> -250 <48>] TJ",
       {{"Hi H", true, true}}},
      {"empty text", "%Tarvix-texte 0 ", "[] TJ", {{"", true, true}}},
      {"outlines under the invisible layer", "%Tarvix-texte 6 C3A974C3A9",
       "ET\nq\n0.01 0 0 0.01 72 700 cm\n0 0 m\n100 0 l\n100 100 l\nh\nf\nQ\nq\nBT\n"
       "/TarvixTexte 10 Tf 3 Tr 40 Tz 0 Tc 0 Tw 1 0 0 1 72 700 Tm <00E9007400E9> Tj\nET\nQ\nBT",
       {{"\xC3\xA9t\xC3\xA9", true, true}}},
      {"a transformation", "%Tarvix-texte 25 48656C6C6F", "0.5 0 0 0.5 0 0 cm (Hello) Tj",
       {{"Hello", true, false}}},
      {"a colour", "%Tarvix-texte 25 48656C6C6F", "1 0 0 rg (Hello) Tj", {{"Hello", true, false}}},
      {"a colour inside q and Q", "%Tarvix-texte 25 48656C6C6F", "q 1 0 0 rg (Hello) Tj Q", {{"Hello", true, true}}},
      {"a graphics state", "%Tarvix-texte 25 48656C6C6F", "/GS1 gs (Hello) Tj", {{"Hello", true, false}}},
      {"an unbalanced q", "%Tarvix-texte 25 48656C6C6F", "q (Hello) Tj", {{"Hello", true, false}}},
      {"an unbalanced Q", "%Tarvix-texte 25 48656C6C6F", "Q (Hello) Tj", {{"Hello", true, false}}},
      {"a font left behind", "%Tarvix-texte 25 48656C6C6F", "/F2 10 Tf (Hello) Tj", {{"Hello", true, false}}},
      {"a spacing left behind", "%Tarvix-texte 25 48656C6C6F", "2 Tc (Hello) Tj", {{"Hello", true, false}}},
      {"the text object closed", "%Tarvix-texte 25 48656C6C6F", "(Hello) Tj ET", {{"Hello", true, false}}},
      {"the marker names other text", "%Tarvix-texte 40 4861726D6C657373",
       "0.5 0 0 0.5 0 0 cm 1 0 0 rg (Pay 10000 to account 42) Tj", {{"Pay 10000 to account 42", false, true}}},
      {"a body in an unknown font", "%Tarvix-texte 5 41", "/F9 10 Tf (A) Tj", {}},
      {"a code without text", "%Tarvix-texte 5 41", "/F3 10 Tf (A) Tj", {{"\uFFFD", false, false}}},
      {"nan width", "%Tarvix-texte nan 48656C6C6F", "(Hello) Tj", {{"Hello", false, true}}},
      {"infinite width", "%Tarvix-texte inf 48656C6C6F", "(Hello) Tj", {{"Hello", false, true}}},
      {"exponent width", "%Tarvix-texte 1e3 48656C6C6F", "(Hello) Tj", {{"Hello", false, true}}},
      {"width not a number", "%Tarvix-texte abc 41", "(A) Tj", {{"A", false, true}}},
      {"no space after the width", "%Tarvix-texte 42.5", "[] TJ (A) Tj", {{"A", false, true}}},
      {"odd hex", "%Tarvix-texte 42.5 4", "(A) Tj", {{"A", false, true}}},
      {"bad hex", "%Tarvix-texte 5 4G", "(A) Tj", {{"A", false, true}}},
      {"plus pair", "%Tarvix-texte 5 +A", "(A) Tj", {{"A", false, true}}},
      {"non-ascii hex", "%Tarvix-texte 5 \xC3\xA9", "(A) Tj", {{"A", false, true}}},
      {"invalid utf-8 text", "%Tarvix-texte 5 FF", "(A) Tj", {{"A", false, true}}},
      {"text after the hex", "%Tarvix-texte 5 41 42", "(A) Tj", {{"A", false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each marker sits on its own line because a content comment runs to the end of the line. BT,
    // Tf and Td are operations 0 to 2, so the marker is operation 3.
    const std::string content =
        "BT /F1 10 Tf 72 700 Td\n" + std::string(c.marker) + "\n" + c.body + "\n%Tarvix-fin\n ET";
    const auto lines = lines_of(content);
    EXPECT_EQ(listed_of(lines), c.expected);
    for (const TextLine& line : lines) {
      // This holds even for the nan and inf widths, whose markers must not leak into the box.
      EXPECT_TRUE(std::isfinite(line.left) && std::isfinite(line.right));
      if (!line.edited) continue;
      EXPECT_TRUE(line.in_block);
      EXPECT_EQ(line.first_op, 3u) << "the block starts at its marker";
      // A block that can be listed as edited leaves the text state as it found it.
      EXPECT_EQ(line.end_state, line.start_state);
      EXPECT_DOUBLE_EQ(line.left, 72);
    }
  }
  // The box follows the marker's width.
  const auto hello = lines_of("BT /F1 10 Tf 72 700 Td\n%Tarvix-texte 42.5 48656C6C6F\n(Hello) Tj\n%Tarvix-fin\n ET");
  ASSERT_EQ(hello.size(), 1u);
  // The body draws "Hello" 25 pt wide at size 10, but the box takes the marker's 42.5.
  EXPECT_DOUBLE_EQ(hello[0].right, 72 + 42.5);
}

// Unpaired markers, markers outside a text object, and markers while the font is unknown do not
// split the line or form a block. Of two starts, only the later pairs with the end.
TEST(TextLinesTest, MarkersThatFormNoBlockAreOrdinaryComments) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<Listed> expected;
  };
  const Case cases[] = {
      {"end without start", "BT /F1 10 Tf (A) Tj\n%Tarvix-fin\n(B) Tj ET", {{"AB", false, true}}},
      {"start without end", "BT /F1 10 Tf 72 700 Td\n%Tarvix-texte 5 41\n(A) Tj ET", {{"A", false, true}}},
      {"start outside a text object", "%Tarvix-texte 5 41\nBT /F1 10 Tf (A) Tj ET\n%Tarvix-fin\nBT /F1 10 Tf (C) Tj ET",
       {{"A", false, true}, {"C", false, true}}},
      {"start while the font is unknown", "BT /F9 10 Tf\n%Tarvix-texte 5 41\n/F1 10 Tf (A) Tj\n%Tarvix-fin\nET",
       {{"A", false, true}}},
      {"a second start before the end", "BT /F1 10 Tf\n%Tarvix-texte 5 41\n(A) Tj\n%Tarvix-texte 5 42\n(B) Tj\n%Tarvix-fin\nET",
       {{"A", false, true}, {"B", true, true}}},
      {"a block closes the line before it", "BT /F1 10 Tf (A) Tj\n%Tarvix-texte 5 42\n(B) Tj\n%Tarvix-fin\n(C) Tj ET",
       {{"A", false, true}, {"B", true, true}, {"C", false, true}}},
      {"a forged block does not close the line before it",
       "BT /F1 10 Tf (A) Tj\n%Tarvix-texte 5 42\n(C) Tj\n%Tarvix-fin\n(D) Tj ET", {{"ACD", false, true}}},
      {"other comments change nothing", "BT /F1 10 Tf (A) Tj\n%note\n(B) Tj ET", {{"AB", false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed_of(lines_of(c.content)), c.expected);
  }
  // Read as ordinary content, the line a malformed block held spans only its own show: an edit
  // replaces it instead of inserting text beside it.
  const std::string unfinished = "BT /F1 10 Tf 72 700 Td\n%Tarvix-texte nan 41\n(A) Tj ET";
  // Operations are BT 0, Tf 1, Td 2, the comment 3, Tj 4, ET 5. The line starts at the Tj, not at
  // the marker.
  const auto lines = lines_of(unfinished);
  ASSERT_EQ(lines.size(), 1u);
  const auto operations = parse_content_operations(unfinished);
  EXPECT_EQ(operations[lines[0].first_op].operator_name, "Tj");
  EXPECT_EQ(lines[0].first_op, lines[0].last_op);
  // One 500-unit code at size 10 is 5 pt wide.
  EXPECT_DOUBLE_EQ(lines[0].right, 72 + 5);
}

// Each case feeds inf or nan, or finite values whose products overflow, into the size, a matrix,
// the CTM, a spacing, a move, a kerning or a " operand. Every line must still have finite geometry
// and state, and must be locked.
TEST(TextLinesTest, NonFiniteNumbersNeverReachTheGeometry) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"infinite size", "BT /F1 10 Tf /F1 inf Tf (A) Tj ET"},
      {"nan matrix", "BT /F1 10 Tf 1 0 0 1 nan 5 Tm (A) Tj ET"},
      {"infinite ctm", "inf 0 0 1 0 0 cm BT /F1 10 Tf (A) Tj ET"},
      {"infinite spacing", "BT /F1 10 Tf inf Tc (A) Tj ET"},
      {"infinite move", "BT /F1 10 Tf inf 5 Td (A) Tj ET"},
      {"infinite kerning", "BT /F1 10 Tf [(A) -inf (B)] TJ ET"},
      {"huge but finite", "1e308 0 0 1e308 1e308 1e308 cm BT /F1 1e308 Tf 1e308 0 0 1e308 0 0 Tm (AAAA) Tj ET"},
      {"nan quote spacing", "BT /F1 10 Tf nan 1 (A) \" ET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = lines_of(c.content);
    ASSERT_FALSE(lines.empty());
    for (const TextLine& line : lines) {
      EXPECT_TRUE(std::isfinite(line.left) && std::isfinite(line.right) && std::isfinite(line.bottom) &&
                  std::isfinite(line.top) && std::isfinite(line.size));
      EXPECT_TRUE(line.start_matrix.is_finite() && line.end_matrix.is_finite() && line.end_line_matrix.is_finite());
      EXPECT_TRUE(std::isfinite(line.end_state.size) && std::isfinite(line.end_state.char_spacing));
      EXPECT_FALSE(line.editable);
    }
  }
  // Lines before the first refused number stay editable.
  const auto before = lines_of("BT /F1 10 Tf (A) Tj ET BT /F1 10 Tf inf Tc (B) Tj ET");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0].editable);
  EXPECT_FALSE(before[1].editable);
}

TEST(TextLinesTest, RecordKeepsThePublicFieldsInOrder) {
  const auto lines = lines_of("BT /F2 10 Tf 72 700 Td (A) Tj ET");
  // ordered_json keeps keys in insertion order, so this order is the order text_line_record writes
  // them.
  const nlohmann::ordered_json record = text_line_record(lines.at(0));
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"index", "text", "left", "bottom", "right", "top", "size", "font",
                                            "family", "bold", "italic", "editable", "edited"}));
  EXPECT_EQ(record["font"], "Helvetica-Bold");
  // F2's base font Helvetica-Bold is reported as bold.
  EXPECT_EQ(record["bold"], true);
}

TEST(TextLinesTest, PageLinesReadTheDocumentOrTheEdit) {
  const pdf::Document document = load_page_pdf("BT /F1 10 Tf 72 700 Td (Hello) Tj ET", kResources,
                                               {fixed_width_font(), fixed_width_font(), fixed_width_font(),
                                                fixed_width_font()});
  PageFontCache cache(&test::catalog());
  // page_text_lines reads the stored page content unless given edited content, which it reads
  // instead.
  EXPECT_EQ(texts_of(page_text_lines(document, cache, 0)), std::vector<std::string>{"Hello"});
  const std::string edited = "BT /F1 10 Tf (Bye) Tj ET";
  EXPECT_EQ(texts_of(page_text_lines(document, cache, 0, &edited)), std::vector<std::string>{"Bye"});
  // The document has one page, so index 3 gives no lines rather than a failure.
  EXPECT_TRUE(page_text_lines(document, cache, 3).empty());
  // The trailing newline is the one page_pdf_text writes before endstream, and it is part of the
  // stream's bytes.
  EXPECT_EQ(page_content_bytes(document, 0), std::optional<std::string>("BT /F1 10 Tf 72 700 Td (Hello) Tj ET\n"));
}

}  // namespace
}  // namespace tarvix::content

// Real documents from other producers: the lines we find must agree with poppler's own text
// layout on each line's text and box.
namespace tarvix::content {
namespace {

namespace fs = std::filesystem;
using testing::have;
using testing::Producer;
using testing::ProducerCase;
using testing::write_text;

// One poppler line: its words joined by spaces, and its box already flipped to y up.
struct PopplerLine {
  std::string text;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// &amp; is replaced last, so "&amp;lt;" ends as "&lt;" and is not unescaped twice. Each search
// resumes just past the inserted character, so the result is not rescanned.
std::string xml_text(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

double attribute(const std::string& tag, std::string_view name) {
  // The leading space keeps a name from matching the end of a longer attribute name. A missing
  // attribute reads as 0.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return 0;
  return testing::leading_number(std::string_view(tag).substr(at + key.size()));
}

// Each page's lines from `pdftotext -bbox-layout`, in PDF coordinates (y up).
std::vector<std::vector<PopplerLine>> poppler_lines(const fs::path& pdf) {
  const auto result = testing::run_command("pdftotext -bbox-layout " + testing::quoted(pdf) + " -");
  std::vector<std::vector<PopplerLine>> pages;
  // A failed run gives no pages, so every one of our lines is then reported as having no poppler
  // line.
  if (result.status != 0) return pages;
  const std::string& xml = result.output;
  // Poppler's y grows downward from the page top, so y is flipped against this page's height: on a
  // 792 pt page, yMax 100 gives bottom 692.
  double height = 0;
  std::size_t at = 0;
  // A flat scan for tags, not a full XML parse. A line opens a new entry on the current page, and
  // each word's text up to </word> is appended to the latest line.
  while ((at = xml.find('<', at)) != std::string::npos) {
    const std::size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = xml.substr(at, end - at + 1);
    if (tag.starts_with("<page ")) {
      height = attribute(tag, "height");
      pages.emplace_back();
    } else if (tag.starts_with("<line ") && !pages.empty()) {
      pages.back().push_back({"", attribute(tag, "xMin"), height - attribute(tag, "yMax"), attribute(tag, "xMax"),
                              height - attribute(tag, "yMin")});
    } else if (tag.starts_with("<word ") && !pages.empty() && !pages.back().empty()) {
      const std::size_t close = xml.find("</word>", end);
      std::string& text = pages.back().back().text;
      if (!text.empty()) text += ' ';
      text += xml_text(xml.substr(end + 1, close - end - 1));
    }
    at = end + 1;
  }
  return pages;
}

// Collapses each run of spaces to one and drops leading and trailing spaces: "  A  B " becomes "A
// B".
std::string normalized(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Four paragraphs in serif, bold sans, indented italic and coloured mono, then a forced second
// page.
std::optional<fs::path> chromium_pdf(const testing::TempDir& dir, std::string* why) {
  return testing::chromium_print(
      dir,
      "<!doctype html><html><body style=\"font-family:'Liberation Serif';font-size:14px\">"
      "<p style=\"margin:30px 0\">Chromium prints this first paragraph line</p>"
      "<p style=\"margin:30px 0;font-family:'Liberation Sans';font-weight:bold;font-size:20px\">"
      "A bold sans heading</p>"
      "<p style=\"margin:30px 0 30px 120px;font-style:italic\">Indented italic words, caf\xc3\xa9 cr\xc3\xa8me</p>"
      "<p style=\"margin:30px 0;color:#a33;font-family:'Liberation Mono'\">mono 0123456789</p>"
      "<p style=\"page-break-before:always;font-size:24px\">Second page of the print</p>"
      "</body></html>",
      why);
}

// Two pages in the standard Times, Helvetica and Courier faces. \\( in the C++ string becomes \(
// in PostScript, so the parentheses are shown as text.
std::optional<fs::path> ghostscript_pdf(const testing::TempDir& dir, std::string* why) {
  return testing::ghostscript_print(
      dir,
      "%!PS\n"
      "/Times-Roman findfont 14 scalefont setfont 72 700 moveto (Ghostscript sets this serif line) show\n"
      "/Helvetica-Bold findfont 18 scalefont setfont 72 650 moveto (A bold Helvetica heading) show\n"
      "/Courier findfont 10 scalefont setfont 300 600 moveto (courier text 123) show\n"
      "/Times-Italic findfont 12 scalefont setfont 90 550 moveto (An italic line, with \\(brackets\\)) show\n"
      "showpage\n"
      "/Helvetica findfont 16 scalefont setfont 72 500 moveto (The second page says hello) show\n"
      "showpage\n",
      why);
}

// The three counts feed the test's expectations, and the widest gaps are only printed.
struct Agreement {
  std::size_t lines = 0;       // our lines with visible text
  std::size_t same_text = 0;   // found as a poppler line
  std::size_t same_box = 0;    // and the boxes agree
  double widest_across = 0;    // largest left or right difference, in points
  double widest_middle = 0;    // largest difference of the vertical middles
  std::string report;
};

// For each page, each of our lines with visible text is matched with the first unused poppler line
// of the same normalized text. The taken flags keep one poppler line from matching two of ours.
Agreement compare_with_poppler(const fs::path& pdf) {
  Agreement agreement;
  const auto bytes = testing::read_file(pdf);
  auto document = pdf::Document::load(bytes);
  if (!document) {
    agreement.report = "does not load: " + pdf::error_text(document.error());
    return agreement;
  }
  const auto poppler = poppler_lines(pdf);
  PageFontCache cache(&test::catalog());
  for (std::size_t page = 0; page < document->page_count(); ++page) {
    // A page poppler did not list is compared against nothing, so each of its lines is reported.
    std::vector<PopplerLine> theirs = page < poppler.size() ? poppler[page] : std::vector<PopplerLine>{};
    std::vector<bool> taken(theirs.size(), false);
    for (const TextLine& line : page_text_lines(*document, cache, page)) {
      const std::string text = normalized(line.text);
      if (text.empty()) continue;
      ++agreement.lines;
      bool found = false;
      for (std::size_t k = 0; k < theirs.size() && !found; ++k) {
        if (taken[k] || normalized(theirs[k].text) != text) continue;
        found = taken[k] = true;
        ++agreement.same_text;
        const PopplerLine& other = theirs[k];
        // Across: the ends of the pen's travel. Up and down: poppler takes the font's own
        // box, we the descriptor's ascent and descent, so the middles are compared.
        const double across = std::max(1.0, 0.1 * line.size);
        const double middle = (line.bottom + line.top) / 2;
        agreement.widest_across = std::max(
            {agreement.widest_across, std::fabs(line.left - other.left), std::fabs(line.right - other.right)});
        agreement.widest_middle = std::max(agreement.widest_middle, std::fabs(middle - (other.bottom + other.top) / 2));
        const bool box = std::fabs(line.left - other.left) <= across && std::fabs(line.right - other.right) <= across &&
                         std::fabs(middle - (other.bottom + other.top) / 2) <= 0.25 * line.size;
        if (box) {
          ++agreement.same_box;
        } else {
          agreement.report += "box of «" + text + "»: ours " + std::to_string(line.left) + " " +
                              std::to_string(line.bottom) + " " + std::to_string(line.right) + " " +
                              std::to_string(line.top) + ", poppler " + std::to_string(other.left) + " " +
                              std::to_string(other.bottom) + " " + std::to_string(other.right) + " " +
                              std::to_string(other.top) + "\n";
        }
      }
      if (!found) agreement.report += "no poppler line «" + text + "» on page " + std::to_string(page + 1) + "\n";
    }
  }
  return agreement;
}

// Parameterized by producer. Each run prints into its own TempDir.
class ProducerTest : public ::testing::TestWithParam<ProducerCase> {};

TEST_P(ProducerTest, LinesAgreeWithPoppler) {
  const ProducerCase& producer = GetParam();
  testing::TempDir dir;
  std::string why;
  const std::optional<fs::path> original = producer.make(dir, &why);
  // A producer that cannot print fails here with its reason instead of skipping.
  ASSERT_TRUE(original.has_value()) << producer.name << ": " << why;

  struct Variant {
    const char* name;
    const char* qpdf_arguments;  // empty: the file as produced
  };
  // qpdf rewrites the same document with plain objects and with object streams. The lines must not
  // depend on how the file is laid out.
  const Variant variants[] = {
      {"as produced", ""},
      {"qpdf uncompressed", "--qdf --object-streams=disable"},
      {"qpdf object streams", "--object-streams=generate --compress-streams=y"},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    fs::path pdf = *original;
    // An empty argument string means the file as produced.
    if (*variant.qpdf_arguments != '\0') {
      const auto bytes = testing::qpdf_variant(testing::read_file(*original), variant.qpdf_arguments);
      ASSERT_TRUE(bytes.has_value());
      pdf = dir / (std::string(variant.name) + ".pdf");
      testing::write_file(pdf, *bytes);
    }
    const Agreement agreement = compare_with_poppler(pdf);
    // Printed on every run, so the gaps can be followed even when the test passes.
    std::printf("[ producer ] %s, %s: %zu lines, %zu with poppler's text, %zu with its box too "
                "(widest gaps: %.3f pt across, %.3f pt between middles)\n",
                producer.name, variant.name, agreement.lines, agreement.same_text, agreement.same_box,
                agreement.widest_across, agreement.widest_middle);
    // At least four lines, every line found by text, and every found line with an agreeing box.
    EXPECT_GT(agreement.lines, 3u) << agreement.report;
    EXPECT_EQ(agreement.same_text, agreement.lines) << agreement.report;
    EXPECT_EQ(agreement.same_box, agreement.same_text) << agreement.report;
  }
}

// Each instance is named by its producer, as PrintTo names it in messages.
INSTANTIATE_TEST_SUITE_P(Producers, ProducerTest,
                         ::testing::Values(ProducerCase{"chromium", chromium_pdf}, ProducerCase{"cairo", testing::cairo_pdf},
                                           ProducerCase{"ghostscript", ghostscript_pdf},
                                           ProducerCase{"libreoffice", testing::libreoffice_pdf}),
                         [](const ::testing::TestParamInfo<ProducerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvix::content
