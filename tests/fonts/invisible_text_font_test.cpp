/*
 * Checks the invisible text font and its use as a searchable text layer. The font program is
 * checked byte for byte: the test parses its table directory and checksums by hand, then loads it
 * in FreeType. The ToUnicode CMap is parsed back range by range, and the UTF-16 hex encoding and
 * right-to-left TJ layout are checked against literal cases. write_font_only and write_text_layer
 * add the font to an incremental revision of the text_layer_page fixture. The object test rereads
 * that revision; the layer tests write it to a temporary file and inspect it with qpdf, pdffonts,
 * pdftotext and a raster render.
 */
#include "fonts/invisible_text_font.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/outline_writer.h"
#include "fonts/pinned_fonts.h"
#include "fonts/text_style.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/lexical.h"
#include "pdf/pdf_fixtures.h"
#include "support/numbers.h"

namespace tarvix::fonts {
namespace {

using pdf::ObjectRef;
using pdf::Value;
using tarvix::testing::Bytes;

// Reads four bytes at at as a big-endian value, the byte order of every sfnt field; the caller
// keeps at + 4 within data.
std::uint32_t read_u32(std::string_view data, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  return v;
}

// Two-byte big-endian read, used for the directory header's count and search fields.
std::uint16_t read_u16(std::string_view data, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(data[at]) << 8) |
                                    static_cast<unsigned char>(data[at + 1]));
}

// Written here again from the format's definition, independently of the code under test.
std::uint32_t word_sum(std::string_view data) {
  // The view cannot be extended, so the data is copied before padding.
  std::string padded(data);
  // Pads with zero bytes to a multiple of four. A 54-byte table gets 2 bytes, a 4-byte table none.
  // The unsigned sum then wraps modulo 2^32, as the checksum rule requires.
  padded.append((4 - padded.size() % 4) % 4, '\0');
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < padded.size(); at += 4) sum += read_u32(padded, at);
  return sum;
}

// Every revision test starts from these bytes: the page fixture template read from disk and filled
// in by fill_pdf_template.
Bytes text_layer_page() {
  const Bytes raw = tarvix::testing::read_file(test::fixture_font("text_layer_page.pdf.in"));
  return tarvix::testing::to_bytes(tarvix::testing::fill_pdf_template(tarvix::testing::as_text(raw)));
}

TEST(InvisibleFontProgram, DirectoryAndChecksumsAreExact) {
  const std::string font = invisible_font_program();
  ASSERT_EQ(font.size(), kInvisibleFontProgramSize);
  // Version 0x00010000 marks TrueType outlines. Six tables give searchRange 64 (16 × 4, the
  // largest power of two not above 6), entrySelector 2 (log2 of 4) and rangeShift 32 (6 × 16 −
  // 64).
  EXPECT_EQ(read_u32(font, 0), 0x00010000u);
  EXPECT_EQ(read_u16(font, 4), 6);
  EXPECT_EQ(read_u16(font, 6), 64);
  EXPECT_EQ(read_u16(font, 8), 2);
  EXPECT_EQ(read_u16(font, 10), 32);

  struct Case {
    const char* tag;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t checksum;
  };
  // Tables follow the directory in tag order with only 4-byte padding between them. The directory
  // ends at 12 + 6 × 16 = 108, where glyf starts. head's 54 bytes end at 166 and pad to 168 for
  // hhea, and maxp ends at 244.
  const Case cases[] = {
      {"glyf", 108, 4, 0x00000000},  {"head", 112, 54, 0x6113433D}, {"hhea", 168, 36, 0x0322012E},
      {"hmtx", 204, 4, 0x01F40000},  {"loca", 208, 4, 0x00000000},  {"maxp", 212, 32, 0x00020002},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.tag);
    // Each 16-byte table record holds tag, checksum, offset and length, starting after the 12-byte
    // header.
    const std::size_t record = 12 + 16 * i;
    EXPECT_EQ(font.substr(record, 4), c.tag);
    EXPECT_EQ(read_u32(font, record + 4), c.checksum);
    EXPECT_EQ(read_u32(font, record + 8), c.offset);
    EXPECT_EQ(read_u32(font, record + 12), c.length);
    EXPECT_EQ(c.offset % 4, 0u);
    std::string table = font.substr(c.offset, c.length);
    // head's own checksum is computed with its checkSumAdjustment field, bytes 8 to 11, taken as
    // zero, because that field depends on the whole file.
    if (std::string_view(c.tag) == "head") table.replace(8, 4, std::string(4, '\0'));
    EXPECT_EQ(word_sum(table), c.checksum);
    // Padding bytes up to the next table are zero.
    for (std::size_t at = c.offset + c.length; at % 4 != 0; ++at) EXPECT_EQ(font[at], '\0');
  }

  // Offset 120 is head's checkSumAdjustment (112 + 8). With it in place the whole file sums to
  // 0xB1B0AFBA. With it zeroed the sum is 0x46D81E28, and 0xB1B0AFBA − 0x46D81E28 = 0x6AD89192,
  // the stored value.
  EXPECT_EQ(read_u32(font, 120), 0x6AD89192u);
  EXPECT_EQ(word_sum(font), 0xB1B0AFBAu);
  std::string unadjusted = font;
  unadjusted.replace(120, 4, std::string(4, '\0'));
  EXPECT_EQ(word_sum(unadjusted), 0x46D81E28u);
}

