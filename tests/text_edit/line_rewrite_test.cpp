// The bytes a rewrite writes: bodies, markers, the restored text state and whole rewritten contents.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/text_lines.h"
#include "fonts/pinned_fonts.h"
#include "text_edit/line_rewrite.h"
#include "support/numbers.h"

namespace tarvix::text_edit {
namespace {

using content::Matrix;
using content::PageFont;
using content::PageFonts;
using content::TextLine;
using content::TextState;

// A simple font whose codes show the given texts, each 500 units wide.
PageFont font_of(std::vector<std::pair<std::uint32_t, std::string>> codes, bool two_byte = false) {
  // font_of gives a one-byte, rewritable font in which every listed code is 500 units wide, so
  // each glyph is 5 points at size 10.
  PageFont font;
  font.label = "Helvetica|Liberation Sans";
  for (auto& [code, text] : codes) {
    font.code_map[code] = text;
    font.widths[code] = 500;
  }
  font.two_byte = two_byte;
  font.rewritable = true;
  return font;
}

// Codes 32..126 showing their ASCII characters.
PageFont ascii_font() {
  std::vector<std::pair<std::uint32_t, std::string>> codes;
  // Each code from 32 to 126 maps to the one-character string of the same value, so ASCII text
  // encodes to itself.
  for (std::uint32_t code = 32; code <= 126; ++code) codes.emplace_back(code, std::string(1, static_cast<char>(code)));
  return font_of(std::move(codes));
}

// The horizontal scale is a fraction here, 1 being unscaled; state_restoration writes it as a
// percentage, 0.9 becoming 90 Tz.
TextState state_of(double size, double char_spacing = 0, double word_spacing = 0, double scale = 1) {
  TextState state;
  state.font_resource = "F1";
  state.size = size;
  state.char_spacing = char_spacing;
  state.word_spacing = word_spacing;
  state.horizontal_scale = scale;
  return state;
}

// Each byte becomes two upper-case hex digits with no prefix, and empty input gives empty output;
// the third input is handled as raw bytes, not decoded.
TEST(HexEncode, UpperCaseDigitsWithoutSeparators) {
  EXPECT_EQ(hex_encode(""), "");
  EXPECT_EQ(hex_encode("Hi"), "4869");
  EXPECT_EQ(hex_encode("\xC3\xA9\xFF"), "C3A9FF");
}

TEST(EncodeText, LongestSequenceFirstSmallestCodeAndUsedCodesOnly) {
  // Code 0x01 maps to the two characters fi, and both 0x6E and 0x70 map to n, to test longest
  // match and ties.
  PageFont ligatures = font_of({{0x01, "fi"}, {0x66, "f"}, {0x69, "i"}, {0x6E, "n"}, {0x70, "n"}});
  PageFont subset = font_of({{0x41, "A"}, {0x42, "B"}, {0x43, "C"}});
  // With used_codes set, only codes in it may be written: B maps to 0x42, but 0x42 is absent from
  // the set.
  subset.used_codes = std::set<std::uint32_t>{0x41, 0x43};
  PageFont builtin = font_of({{0x41, "A"}, {0x27, "'"}, {0xE9, "\xC3\xA9"}, {0x20, " "}});
  // guessed_high_codes restricts the font to codes that read the same under every encoding or that
  // its ToUnicode map names, so é at 0xE9 and the quote at 0x27 are refused while ASCII letters
  // and space pass.
  builtin.guessed_high_codes = true;
  // Numbered in order of first use, without /Encoding: the ToUnicode map names every code.
  PageFont numbered = font_of({{0x01, "\xC3\xA9"}, {0x02, "t"}, {0x03, " "}, {0x74, "t"}});
  numbered.guessed_high_codes = true;
  numbered.to_unicode_codes = {0x01, 0x02, 0x03};
  // 0x74 also maps to t but is not among to_unicode_codes; the expected encoding writes t as 0x02.
  numbered.used_codes = std::set<std::uint32_t>{0x01, 0x02, 0x03, 0x74};
  // /FirstChar 65 /Widths [600 0]: B is written with no width, C has none.
  PageFont short_widths = font_of({{0x41, "A"}, {0x42, "B"}, {0x43, "C"}, {0x20, " "}});
  // declared_widths makes a positive width entry a condition for using a code: 0x42 has width 0
  // and 0x43 has no entry.
  short_widths.declared_widths = true;
  short_widths.widths = {{0x41, 600}, {0x42, 0}};
  struct Case {
    const char* name;
    const PageFont* font;
    std::u32string text;
    std::optional<std::vector<EncodedElement>> expected;
  };
  // Each expected value is a list of elements, each a gap flag and a code, or nullopt when any
  // character cannot be written; fin takes the fi code first because the longest matching text
  // wins, and a lone n picks 0x6E over 0x70.
  const Case cases[] = {
      {"fin: the fi code then n", &ligatures, U"fin", std::vector<EncodedElement>{{false, 0x01}, {false, 0x6E}}},
      {"two codes show n: the smaller", &ligatures, U"n", std::vector<EncodedElement>{{false, 0x6E}}},
      {"a space without code is a gap", &ligatures, U" f", std::vector<EncodedElement>{{true, 0}, {false, 0x66}}},
      {"empty text", &ligatures, U"", std::vector<EncodedElement>{}},
      {"a character without code", &ligatures, U"fix", std::nullopt},
      {"used codes only", &subset, U"AC", std::vector<EncodedElement>{{false, 0x41}, {false, 0x43}}},
      {"a known but unused code is never written", &subset, U"AB", std::nullopt},
      {"own encoding: ASCII is safe", &builtin, U"A A", std::vector<EncodedElement>{{false, 0x41}, {false, 0x20}, {false, 0x41}}},
      {"own encoding: a guessed accented code is never written", &builtin, U"\u00E9", std::nullopt},
      {"own encoding: the quote differs between encodings", &builtin, U"'", std::nullopt},
      {"own encoding: codes the ToUnicode map names are written, below 0x20 too", &numbered, U"\u00E9t \u00E9",
       std::vector<EncodedElement>{{false, 0x01}, {false, 0x02}, {false, 0x03}, {false, 0x01}}},
      {"a code with a declared width", &short_widths, U"A", std::vector<EncodedElement>{{false, 0x41}}},
      {"a zero width is no width", &short_widths, U"AB", std::nullopt},
      {"a code past the widths is no code", &short_widths, U"AC", std::nullopt},
      {"a space past the widths is a gap", &short_widths, U"A A",
       std::vector<EncodedElement>{{false, 0x41}, {true, 0}, {false, 0x41}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // encode_text receives only reverse_code_map's result, so every font restriction above must
    // take effect when the reverse map is built.
    EXPECT_EQ(encode_text(c.text, reverse_code_map(*c.font)), c.expected);
  }
}

TEST(CodeBody, BytesAndWidth) {
  const PageFont hi = [] {
    PageFont font = font_of({{0x48, "H"}, {0x69, "i"}});
    // space_advance 250 is the width of a gap where the font has no space code: 2.5 points at size
    // 10, written as -250 in the TJ array.
    font.space_advance = 250;
    return font;
  }();
  const PageFont ascii = ascii_font();
  const PageFont wide = font_of({{0x4E2D, "\xE4\xB8\xAD"}, {0x0003, " "}}, true);
  struct Case {
    const char* name;
    const PageFont* font;
    std::u32string text;
    TextState state;
    std::string body;
    double width;
  };
  // Widths: Hi H is three glyphs of 5 plus a 2.5 gap, 17.5; a leading gap gives 2.5 plus 10, 12.5;
  // with Tc 1, Tw 2 and scale 0.5, a b is 3 × (5 + 1) plus 2 for code 32, times 0.5, which is 10;
  // in the two-byte font the space is code 3, not 32, so Tw adds nothing and the width is 15.
  const Case cases[] = {
      {"runs around a gap", &hi, U"Hi H", state_of(10), "[<4869> -250 <48>] TJ\n", 17.5},
      {"a leading gap", &hi, U" Hi", state_of(10), "[ -250 <4869>] TJ\n", 12.5},
      {"empty text", &hi, U"", state_of(10), "[] TJ\n", 0},
      {"word spacing on code 32, char spacing and scale", &ascii, U"a b", state_of(10, 1, 2, 0.5),
       "[<612062>] TJ\n", (3 * (5 + 1) + 2) * 0.5},
      {"a two-byte font writes four digits per code", &wide, U"\u4E2D \u4E2D", state_of(10, 0, 2),
       "[<4E2D00034E2D>] TJ\n", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto encoded = encode_text(c.text, reverse_code_map(*c.font));
    ASSERT_TRUE(encoded.has_value());
    // code_body writes runs of codes as hex strings in one TJ array, with gaps as negative
    // adjustments, and sets outlines in none of these cases.
    const LineBody body = code_body(*encoded, *c.font, c.state);
    EXPECT_EQ(body.text, c.body);
    EXPECT_DOUBLE_EQ(body.width, c.width);
    EXPECT_FALSE(body.outlines);
  }
}

TEST(EditBlock, MarkersAroundTheBody) {
  // A block is a marker comment holding the width and the hex of the text, then the body, then the
  // end comment; an empty text leaves nothing after the width but a space.
  EXPECT_EQ(edit_block(0, "", "[] TJ\n"), "%Tarvix-texte 0 \n[] TJ\n%Tarvix-fin\n");
  EXPECT_EQ(edit_block(17.5, "Hi H", "B\n"), "%Tarvix-texte 17.5 48692048\nB\n%Tarvix-fin\n");
  // The width is written unrounded; a non-finite one never reaches the page.
  EXPECT_EQ(edit_block(1.0 / 3, "", ""), "%Tarvix-texte 0.3333333333333333 \n%Tarvix-fin\n");
  EXPECT_EQ(edit_block(INFINITY, "", ""), "%Tarvix-texte 0 \n%Tarvix-fin\n");
}

TEST(OutlineBody, DrawnTextUnderAnInvisibleLayer) {
  const PageFont font = font_of({{0x41, "A"}});
  const Matrix start{1, 0, 0, 1, 72, 700};
  // outline_body ends the text object, fills paths inside q/Q scaled by size over 1000 (0.012 at
  // size 12) and placed at the start matrix, then opens a text layer in TarvixTexte with 3 Tr, and
  // finishes with a fresh BT so the content after it is still in a text object.
  const auto body = outline_body("\xC3\xA9", font, state_of(12), start, &fonts::test::pinned_catalog(), "fr");
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(body->outlines);
  EXPECT_GT(body->width, 0);
  EXPECT_TRUE(body->text.starts_with("ET\nq\n0.012 0 0 0.012 72 700 cm\n")) << body->text;
  EXPECT_NE(body->text.find("h\nf\n"), std::string::npos) << "the outlines are filled";
  const std::size_t layer = body->text.find("Q\nq\nBT\n/TarvixTexte 12 Tf 3 Tr ");
  ASSERT_NE(layer, std::string::npos) << body->text;
  // The layer resets Tc and Tw to 0, is placed at the line's start with Tm, and writes the
  // character as a four-digit code, here 00E9.
  EXPECT_TRUE(body->text.ends_with(" Tz 0 Tc 0 Tw 1 0 0 1 72 700 Tm <00E9> Tj\nET\nQ\nBT\n")) << body->text;
  // The layer is stretched to the drawn width: one unit is half an em at size 12.
  const std::size_t tz_at = layer + std::string_view("Q\nq\nBT\n/TarvixTexte 12 Tf 3 Tr ").size();
  // If the outlines were 6 points wide, Tz would be 100, leaving the layer unstretched.
  EXPECT_NEAR(testing::leading_number(std::string_view(body->text).substr(tz_at)), 100 * body->width / 6, 1e-3);
  // edit_block wraps an outline body the same way as a code body, with the text's hex after the
  // width.
  EXPECT_EQ(edit_block(body->width, "\xC3\xA9", body->text).substr(0, 14), "%Tarvix-texte ");
  EXPECT_NE(edit_block(body->width, "\xC3\xA9", body->text).find(" C3A9\n"), std::string::npos);
}

TEST(OutlineBody, SizeZeroWritesNoNonFiniteNumber) {
  const PageFont font = font_of({{0x41, "A"}});
  // At size 0 the width is 0 and the layer's Tz is written as 100 rather than divided by a zero
  // width, and no number appears in exponent form.
  const auto body = outline_body("xyz", font, state_of(0), Matrix{}, &fonts::test::pinned_catalog(), "en-US");
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->width, 0);
  for (const char* bad : {"nan", "inf", "e+", "e-"}) EXPECT_EQ(body->text.find(bad), std::string::npos) << bad;
  EXPECT_NE(body->text.find("/TarvixTexte 0 Tf 3 Tr 100 Tz"), std::string::npos) << body->text;
}

TEST(OutlineBody, AFamilyThatIsNotInstalledGivesNothing) {
  PageFont font = font_of({{0x41, "A"}});
  font.label = "Nowhere|No Such Family Anywhere";
  // A label whose families are all missing, or a null catalog, gives nullopt instead of a body.
  EXPECT_FALSE(outline_body("x", font, state_of(12), Matrix{}, &fonts::test::pinned_catalog(), "fr").has_value());
  EXPECT_FALSE(outline_body("x", font_of({}), state_of(12), Matrix{}, nullptr, "fr").has_value());
}

// state_restoration writes what is needed after the new body to reach the state the replaced
// operations left: Tf when font or size differ, then Tc, Tw, Tz, TL and Ts in that order, Tr, and
// a pen position when the line was not closed by ET.
TEST(StateRestoration, WritesWhatTheReplacedOperationsChanged) {
  const auto line_with = [](auto change) {
    TextLine line;
    line.start_state = state_of(10);
    line.end_state = state_of(10);
    line.closed_by_et = true;
    change(line);
    return line;
  };
  struct Case {
    const char* name;
    TextLine line;
    std::string expected;
  };
  // Tz is written as a percentage (0.9 gives 90) and Ts is rounded to four decimals (1/3 gives
  // 0.3333).
  const Case cases[] = {
      {"nothing changed, closed by ET", line_with([](TextLine&) {}), ""},
      {"font", line_with([](TextLine& l) { l.end_state.font_resource = "F2"; }), "/F2 10 Tf\n"},
      {"size", line_with([](TextLine& l) { l.end_state.size = 12.5; }), "/F1 12.5 Tf\n"},
      {"Tc changed in the middle", line_with([](TextLine& l) { l.end_state.char_spacing = 0.5; }), "0.5 Tc\n"},
      {"every number, in order", line_with([](TextLine& l) {
         l.end_state.char_spacing = -0.25;
         l.end_state.word_spacing = 1;
         l.end_state.horizontal_scale = 0.9;
         l.end_state.leading = 14.4;
         l.end_state.rise = 1.0 / 3;
       }),
       "-0.25 Tc\n1 Tw\n90 Tz\n14.4 TL\n0.3333 Ts\n"},
      {"render mode", line_with([](TextLine& l) { l.end_state.render_mode = 2; }), "2 Tr\n"},
      {"not closed by ET, pen at the line start", line_with([](TextLine& l) {
         // Without ET the text after the line depends on the pen, so the restoration sets the line
         // matrix with Tm and, if the pen had moved, adds a TJ adjustment.
         l.closed_by_et = false;
         l.end_line_matrix = l.end_matrix = Matrix{1, 0, 0, 1, 72, 700};
       }),
       "1 0 0 1 72 700 Tm\n"},
      {"not closed by ET, pen moved", line_with([](TextLine& l) {
         l.closed_by_et = false;
         // The pen sits 20 units right of the line start in a matrix scaled by 2, at size 10: 20 /
         // (2 × 10) × 1000 = 1000, written as -1000.
         l.end_line_matrix = Matrix{2, 0, 0, 2, 72, 700};
         l.end_matrix = Matrix{2, 0, 0, 2, 92, 700};
       }),
       "2 0 0 2 72 700 Tm\n[-1000 ] TJ\n"},
      {"not closed by ET, size 0: no correction", line_with([](TextLine& l) {
         // At size 0 no TJ adjustment can move the pen, so only Tm is written, from the default
         // line matrix.
         l.closed_by_et = false;
         l.end_state.size = 0;
         l.start_state.size = 0;
         l.end_matrix = Matrix{1, 0, 0, 1, 5, 0};
       }),
       "1 0 0 1 0 0 Tm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state_restoration(c.line), c.expected);
  }
}

// Lines in right-to-left or joining scripts are locked unless they came from an edit block
// (in_block), which was written by an edit.
TEST(LockUnshapableLines, RightToLeftLinesStayLockedUnlessWrittenByAnEdit) {
  std::vector<TextLine> lines(4);
  lines[0].text = "Latin";
  lines[1].text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // Hebrew in drawing order
  lines[2].text = "\xEF\xBA\x91";                     // one Arabic contextual form
  lines[3].text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  lines[3].in_block = true;
  for (TextLine& line : lines) line.editable = true;
  lock_unshapable_lines(lines);
  EXPECT_TRUE(lines[0].editable);
  EXPECT_FALSE(lines[1].editable);
  EXPECT_FALSE(lines[2].editable);
  EXPECT_TRUE(lines[3].editable);
}

// Latin with accents and Chinese need no shaping; Hebrew, Arabic even after Latin, and Devanagari
// do.
TEST(NeedsShaping, RightToLeftAndJoiningScriptsOnly) {
  EXPECT_FALSE(needs_shaping(U"Hello, caf\u00E9"));
  EXPECT_FALSE(needs_shaping(U"\u4E2D\u6587"));
  EXPECT_TRUE(needs_shaping(U"\u05E9\u05DC\u05D5\u05DD"));
  EXPECT_TRUE(needs_shaping(U"abc \u0633\u0644\u0627\u0645"));
  EXPECT_TRUE(needs_shaping(U"\u0928\u092E\u0938\u094D\u0924\u0947"));
}

// F1 has a 250-unit space advance for gaps; F2 has the same codes under another label, so a change
// of font can be restored.
PageFonts page_fonts() {
  PageFont f1 = ascii_font();
  f1.space_advance = 250;
  PageFont f2 = ascii_font();
  f2.label = "Times-Roman|Liberation Serif";
  return PageFonts{{"F1", f1}, {"F2", f2}};
}

// Returns the new content, or "error " followed by the numeric error kind, so each case is a
// single string comparison.
std::string rewritten(std::string_view content, std::size_t index, std::string_view text) {
  // The page has only F1 and F2, so content using F9 finds no font.
  auto result = rewrite_line_in_content(content, index, text, page_fonts(), &fonts::test::pinned_catalog(), "en-US");
  if (!result.ok()) return "error " + std::to_string(static_cast<int>(result.error().kind));
  return result.value().content;
}

// Each case gives the whole rewritten content; a Tc set inside the line is restored after the
// block so later text keeps its spacing, and an index past the last line, an invisible line and a
// missing font all give kind 1.
TEST(RewriteLineInContent, WholeContents) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t index;
    std::string text;
    std::string expected;
  };
  // The show is replaced in place, keeping the operators before it; a quote becomes T* plus the
  // block, keeping its move to the next line; a double quote also becomes Tw and Tc, so b a is 3 ×
  // (5 + 0.5) + 1 = 17.5 wide; after a line ended by a colour, Tm and [-1000] put the pen back
  // where AB had moved it, 10 units on.
  const Case cases[] = {
      {"a Tj closed by ET", "BT /F1 10 Tf 72 700 Td (Hi) Tj ET", 0, "Yo",
       "BT /F1 10 Tf 72 700 Td \n%Tarvix-texte 10 596F\n[<596F>] TJ\n%Tarvix-fin\n ET"},
      {"a quote glued to the operator before it", "BT /F1 10 Tf 12 TL(Hi)' ET", 0, "Yo",
       "BT /F1 10 Tf 12 TL\nT*\n\n%Tarvix-texte 10 596F\n[<596F>] TJ\n%Tarvix-fin\n ET"},
      {"a double quote sets the spacing again", "BT /F1 10 Tf 14 TL 1 0.5 (a b) \" ET", 0, "b a",
       "BT /F1 10 Tf 14 TL 1 Tw 0.5 Tc T*\n\n%Tarvix-texte 17.5 622061\n[<622061>] TJ\n%Tarvix-fin\n ET"},
      {"Tc changed inside the line", "BT /F1 10 Tf 72 700 Td (A) Tj 0.5 Tc (B) Tj ET", 0, "C",
       "BT /F1 10 Tf 72 700 Td \n%Tarvix-texte 5 43\n[<43>] TJ\n%Tarvix-fin\n0.5 Tc\n ET"},
      {"a line ended by a colour keeps the pen", "BT /F1 10 Tf 72 700 Td (AB) Tj 0 0 1 rg (C) Tj ET", 0, "Z",
       "BT /F1 10 Tf 72 700 Td \n%Tarvix-texte 5 5A\n[<5A>] TJ\n%Tarvix-fin\n1 0 0 1 72 700 Tm\n[-1000 ] TJ\n"
       " 0 0 1 rg (C) Tj ET"},
      {"the second of two lines", "BT /F1 10 Tf 72 700 Td (A) Tj 0 -20 Td (B) Tj ET", 1, "",
       "BT /F1 10 Tf 72 700 Td (A) Tj 0 -20 Td \n%Tarvix-texte 0 \n[] TJ\n%Tarvix-fin\n ET"},
      {"an index past the last line", "BT /F1 10 Tf (A) Tj ET", 1, "x", "error 1"},
      {"an invisible line is locked", "BT /F1 10 Tf 3 Tr (A) Tj ET", 0, "x", "error 1"},
      {"a font the page does not have", "BT /F9 10 Tf (A) Tj ET", 0, "x", "error 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.content, c.index, c.text), c.expected);
  }
}

TEST(RewriteLineInContent, EditingABlockAgainReplacesItAndAddsNoSecondRestoration) {
  // AB is 10 wide and C, after 0.5 Tc, 5.5, so the pen ends 15.5 from the start: [-1550] at size
  // 10.
  const std::string content = "BT /F1 10 Tf 72 700 Td (AB) Tj 0.5 Tc (C) Tj 0 0 1 rg (D) Tj ET";
  const std::string once = rewritten(content, 0, "xy");
  ASSERT_EQ(once, "BT /F1 10 Tf 72 700 Td \n%Tarvix-texte 10 7879\n[<7879>] TJ\n%Tarvix-fin\n0.5 Tc\n"
                  "1 0 0 1 72 700 Tm\n[-1550 ] TJ\n 0 0 1 rg (D) Tj ET");
  // The second rewrite replaces the first block and keeps its restoration once, adding only blank
  // lines around the new block.
  const std::string twice = rewritten(once, 0, "Hello");
  EXPECT_EQ(twice, "BT /F1 10 Tf 72 700 Td \n\n%Tarvix-texte 25 48656C6C6F\n[<48656C6C6F>] TJ\n%Tarvix-fin\n"
                   "\n0.5 Tc\n1 0 0 1 72 700 Tm\n[-1550 ] TJ\n 0 0 1 rg (D) Tj ET");
  // Still one editable line with the new text, and the line after it untouched.
  const auto lines = content::build_text_lines(twice, content::parse_content_operations(twice), page_fonts());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Hello");
  EXPECT_TRUE(lines[0].edited);
  EXPECT_TRUE(lines[0].editable);
  EXPECT_EQ(lines[1].text, "D");
}

// A block is edited as what it draws: a forged marker does not hide a transformation or a colour
// that the edit would drop, and a malformed one does not turn an edit into an insertion.
TEST(RewriteLineInContent, ForgedAndMalformedBlocksAreEditedAsWhatTheyDraw) {
  struct Case {
    const char* name;
    std::string content;
    std::string text;
    std::vector<std::string> kept;  // in this order in the new content
    std::vector<std::string> lines;  // the page's lines afterwards
  };
  // The forged body scales with cm and colours with rg; a rewrite must keep those before its new
  // block instead of dropping them with the old show.
  const std::string forged = "BT /F1 10 Tf 72 700 Td\n%Tarvix-texte 40 4861726D6C657373\n"
                             "0.5 0 0 0.5 0 0 cm 1 0 0 rg (Pay 10000 to account 42) Tj\n%Tarvix-fin\n"
                             "0 -20 Td (Next) Tj ET";
  // Paid is 4 × 5 = 20 wide; with no end marker or with a bad hex field, the old marker stays as a
  // plain comment and only the show is replaced, and in the bad hex case the old end marker
  // follows the new one.
  const Case cases[] = {
      {"a marker naming other text", forged, "Paid",
       {"0.5 0 0 0.5 0 0 cm 1 0 0 rg", "%Tarvix-texte 20 50616964\n[<50616964>] TJ\n%Tarvix-fin\n", "(Next) Tj"},
       {"Paid", "Next"}},
      {"a nan width without an end marker", "BT /F1 10 Tf 72 700 Td\n%Tarvix-texte nan 41\n(Hello) Tj ET", "Bye",
       {"%Tarvix-texte nan 41", "%Tarvix-texte 15 427965\n[<427965>] TJ\n%Tarvix-fin\n"}, {"Bye"}},
      {"bad hex", "BT /F1 10 Tf 72 700 Td\n%Tarvix-texte 5 4G\n(Hello) Tj\n%Tarvix-fin\nET", "Bye",
       {"%Tarvix-texte 5 4G", "[<427965>] TJ\n%Tarvix-fin\n", "%Tarvix-fin"}, {"Bye"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = rewritten(c.content, 0, c.text);
    std::size_t at = 0;
    // Each kept piece is searched from the end of the previous one, so the pieces must appear in
    // the listed order.
    for (const std::string& piece : c.kept) {
      const std::size_t found = out.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "«" << piece << "» in «" << out << "»";
      at = found + piece.size();
    }
    // None of the old shown text may remain anywhere in the output.
    EXPECT_EQ(out.find("Hello"), std::string::npos) << out;
    EXPECT_EQ(out.find("Pay"), std::string::npos) << out;
    std::vector<std::string> texts;
    for (const TextLine& line : content::build_text_lines(out, content::parse_content_operations(out), page_fonts())) {
      texts.push_back(line.text);
    }
    EXPECT_EQ(texts, c.lines);
  }
  // The next line stays where it was.
  const auto before = content::build_text_lines(forged, content::parse_content_operations(forged), page_fonts());
  const std::string out = rewritten(forged, 0, "Paid");
  const auto after = content::build_text_lines(out, content::parse_content_operations(out), page_fonts());
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  // The line after the block keeps its position exactly.
  EXPECT_DOUBLE_EQ(after[1].left, before[1].left);
  EXPECT_DOUBLE_EQ(after[1].bottom, before[1].bottom);
  // A block that draws its marker's text but holds a transformation is locked.
  EXPECT_EQ(rewritten("BT /F1 10 Tf 72 700 Td\n%Tarvix-texte 25 48656C6C6F\n0.5 0 0 0.5 0 0 cm (Hello) Tj\n"
                      "%Tarvix-fin\nET",
                      0, "Bye"),
            "error 1");
}

TEST(RewriteLineInContent, AnOutlinedLineIsAnEditBlockAndCanBeRewrittenInCodes) {
  // é is missing from the ASCII font, so the line is drawn as outlines and still reads back as one
  // edited, editable line with the new text.
  const std::string outlined = rewritten("BT /F1 10 Tf 72 700 Td (Hi) Tj ET", 0, "\xC3\xA9t\xC3\xA9");
  const auto lines = content::build_text_lines(outlined, content::parse_content_operations(outlined), page_fonts());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(lines[0].edited && lines[0].editable);
  // Rewriting it in codes replaces the whole outline block, with blank lines left around the new
  // block.
  EXPECT_EQ(rewritten(outlined, 0, "Yo"),
            "BT /F1 10 Tf 72 700 Td \n\n%Tarvix-texte 10 596F\n[<596F>] TJ\n%Tarvix-fin\n\n ET");
}

TEST(RewriteLineInContent, CharactersTheFontLacksAreDrawnAsOutlines) {
  const std::string out = rewritten("BT /F1 10 Tf 72 700 Td (Hi) Tj ET", 0, "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(out.starts_with("BT /F1 10 Tf 72 700 Td \n%Tarvix-texte ")) << out;
  // The outlines are scaled by 0.01, size 10 over 1000, and the text layer writes each character
  // as four hex digits.
  EXPECT_NE(out.find(" C3A974C3A9\nET\nq\n0.01 0 0 0.01 72 700 cm\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Tm <00E9007400E9> Tj\nET\nQ\nBT\n%Tarvix-fin\n ET"), std::string::npos) << out;
  // Right-to-left text is never written with the font's codes, even when they exist.
  PageFonts fonts = page_fonts();
  // Code 0xC0 now shows shin, yet the Hebrew text is still drawn as outlines.
  fonts["F1"].code_map[0xC0] = "\xD7\xA9";  // shin
  auto hebrew = rewrite_line_in_content("BT /F1 10 Tf (Hi) Tj ET", 0, "\xD7\xA9", fonts, &fonts::test::pinned_catalog(), "he");
  ASSERT_TRUE(hebrew.ok());
  EXPECT_TRUE(hebrew.value().outlines);
}

// An edit on a page some reader reads otherwise may be written where that reader never draws it:
// poppler skips "ETBT" and stays in the text object, reads "1e2" as 1 and an unknown "e2" and then
// stops at a "Tf" without its size. Every line of such a page stays locked.
TEST(RewriteLineInContent, ContentAReaderReadsOtherwiseHasNoEditableLine) {
  struct Case {
    const char* name;
    std::string content;
    bool locked;
  };
  // A page is locked for an exponent, a number with two points, an unknown operator outside BX/EX
  // or a text object left open; an unknown operator between BX and EX is allowed.
  const Case cases[] = {
      {"operators glued and a size with an exponent",
       "BT /F1 20 Tf 40 240 Td (Secret one) Tj ETBT /F1 1e2 Tf 40 100 Td (Hello) Tj ET", true},
      {"a size with an exponent", "BT /F1 1e2 Tf 40 100 Td (Hello) Tj ET", true},
      {"a number with two points", "BT /F1 10 Tf .5.5 100 Td (Hello) Tj ET", true},
      {"an unknown operator", "BT /F1 10 Tf 40 100 Td (Hello) Tj ET xyz", true},
      {"an unknown operator in a compatibility section", "BX xyz EX BT /F1 10 Tf 40 100 Td (Hello) Tj ET", false},
      {"a text object left open", "BT /F1 10 Tf 40 100 Td (Hello) Tj", true},
      {"a clean page", "BT /F1 10 Tf 40 100 Td (Hello) Tj ET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TextLine> lines =
        content::build_text_lines(c.content, content::parse_content_operations(c.content), page_fonts());
    ASSERT_FALSE(lines.empty());
    // build_text_lines alone leaves every line editable; lock_lines_of_misread_content then locks
    // all of them when the raw content would be misread.
    for (const TextLine& line : lines) ASSERT_TRUE(line.editable) << line.text;
    lock_lines_of_misread_content(lines, c.content);
    for (const TextLine& line : lines) EXPECT_EQ(line.editable, !c.locked) << line.text;
    // Rewriting the last line checks the same locking inside rewrite_line_in_content: kind 1 on a
    // locked page, a 15-wide block on a clean one.
    const std::string out = rewritten(c.content, lines.size() - 1, "Bye");
    if (c.locked) {
      EXPECT_EQ(out, "error 1");
    } else {
      EXPECT_NE(out.find("%Tarvix-texte 15 427965\n[<427965>] TJ\n%Tarvix-fin\n"), std::string::npos) << out;
    }
  }
}

// A block's body in the page's own font must draw its text: in a render mode that draws nothing
// (3 invisible, 7 clip only, or one no reader knows) a forged block is ordinary content, its line
// neither edited nor editable.
TEST(RewriteLineInContent, ABlockThatDrawsNothingIsAnOrdinaryLine) {
  struct Case {
    const char* name;
    std::string before;  // between the text object's start and the marker
    std::string body;    // before the show inside the block
    bool edited;
  };
  // Modes 0, the default here, and 2 draw the text, so the block is an edited line; mode 3, set
  // before or inside the block, 7 and 9 do not.
  const Case cases[] = {
      {"filled", "", "", true},
      {"filled and stroked", "", "2 Tr ", true},
      {"invisible inside the block", "", "3 Tr ", false},
      {"invisible before the block", "3 Tr ", "", false},
      {"clip only", "", "7 Tr ", false},
      {"a mode no reader knows", "", "9 Tr ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = "BT /F1 10 Tf " + c.before + "72 700 Td\n%Tarvix-texte 25 48656C6C6F\n" + c.body +
                                "[<48656C6C6F>] TJ\n%Tarvix-fin\nET";
    const auto lines = content::build_text_lines(content, content::parse_content_operations(content), page_fonts());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Hello");
    EXPECT_EQ(lines[0].edited, c.edited);
    // A block that draws nothing yields a line that is not editable either.
    if (!c.edited) EXPECT_FALSE(lines[0].editable);
  }
}

}  // namespace
}  // namespace tarvix::text_edit
