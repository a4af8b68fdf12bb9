/*
 * Checks how a font resource becomes a PageFont. This covers its label and substitute family,
 * subset and style flags, extent, text from simple encodings and ToUnicode maps, widths, space
 * advance, rewritable and writable codes, and used codes. Most tests go through analyse, which
 * loads a one-page document whose font F1 is object 5, with the extra objects numbered from 6 in
 * the order given. ToUnicode parsing is also tested directly. The last test checks that
 * PageFontCache hands back the same result for a page read again.
 */
#include "content/page_fonts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "content/page_content.h"
#include "content/page_text_fixture.h"

namespace tarvix::content {
namespace {

using test::fixed_width_font;
using test::fonts_of;
using test::load_page_pdf;
using test::stream_object;

// One font, under the resource name F1 and as object 5, analysed on a page that shows `content`.
PageFont analyse(const std::string& font, const std::vector<std::string>& more = {},
                 std::string_view content = "BT /F1 12 Tf (A) Tj ET") {
  std::vector<std::string> objects{font};
  objects.insert(objects.end(), more.begin(), more.end());
  const pdf::Document document = load_page_pdf(content, "<< /Font << /F1 5 0 R >> >>", objects);
  PageFonts fonts = fonts_of(document);
  // Checked with EXPECT rather than ASSERT, so the helper can still return and the caller's own
  // checks run.
  EXPECT_EQ(fonts.count("F1"), 1u);
  return fonts["F1"];
}

// Flags 32 is the nonsymbolic bit. FontFile2 points at object 7, so callers pass a stream as the
// second extra object to make the font embedded.
std::string embedded_descriptor(std::string_view extra = "") {
  return "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontFile2 7 0 R " + std::string(extra) + " >>";
}

// Returns nullopt for a code with no entry, so a missing mapping stays distinct from a mapping to
// empty text.
std::optional<std::string> text_of(const PageFont& font, std::uint32_t code) {
  auto found = font.code_map.find(code);
  if (found == font.code_map.end()) return std::nullopt;
  return found->second;
}

TEST(PageFontsTest, NamesGiveLabelSubsetAndStyle) {
  struct Case {
    const char* name;
    const char* base_font;
    const char* label;
    bool subset;
    bool bold;
    bool italic;
  };
  // A subset prefix is six letters and a plus, so ABCDE+Foo keeps its name and is not a subset.
  // The label is the name without its prefix, a bar, then the substitute family: Arial by default,
  // Times New Roman for Times.
  const Case cases[] = {
      {"subset prefix removed", "ABCDEF+Arial-BoldMT", "Arial-BoldMT|Arial", true, true, false},
      {"plus as sixth byte", "ABCDE+Foo", "ABCDE+Foo|Arial", false, false, false},
      {"no plus", "ABCDEFGH", "ABCDEFGH|Arial", false, false, false},
      {"oblique is italic", "Helvetica-Oblique", "Helvetica-Oblique|Arial", false, false, true},
      {"black is bold", "XYZABC+Foo-Black", "Foo-Black|Arial", true, true, false},
      {"times is serif", "Times-Roman", "Times-Roman|Times New Roman", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Embedded and never shown: a subset font then has an empty set of usable codes.
    const std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /" + std::string(c.base_font) +
                             " /FontDescriptor 6 0 R >>";
    const PageFont analysed = analyse(font, {embedded_descriptor(), stream_object("x")}, "");
    EXPECT_EQ(analysed.label, c.label);
    EXPECT_EQ(analysed.used_codes.has_value(), c.subset);
    if (c.subset) EXPECT_TRUE(analysed.used_codes->empty());
    EXPECT_EQ(analysed.bold, c.bold);
    EXPECT_EQ(analysed.italic, c.italic);
  }
}

TEST(PageFontsTest, DescriptorDecidesStyleAndExtent) {
  struct Case {
    const char* name;
    const char* descriptor_entries;
    bool bold;
    bool italic;
    double ascent;
    double descent;
  };
  // Angle -12 with weight 700 sets both styles; -1 and 500 set neither. An ascent of 0 with a
  // descent of 10 falls back to 800 and -200. 8 0 R resolves to object 8, the number 30, which
  // counts as an italic angle and becomes the ascent.
  const Case cases[] = {
      {"angle and weight", "/ItalicAngle -12 /FontWeight 700 /Ascent 900 /Descent -250", true, true, 900, -250},
      {"small angle", "/ItalicAngle -1", false, false, 800, -200},
      {"weight below 600", "/FontWeight 500 /Ascent 0 /Descent 10", false, false, 800, -200},
      {"referenced numbers", "/ItalicAngle 8 0 R /Ascent 8 0 R", false, true, 30, -200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageFont font = analyse(fixed_width_font("Plain", "/FontDescriptor 6 0 R"),
                                  {"<< /Type /FontDescriptor /Flags 32 " + std::string(c.descriptor_entries) + " >>",
                                   stream_object("x"), "30"});
    EXPECT_EQ(font.bold, c.bold);
    EXPECT_EQ(font.italic, c.italic);
    EXPECT_EQ(font.ascent, c.ascent);
    EXPECT_EQ(font.descent, c.descent);
  }
}

TEST(PageFontsTest, SimpleFontEncodings) {
  struct Case {
    const char* name;
    const char* encoding;
    std::uint32_t code;
    std::optional<std::string> text;
  };
  // Without /Encoding WinAnsi applies: 0x80 is the euro, while 0x81 and tab give nothing. Under
  // MacRoman, 0x27, 0x60 and 0xE9 give nothing here. Differences numbers names after each code in
  // turn, so 32 /space /A puts A at 33.
  const Case cases[] = {
      {"winansi default letter", "", 0x41, "A"},
      {"winansi euro", "", 0x80, "\u20AC"},
      {"winansi undefined", "", 0x81, std::nullopt},
      {"winansi control", "", 0x09, std::nullopt},
      {"winansi e acute", "", 0xE9, "\u00E9"},
      {"mac roman quote", "/Encoding /MacRomanEncoding", 0x27, std::nullopt},
      {"mac roman grave", "/Encoding /MacRomanEncoding", 0x60, std::nullopt},
      {"mac roman high", "/Encoding /MacRomanEncoding", 0xE9, std::nullopt},
      {"mac roman letter", "/Encoding /MacRomanEncoding", 0x41, "A"},
      {"differences space", "/Encoding << /Differences [32 /space /A 65 /B] >>", 32, " "},
      {"differences next code", "/Encoding << /Differences [32 /space /A 65 /B] >>", 33, "A"},
      {"differences reset", "/Encoding << /Differences [32 /space /A 65 /B] >>", 65, "B"},
      {"unknown name removes", "/Encoding << /Differences [40 /g17] >>", 40, std::nullopt},
      {"uni name", "/Encoding << /Differences [40 /uni20AC] >>", 40, "\u20AC"},
      {"uni five digits", "/Encoding << /Differences [40 /uni1F600] >>", 40, "\U0001F600"},
      {"u name", "/Encoding << /Differences [40 /u1F600] >>", 40, "\U0001F600"},
      {"uni seven digits", "/Encoding << /Differences [40 /uni0041004] >>", 40, std::nullopt},
      {"uni surrogate", "/Encoding << /Differences [40 /uniD800] >>", 40, std::nullopt},
      {"fi ligature", "/Encoding << /Differences [40 /fi] >>", 40, "\uFB01"},
      {"soft hyphen name", "/Encoding << /Differences [40 /uni00AD] >>", 40, "\u00AD"},
      {"windows name", "/Encoding << /Differences [40 /quotedblleft] >>", 40, "\u201C"},
      {"base encoding ignored", "/Encoding << /BaseEncoding /MacRomanEncoding >>", 0xE9, "\u00E9"},
      {"code above a byte dropped", "/Encoding << /Differences [300 /A] >>", 300, std::nullopt},
  };
  // Unknown glyph names remove the base mapping. uni takes four or five hex digits and u takes its
  // digits directly, but seven digits or a surrogate give nothing. /BaseEncoding is ignored, and
  // codes above 255 are dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageFont font = analyse(fixed_width_font("Plain", c.encoding));
    EXPECT_EQ(text_of(font, c.code), c.text);
    EXPECT_FALSE(font.two_byte);
  }
}

TEST(PageFontsTest, ToUnicodeMaps) {
  struct Case {
    const char* name;
    const char* cmap;
    std::vector<std::pair<std::uint32_t, std::optional<std::string>>> expected;
  };
  // A string destination increments per code, so 0041 to 0043 from 0061 gives a, b, c. A number in
  // an array is skipped, and an array longer than its range still maps the extra entry.
  // Destinations are UTF-16BE: a pair becomes one emoji, a lone surrogate U+FFFD, and 004100 gives
  // A then NUL.
  const Case cases[] = {
      {"range with string", "1 beginbfrange <0041> <0043> <0061> endbfrange",
       {{0x41, "a"}, {0x42, "b"}, {0x43, "c"}}},
      {"range with array", "1 beginbfrange <0000> <0002> [<0041> 5 <0043>] endbfrange",
       {{0, "A"}, {1, std::nullopt}, {2, "C"}}},
      {"array longer than range", "1 beginbfrange <0000> <0000> [<0041> <0042>] endbfrange", {{0, "A"}, {1, "B"}}},
      {"chars", "2 beginbfchar <0001> <00660069> <0002> <D83DDE00> endbfchar",
       {{1, "fi"}, {2, "\U0001F600"}}},
      {"lone surrogate", "1 beginbfchar <0003> <D800> endbfchar", {{3, "\uFFFD"}}},
      {"odd destination", "1 beginbfchar <0004> <004100> endbfchar", {{4, std::string("A") + '\0'}}},
      {"lone last operand", "beginbfchar <0005> <0041> <0006> endbfchar", {{5, "A"}, {6, std::nullopt}}},
      {"later entry wins", "1 beginbfchar <0007> <0041> endbfchar 1 beginbfchar <0007> <0042> endbfchar",
       {{7, "B"}}},
      {"range increments last unit", "1 beginbfrange <0010> <0011> <0066FFFF> endbfrange",
       {{0x10, "f\uFFFF"}, {0x11, std::string("f\0", 2)}}},
      {"reversed range ignored", "1 beginbfrange <0043> <0041> <0061> endbfrange", {{0x41, std::nullopt}}},
      {"range too wide ignored", "1 beginbfrange <00000000> <00010000> <0061> endbfrange", {{0, std::nullopt}}},
      {"codes beyond two bytes dropped", "1 beginbfchar <00010041> <0041> endbfchar", {{0x10041, std::nullopt}}},
      {"empty destination", "1 beginbfrange <0020> <0021> <> endbfrange", {{0x20, ""}, {0x21, ""}}},
  };
  // Only the last UTF-16 unit is incremented, so FFFF wraps to 0000 without carrying into 0066.
  // Reversed ranges, ranges over 65536 codes and codes above the bound are ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CodeMap map = parse_to_unicode(c.cmap, kMaxTwoByteCode);
    for (const auto& [code, text] : c.expected) {
      SCOPED_TRACE(code);
      auto found = map.find(code);
      EXPECT_EQ(found == map.end() ? std::nullopt : std::optional<std::string>(found->second), text);
    }
  }
}

TEST(PageFontsTest, CraftedMapsStayBounded) {
  // A range destination copied once per code must not multiply a long text 65536 times.
  const std::string long_destination = "<" + std::string(4 * 1024, '4') + ">";
  const CodeMap long_range = parse_to_unicode("1 beginbfrange <0000> <FFFF> " + long_destination + " endbfrange",
                                              kMaxTwoByteCode);
  EXPECT_TRUE(long_range.empty());

  std::string many_ranges;
  // Sixty-four full ranges overwrite the same codes, so the map ends with 65536 entries.
  for (int i = 0; i < 64; ++i) many_ranges += "<0000> <FFFF> <0041>\n";
  const CodeMap full = parse_to_unicode("beginbfrange " + many_ranges + "endbfrange", kMaxTwoByteCode);
  EXPECT_EQ(full.size(), 65536u);

  const CodeMap simple = parse_to_unicode("1 beginbfrange <00> <FFFF> <0041> endbfrange", kMaxSimpleCode);
  EXPECT_EQ(simple.size(), 256u);
}

TEST(PageFontsTest, RewritableFonts) {
  struct Case {
    const char* name;
    std::string font;
    std::vector<std::string> more;
    bool rewritable;
  };
  const std::string symbolic = "<< /Type /FontDescriptor /Flags 4 >>";
  // Fonts named Symbol or ZapfDingbats are not rewritable. A descriptor with Flags 4, the symbolic
  // bit, blocks rewriting unless the font has an /Encoding or a ToUnicode map. A Type0 font needs
  // Identity-H and a descendant, and Type3 is not rewritable.
  const Case cases[] = {
      {"plain simple font", fixed_width_font("Plain"), {}, true},
      {"symbol by name", fixed_width_font("Symbol"), {}, false},
      {"dingbats by name", fixed_width_font("ZapfDingbats"), {}, false},
      {"symbolic without encoding or map",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 6 0 R >>", {symbolic}, false},
      {"symbolic with a one-entry map",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 6 0 R /ToUnicode 7 0 R >>",
       {symbolic, stream_object("1 beginbfchar <41> <0041> endbfchar")}, true},
      {"symbolic with an encoding",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 6 0 R /Encoding /WinAnsiEncoding >>",
       {symbolic}, true},
      {"identity-h", "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
       {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C >>"}, true},
      {"identity-v", "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
       {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C >>"}, false},
      {"no descendant", "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [] >>",
       {}, false},
      {"type3", "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] >>", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(analyse(c.font, c.more).rewritable, c.rewritable);
  }
}

TEST(PageFontsTest, Type0WidthsAndDefaults) {
  const PageFont font = analyse(
      "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
      {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /DW 800 /W [1 [500 600] 10 12 700] >>"});
  EXPECT_TRUE(font.two_byte);
  EXPECT_EQ(glyph_width(font, 1), 500);
  EXPECT_EQ(glyph_width(font, 2), 600);
  EXPECT_EQ(glyph_width(font, 3), 800);
  EXPECT_EQ(glyph_width(font, 10), 700);
  EXPECT_EQ(glyph_width(font, 12), 700);
  EXPECT_EQ(glyph_width(font, 13), 800);

  const PageFont orphan =
      analyse("<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [] >>");
  EXPECT_EQ(orphan.missing_width, 1000);
  EXPECT_FALSE(orphan.rewritable);

  // A declared range of four billion codes: only the two-byte code space is filled.
  const PageFont wide = analyse(
      "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
      {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /W [0 4294967295 300 70000 [1 2 3]] >>"});
  // Code 65535 still gets 300, and 70000 lies beyond the two-byte codes.
  EXPECT_LE(wide.widths.size(), 65536u);
  EXPECT_EQ(glyph_width(wide, 65535), 300);
}

TEST(PageFontsTest, SimpleWidths) {
  // Widths are counted from FirstChar, so 600, (x) and 700.5 sit at codes 65, 66 and 67. Code 66
  // falls back to the descriptor's /MissingWidth 333.
  const PageFont listed = analyse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 65 /Widths [600 (x) 700.5] /FontDescriptor 6 0 R >>",
      {"<< /Type /FontDescriptor /Flags 32 /MissingWidth 333 >>"});
  EXPECT_EQ(glyph_width(listed, 65), 600);
  EXPECT_EQ(glyph_width(listed, 66), 333);  // a non-number keeps its code
  EXPECT_EQ(glyph_width(listed, 67), 700.5);

  const PageFont unknown_family =
      analyse("<< /Type /Font /Subtype /TrueType /BaseFont /NoSuchFamily /FontDescriptor 6 0 R >>",
              {"<< /Type /FontDescriptor /Flags 2 >>"});
  // Serif without a matching family maps to Times New Roman, which resolves to a metric twin.
  EXPECT_EQ(unknown_family.label, "NoSuchFamily|Times New Roman");
  EXPECT_EQ(unknown_family.missing_width, 500);

  const FontEnvironment empty;  // no catalog: nothing can be measured
  const pdf::Document document = load_page_pdf("", "<< >>");
  // Called directly with no descriptor and an empty environment, so no width can be measured.
  const PageFont unmeasured = analyse_font(
      document, pdf::Value::dictionary({{"Subtype", pdf::Value::name("TrueType")}, {"BaseFont", pdf::Value::name("X")}}),
      std::nullopt, empty);
  EXPECT_TRUE(unmeasured.widths.empty());
  EXPECT_EQ(unmeasured.missing_width, 500);
  EXPECT_EQ(unmeasured.space_advance, 500);  // the WinAnsi space, at the missing width
}

TEST(PageFontsTest, MeasuredWidthsComeFromTheInstalledFamily) {
  const PageFont font = analyse("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans >>");
  EXPECT_EQ(font.label, "LiberationSans|Liberation Sans");
  // Liberation Sans: "A" is 1366 of 2048 units, a space 569.
  EXPECT_NEAR(glyph_width(font, 'A'), 1366.0 * 1000 / 2048, 0.01);
  EXPECT_NEAR(font.space_advance, 569.0 * 1000 / 2048, 0.01);
}

TEST(PageFontsTest, SpaceAdvance) {
  // Code 3 maps to a space with a listed width of 0, and code 0x20 lies past the four listed
  // widths. The space advance still comes out as 250, not 0.
  const PageFont zero_first = analyse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 0 /Widths [0 0 0 0] /ToUnicode 6 0 R >>",
      {stream_object("2 beginbfchar <03> <0020> <20> <0020> endbfchar")});
  EXPECT_EQ(zero_first.space_advance, 250);

  const PageFont listed = analyse(fixed_width_font("Plain"));
  EXPECT_EQ(listed.space_advance, 500);
}

// Which codes new text may be written with: not a code the font gives no width (a viewer would
// draw it with /MissingWidth, 0 here, and the glyphs would pile up), and in a font without
// /Encoding not a code whose text is only WinAnsi's guess, unless its ToUnicode map names it.
TEST(PageFontsTest, WritableCodes) {
  const std::string to_unicode = stream_object("3 beginbfchar <01> <0041> <E9> <00E9> <27> <0027> endbfchar");
  struct Case {
    const char* name;
    std::string font;
    std::vector<std::string> more;
    std::vector<std::pair<std::uint32_t, bool>> codes;
  };
  // With FirstChar 65 and LastChar 67, only 65 has a usable width: 66 holds a string, 67 a zero,
  // and 68 lies past the end. Measured Arial widths allow 0xE9, but the declared ones do not.
  // Without /Encoding, 0x27 and 0x60 are writable only if the ToUnicode map names them.
  const Case cases[] = {
      {"short widths",
       "<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRomanPS-BoldMT /Encoding /WinAnsiEncoding "
       "/FirstChar 65 /LastChar 67 /Widths [722 (x) 0] >>",
       {},
       {{65, true}, {66, false}, {67, false}, {68, false}, {0x61, false}, {0xE9, false}, {32, false}}},
      {"declared widths and WinAnsi", fixed_width_font("Plain", "/Encoding /WinAnsiEncoding"), {},
       {{0x41, true}, {0x27, true}, {0x7E, true}, {0x7F, false}, {0xE9, false}}},
      {"measured widths and WinAnsi",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>", {},
       {{0x41, true}, {0x27, true}, {0xE9, true}}},
      {"no encoding: only the codes all encodings agree on",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", {},
       {{0x41, true}, {0x20, true}, {0x27, false}, {0x60, false}, {0xE9, false}, {0x01, false}}},
      {"no encoding: the codes the ToUnicode map names",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sans /ToUnicode 6 0 R >>", {to_unicode},
       {{0x01, true}, {0xE9, true}, {0x27, true}, {0xE8, false}, {0x60, false}, {0x41, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageFont font = analyse(c.font, c.more);
    for (const auto& [code, writable] : c.codes) {
      SCOPED_TRACE(code);
      EXPECT_EQ(code_is_writable(font, code), writable);
    }
  }
}

TEST(PageFontsTest, Type3TextIsUnmapped) {
  // The ToUnicode map is not read for Type3, and the font gets no widths and a missing width of 0.
  const PageFont font = analyse("<< /Type /Font /Subtype /Type3 /ToUnicode 6 0 R >>",
                                {stream_object("1 beginbfchar <41> <0041> endbfchar")});
  EXPECT_TRUE(font.code_map.empty());
  EXPECT_TRUE(font.widths.empty());
  EXPECT_EQ(font.missing_width, 0);
}

TEST(PageFontsTest, UsedCodesOfSubsetAndWholeFonts) {
  const std::string type0_subset =
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Cid /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 9 0 R >>";
  const std::string descendant = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /FontDescriptor 7 0 R >>";
  const std::vector<std::string> more{descendant, embedded_descriptor(), stream_object("x"),
                                      stream_object("2 beginbfchar <0041> <0041> <0042> <0042> endbfchar")};
  const PageFont shown = analyse(type0_subset, more, "BT /F1 12 Tf <00410042> Tj ET");
  ASSERT_TRUE(shown.used_codes.has_value());
  EXPECT_EQ(*shown.used_codes, (std::set<std::uint32_t>{0x41, 0x42}));

  std::string whole = type0_subset;
  // Removing the seven-character ABCDEF+ prefix turns the same font into a whole font.
  whole.replace(whole.find("ABCDEF+"), 7, "");
  const PageFont not_subset = analyse(whole, more, "BT /F1 12 Tf <0041> Tj ET");
  ASSERT_TRUE(not_subset.used_codes.has_value());
  // The page shows only 0x41, yet the set holds both codes the ToUnicode map lists.
  EXPECT_EQ(*not_subset.used_codes, (std::set<std::uint32_t>{0x41, 0x42}));

  // A subset name without an embedded font file gets no used-code set.
  const PageFont not_embedded = analyse(fixed_width_font("ABCDEF+Plain"));
  EXPECT_FALSE(not_embedded.used_codes.has_value());
}

TEST(PageFontsTest, PagesWithoutFontsAndCache) {
  const pdf::Document bare = load_page_pdf("BT (A) Tj ET", "<< >>");
  EXPECT_TRUE(fonts_of(bare).empty());

  const pdf::Document skipped =
      load_page_pdf("", "<< /Font << /F1 5 0 R /F2 12 /F3 << /Subtype /Type1 /BaseFont /Courier >> >> >>",
                    {fixed_width_font()});
  const PageFonts fonts = fonts_of(skipped);
  EXPECT_EQ(fonts.size(), 2u);
  ASSERT_EQ(fonts.count("F3"), 1u);
  EXPECT_EQ(fonts.at("F3").label, "Courier|Courier New");

  PageFontCache cache(&test::catalog());
  // A page read again gives the same pointer, and page 1, which this document lacks, gives null.
  const PageFonts* first = cache.page_fonts(skipped, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.page_fonts(skipped, 0), first);
  EXPECT_EQ(cache.page_fonts(skipped, 1), nullptr);
}

}  // namespace
}  // namespace tarvix::content