// FreeType parses the program on its own: one glyph, 1000 units per em, and glyph 0 has a 500-unit
// advance and no contours. It therefore takes half an em of width and draws nothing.
TEST(InvisibleFontProgram, FreeTypeReadsOneBlankHalfEmGlyph) {
  const std::string font = invisible_font_program();
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                               static_cast<FT_Long>(font.size()), 0, &face),
            0);
  EXPECT_STREQ(FT_Get_Font_Format(face), "TrueType");
  EXPECT_EQ(face->num_glyphs, 1);
  EXPECT_EQ(face->units_per_EM, 1000);
  EXPECT_EQ(face->ascender, 800);
  EXPECT_EQ(face->descender, -200);
  EXPECT_EQ(face->bbox.xMin, 0);
  EXPECT_EQ(face->bbox.yMin, -200);
  EXPECT_EQ(face->bbox.xMax, 500);
  EXPECT_EQ(face->bbox.yMax, 800);
  // FT_LOAD_NO_SCALE keeps the advance and outline in font units, so 500 compares directly with
  // the hmtx value.
  ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE), 0);
  EXPECT_EQ(face->glyph->advance.x, 500);
  EXPECT_EQ(face->glyph->outline.n_contours, 0);
  EXPECT_EQ(face->glyph->outline.n_points, 0);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// The CMap must be exactly this header followed by 256 bfrange lines, one per high byte. Each line
// maps <HH00>..<HHFF> to <HH00>, so every two-byte code maps to the UTF-16 unit of the same value,
// the units invisible_text_hex writes.
TEST(InvisibleFontCMap, MapsEveryCodeToTheSameUnit) {
  const std::string cmap = invisible_font_to_unicode_cmap();
  ASSERT_EQ(cmap.size(), kInvisibleFontCMapSize);
  const std::string header =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n"
      "<0000> <FFFF>\nendcodespacerange\n";
  ASSERT_EQ(header.size(), 238u);
  EXPECT_EQ(cmap.substr(0, 238), header);
  EXPECT_TRUE(cmap.ends_with(
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));

  // Read the ranges back line by line, as a CMap reader would.
  std::istringstream in(cmap.substr(238));
  std::vector<int> section_sizes;
  // in_section is -1 outside a beginbfrange block and otherwise counts the range lines read in the
  // current block. next_high is the high byte expected on the next range line.
  int in_section = -1;
  int next_high = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with(" beginbfrange")) {
      // stoi reads only the leading count, for example 100 from "100 beginbfrange".
      section_sizes.push_back(std::stoi(line));
      in_section = 0;
    } else if (line == "endbfrange") {
      // The count announced before a block must equal the number of range lines inside it.
      EXPECT_EQ(in_section, section_sizes.back());
      in_section = -1;
    } else if (in_section >= 0) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "<%02X00> <%02XFF> <%02X00>", next_high, next_high,
                    next_high);
      EXPECT_EQ(line, expected);
      ++next_high;
      ++in_section;
    }
  }
  EXPECT_EQ(next_high, 256);
  // The 256 ranges come in blocks of at most 100: 100 + 100 + 56.
  EXPECT_EQ(section_sizes, (std::vector<int>{100, 100, 56}));
  EXPECT_NE(cmap.find("\n<0000> <00FF> <0000>\n"), std::string::npos);
  EXPECT_NE(cmap.find("\n<FF00> <FFFF> <FF00>\nendbfrange\n"), std::string::npos);
}

// Each character becomes UTF-16 units written as four upper-case hex digits. Malformed input
// yields one U+FFFD per bad byte: the three-byte encoding of a lone surrogate gives three
// replacements, and a lead byte cut off at the end gives one. Empty text is written as a single
// space, so it still counts one unit.
TEST(InvisibleText, EncodesUtf16UnitsAsHexadecimalCodes) {
  struct Case {
    const char* name;
    std::string text;
    std::string hex;
    std::size_t units;
  };
  const Case cases[] = {
      {"empty is one space", "", "<0020>", 1},
      {"ascii", "Ab 1", "<0041006200200031>", 4},
      {"latin-1 accent", "D\xC3\xA9j\xC3\xA0", "<004400E9006A00E0>", 4},
      {"outside the first plane is a surrogate pair", "\xF0\x9F\x98\x80", "<D83DDE00>", 2},
      {"invalid byte", "a\xFF" "b", "<0061FFFD0062>", 3},
      {"truncated sequence", "a\xC3", "<0061FFFD>", 2},
      {"encoded surrogate is invalid", "\xED\xA0\x80", "<FFFDFFFDFFFD>", 3},
      {"upper-case digits", "\xEF\xBF\xBE", "<FFFE>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invisible_text_hex(c.text), c.hex);
    EXPECT_EQ(invisible_text_units(c.text), c.units);
  }
}

// Codes come in typing order, each at the place the line draws its character (500 thousandths
// of an em apiece): a right-to-left run starts at its right end and each next code steps back,
// a thousandth further than its width.
TEST(InvisibleText, WritesRightToLeftRunsInTypingOrderAtTheirDrawnPlaces) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t lead;
    std::string operation;
  };
  // lead is the number of half-em places before the first code, so a four-letter Arabic word
  // starts at place 3, its right end. In "ab جد", -500 moves the pen from place 3 to place 4 for
  // ج, and 1001 brings د back to place 3. A one-code right-to-left run is already in place, so "ب
  // a" stays a single Tj. A surrogate pair is two codes wide, so the steps around it are 1501.
  const Case cases[] = {
      {"left to right stays one string", "Ab 1", 0, "<0041006200200031> Tj"},
      {"empty is one space", "", 0, "<0020> Tj"},
      {"Arabic word", "سلام", 3, "[<0633> 1001 <0644> 1001 <0627> 1001 <0645>] TJ"},
      {"Arabic then digits, which read left to right", "ب 12", 3, "[<0628> 1001 <0020> 1501 <00310032>] TJ"},
      {"a pair of units inside a right-to-left run", "א\xF0\x9F\x98\x80ב", 3,
       "[<05D0> 1501 <D83DDE00> 1501 <05D1>] TJ"},
      {"Latin then Arabic", "ab جد", 0, "[<006100620020> -500 <062C> 1001 <062F>] TJ"},
      {"Arabic letter first, then Latin", "ب a", 0, "<062800200061> Tj"},
      {"invalid byte in Hebrew", "א\xFFב", 2, "[<05D0> 1001 <FFFD> 1001 <05D1>] TJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InvisibleLine line = invisible_text_line(c.text);
    EXPECT_EQ(line.lead, c.lead);
    EXPECT_EQ(line.operation, c.operation);
  }
}

// original is the fixture revision and result the bytes after the incremental update. font is the
// reference add_invisible_text_font returned for the top font dictionary.
struct WrittenFont {
  Bytes original;
  Bytes result;
  ObjectRef font;
};

// Adds the font to a revision of the white page and re-reads what was written.
WrittenFont write_font_only() {
  WrittenFont w;
  w.original = text_layer_page();
  auto document = pdf::Document::load(w.original);
  // Non-fatal checks are used here because gtest's fatal ASSERT macros return from the function,
  // which works only in functions returning void.
  EXPECT_TRUE(document.ok());
  pdf::IncrementalUpdate update(*document);
  auto font = add_invisible_text_font(update);
  EXPECT_TRUE(font.ok());
  w.font = *font;
  auto written = update.write();
  EXPECT_TRUE(written.ok());
  w.result = std::move(written).value();
  return w;
}

TEST(InvisibleFontObjects, SixObjectsInOrderWithTheirEntries) {
  const WrittenFont w = write_font_only();
  // An incremental update only appends, so the written bytes must begin with the unchanged
  // original.
  ASSERT_TRUE(tarvix::pdf::has_original_prefix(w.original, w.result));
  auto reread = pdf::Document::load(w.result);
  ASSERT_TRUE(reread.ok());
  const pdf::Document& doc = *reread;
  // The page fixture has objects 1 to 4, so the font's six objects are 5 to 10.
  EXPECT_EQ(w.font, (ObjectRef{10, 0}));

  // The top font is Type0 with Identity-H encoding, so each two-byte code is used directly as a
  // CID.
  auto top = doc.object({10, 0});
  ASSERT_TRUE(top.ok());
  EXPECT_TRUE(top->find("Type")->is_name("Font"));
  EXPECT_TRUE(top->find("Subtype")->is_name("Type0"));
  EXPECT_TRUE(top->find("BaseFont")->is_name("TarvixTexte"));
  EXPECT_TRUE(top->find("Encoding")->is_name("Identity-H"));
  EXPECT_EQ(*top->find("DescendantFonts"), Value::array({Value::reference({9, 0})}));
  EXPECT_EQ(*top->find("ToUnicode"), Value::reference({6, 0}));

  auto descendant = doc.object({9, 0});
  ASSERT_TRUE(descendant.ok());
  EXPECT_TRUE(descendant->find("Subtype")->is_name("CIDFontType2"));
  EXPECT_TRUE(descendant->find("BaseFont")->is_name("TarvixTexte"));
  EXPECT_EQ(*descendant->find("CIDSystemInfo"),
            Value::dictionary({{"Registry", Value::string("Adobe")},
                               {"Ordering", Value::string("Identity")},
                               {"Supplement", Value::integer(0)}}));
  EXPECT_EQ(*descendant->find("FontDescriptor"), Value::reference({8, 0}));
  // DW 500 gives every CID the same half-em width as the program's single glyph, which the layout
  // and Tz arithmetic rely on.
  EXPECT_EQ(*descendant->find("DW"), Value::integer(500));
  EXPECT_EQ(*descendant->find("CIDToGIDMap"), Value::reference({7, 0}));

  auto descriptor = doc.object({8, 0});
  ASSERT_TRUE(descriptor.ok());
  EXPECT_TRUE(descriptor->find("Type")->is_name("FontDescriptor"));
  EXPECT_TRUE(descriptor->find("FontName")->is_name("TarvixTexte"));
  EXPECT_EQ(*descriptor->find("Flags"), Value::integer(4));
  EXPECT_EQ(*descriptor->find("FontBBox"),
            Value::array({Value::integer(0), Value::integer(-200), Value::integer(500),
                          Value::integer(800)}));
  EXPECT_EQ(*descriptor->find("ItalicAngle"), Value::integer(0));
  EXPECT_EQ(*descriptor->find("Ascent"), Value::integer(800));
  EXPECT_EQ(*descriptor->find("Descent"), Value::integer(-200));
  EXPECT_EQ(*descriptor->find("CapHeight"), Value::integer(700));
  EXPECT_EQ(*descriptor->find("StemV"), Value::integer(0));
  EXPECT_EQ(*descriptor->find("FontFile2"), Value::reference({5, 0}));

  // The three streams are Flate-compressed and decode to their exact content.
  struct Stream {
    const char* name;
    ObjectRef ref;
    std::string content;
  };
  // The CIDToGIDMap is 131072 zero bytes: two bytes for each of the 65536 CIDs, each naming glyph
  // 0, the blank glyph.
  const Stream streams[] = {
      {"font program", {5, 0}, invisible_font_program()},
      {"ToUnicode", {6, 0}, invisible_font_to_unicode_cmap()},
      {"CID-to-glyph map", {7, 0}, std::string(131072, '\0')},
  };
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.name);
    auto dict = doc.object(s.ref);
    ASSERT_TRUE(dict.ok());
    EXPECT_TRUE(dict->find("Filter")->is_name("FlateDecode"));
    auto data = doc.stream_data(s.ref);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, s.content);
  }
  // Length1 is the uncompressed program length, 244, where the maxp table ends.
  EXPECT_EQ(*doc.object({5, 0})->find("Length1"), Value::integer(244));
}

// A page revision: outlines drawn in a pinned font, with the same text in the invisible font
// under them, stretched to the drawn width.
struct TextLayerPage {
  Bytes original;
  Bytes result;
  // left and baseline place the line in points. width is the outline's advance, and ascent and
  // descent come from the style, with descent a positive distance below the baseline.
  double left = 0;
  double baseline = 0;
  double width = 0;
  double ascent = 0;
  double descent = 0;
};

// Builds one revision that gives page 3 a second content stream. When draw_outlines is set, the
// stream first draws the outline in black. A BT block follows with the invisible font at size 24,
// rendering mode 3 (neither fill nor stroke) and a Tz scale so the hidden text spans the outline's
// width.
TextLayerPage write_text_layer(const std::string& text, bool draw_outlines) {
  TextLayerPage page;
  page.original = text_layer_page();
  page.left = 20;
  page.baseline = 50;
  const double size = 24;
  auto style = open_text_style(test::pinned_catalog(), "DejaVu Sans", size, false, false, "");
  EXPECT_TRUE(style.ok());
  auto outline = text_outline(*style, text);
  EXPECT_TRUE(outline.ok());
  page.width = outline->width;
  page.ascent = style->ascent();
  page.descent = style->descent();

  // q and Q keep the fill colour set for the outline from carrying into the text block.
  std::string content = "q\n0 g\n";
  if (draw_outlines) write_outline_path(outline->segments, content, page.left, page.baseline, 1);
  content += "Q\n";
  // Every code is half an em wide, so the unscaled line is units × 0.5 × size. For "Tarvix Déjà
  // vu", 14 units at size 24 give 168 points, and Tz is 100 × width / 168 percent.
  const double natural = static_cast<double>(invisible_text_units(text)) * 0.5 * size;
  content += "BT\n/TarvixTexte " + write_number_3dp(size) + " Tf\n3 Tr\n" +
             pdf::format_rounded(100 * outline->width / natural, 4) + " Tz\n" +
             write_number_3dp(page.left) + " " + write_number_3dp(page.baseline) + " Td\n" +
             invisible_text_hex(text) + " Tj\nET\n";

  auto document = pdf::Document::load(page.original);
  EXPECT_TRUE(document.ok());
  pdf::IncrementalUpdate update(*document);
  auto font = add_invisible_text_font(update);
  EXPECT_TRUE(font.ok());
  const ObjectRef stream = update.add_stream(Value::dictionary(), content);
  // Page 3 is replaced whole. It keeps content stream 4 and appends the new stream, and its
  // Resources name the font TarvixTexte, the name the Tf operator uses.
  update.replace_object(
      {3, 0},
      Value::dictionary({
          {"Type", Value::name("Page")},
          {"Parent", Value::reference({2, 0})},
          {"MediaBox", Value::array({Value::integer(0), Value::integer(0), Value::integer(360),
                                     Value::integer(120)})},
          {"Resources",
           Value::dictionary({{"Font", Value::dictionary({{"TarvixTexte", Value::reference(*font)}})}})},
          {"Contents", Value::array({Value::reference({4, 0}), Value::reference(stream)})},
      }));
  auto written = update.write();
  EXPECT_TRUE(written.ok());
  page.result = std::move(written).value();
  return page;
}

// A pixel counts as ink only when all three channels are below half intensity.
bool dark(const tarvix::testing::Pixel& p) { return p.r < 128 && p.g < 128 && p.b < 128; }

TEST(InvisibleTextLayer, OutlinesShowAndTheTextLayerReadsBack) {
  const std::string text = "Tarvix D\xC3\xA9j\xC3\xA0 vu";
  const TextLayerPage page = write_text_layer(text, true);
  ASSERT_TRUE(tarvix::pdf::has_original_prefix(page.original, page.result));
  ASSERT_GT(page.width, 100);

  tarvix::testing::TempDir dir;
  const auto file = dir / "layer.pdf";
  tarvix::testing::write_file(file, page.result);

  std::string report;
  // qpdf must find no structural problem in the appended revision.
  EXPECT_TRUE(tarvix::testing::qpdf_check_clean(file, &report)) << report;

  const auto fonts = tarvix::testing::run_command("pdffonts " + tarvix::testing::quoted(file));
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  // name, type "CID TrueType", encoding, then emb / sub / uni flags.
  EXPECT_TRUE(std::regex_search(fonts.output,
                                std::regex(R"(\nTarvixTexte +CID TrueType +Identity-H +yes +no +yes )")))
      << fonts.output;

  const auto words = tarvix::testing::run_command("pdftotext -enc UTF-8 " +
                                                  tarvix::testing::quoted(file) + " -");
  ASSERT_EQ(words.status, 0) << words.output;
  // Extraction must return the UTF-8 input unchanged, which requires the ToUnicode ranges to map
  // every code back to its unit.
  EXPECT_NE(words.output.find(text), std::string::npos) << words.output;

  // The invisible words sit where the outlines are drawn: Tz stretched them to the same width.
  const auto boxes = tarvix::testing::run_command("pdftotext -bbox -enc UTF-8 " +
                                                  tarvix::testing::quoted(file) + " -");
  ASSERT_EQ(boxes.status, 0) << boxes.output;
  // Captures xMin, xMax and the text of each word box in pdftotext's bbox output.
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
  std::vector<std::string> found;
  double first_left = -1, last_right = -1;
  for (std::sregex_iterator it(boxes.output.begin(), boxes.output.end(), word), end; it != end; ++it) {
    // Only the first word's left edge and the last word's right edge are kept; together they bound
    // the whole line.
    if (first_left < 0) first_left = testing::leading_number((*it)[1].str());
    last_right = testing::leading_number((*it)[2].str());
    found.push_back((*it)[3]);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"Tarvix", "D\xC3\xA9j\xC3\xA0", "vu"}));
  EXPECT_NEAR(first_left, page.left, 0.5);
  EXPECT_NEAR(last_right, page.left + page.width, 0.5);

  // Ink inside the line's box, none around it.
  auto raster = tarvix::testing::render_page(file, 1);
  ASSERT_TRUE(raster.has_value());
  int inside = 0, inside_total = 0, outside = 0;
  for (int y = 0; y < raster->height; ++y) {
    for (int x = 0; x < raster->width; ++x) {
      // Pixel centres are taken as page points with y flipped, because raster rows count from the
      // top.
      const double px = x + 0.5, py = raster->height - y - 0.5;
      // The box spans the outline's width and runs from descent below to ascent above the
      // baseline, with one point of slack on every side.
      const bool in_box = px >= page.left - 1 && px <= page.left + page.width + 1 &&
                          py >= page.baseline - page.descent - 1 &&
                          py <= page.baseline + page.ascent + 1;
      const bool ink = dark(raster->at_point(px, py));
      if (in_box) {
        ++inside_total;
        inside += ink;
      } else {
        outside += ink;
      }
    }
  }
  // At least one twentieth of the pixels in the box must be ink.
  EXPECT_GT(inside, inside_total / 20) << "too little ink where the text is drawn";
  EXPECT_EQ(outside, 0);
}

TEST(InvisibleTextLayer, TheTextLayerAloneDrawsNothing) {
  // Without outlines the only drawing is the mode-3 text, so any non-white pixel means the text
  // layer became visible.
  const TextLayerPage page = write_text_layer("Invisible but searchable", false);
  tarvix::testing::TempDir dir;
  const auto file = dir / "layer.pdf";
  tarvix::testing::write_file(file, page.result);

  auto raster = tarvix::testing::render_page(file, 1);
  ASSERT_TRUE(raster.has_value());
  int ink = 0;
  // rgb holds three bytes per pixel; the at + 2 bound stops before any partial triple.
  for (std::size_t at = 0; at + 2 < raster->rgb.size(); at += 3) {
    ink += raster->rgb[at] != 255 || raster->rgb[at + 1] != 255 || raster->rgb[at + 2] != 255;
  }
  EXPECT_EQ(ink, 0);

  const auto words = tarvix::testing::run_command("pdftotext -enc UTF-8 " +
                                                  tarvix::testing::quoted(file) + " -");
  EXPECT_NE(words.output.find("Invisible but searchable"), std::string::npos) << words.output;
}

}  // namespace
}  // namespace tarvix::fonts
