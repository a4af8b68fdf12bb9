#include "fonts/invisible_text_font.h"

#include "base/hex_digits.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "fonts/text_style.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tarvix::fonts {

namespace {

using pdf::Value;

class BigEndianWriter {
 public:
  void u16(std::uint16_t v) {
    bytes_ += static_cast<char>(v >> 8);
    bytes_ += static_cast<char>(v & 0xff);
  }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v & 0xffff));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v & 0xffffffff));
  }
  void tag(std::string_view t) { bytes_ += t; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Sum of big-endian 32-bit words, the last one padded with zero bytes.
std::uint32_t table_checksum(std::string_view data) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < data.size(); at += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t i = at + k;
      word = (word << 8) | (i < data.size() ? static_cast<unsigned char>(data[i]) : 0u);
    }
    sum += word;
  }
  return sum;
}

std::string head_table() {
  BigEndianWriter w;
  w.u32(0x00010000);  // version
  w.u32(0x00010000);  // fontRevision
  w.u32(0);           // checkSumAdjustment, filled once the file is whole
  w.u32(0x5F0F3CF5);  // magicNumber
  w.u16(0x000B);      // flags: baseline at y = 0, left sidebearing at x = 0, integer scaling
  w.u16(1000);        // unitsPerEm
  w.u64(0);           // created
  w.u64(0);           // modified
  w.i16(0);
  w.i16(-200);
  w.i16(500);
  w.i16(800);
  w.u16(0);   // macStyle
  w.u16(8);   // lowestRecPPEM
  w.i16(2);   // fontDirectionHint
  w.i16(0);   // indexToLocFormat: short offsets
  w.i16(0);   // glyphDataFormat
  return w.take();
}

std::string hhea_table() {
  BigEndianWriter w;
  w.u32(0x00010000);
  w.i16(800);   // ascender
  w.i16(-200);  // descender
  w.i16(0);     // lineGap
  w.u16(500);   // advanceWidthMax
  w.i16(0);     // minLeftSideBearing
  w.i16(0);     // minRightSideBearing
  w.i16(0);     // xMaxExtent
  w.i16(1);     // caretSlopeRise
  w.i16(0);     // caretSlopeRun
  w.i16(0);     // caretOffset
  for (int i = 0; i < 4; ++i) w.i16(0);
  w.i16(0);  // metricDataFormat
  w.u16(1);  // numberOfHMetrics
  return w.take();
}

std::string hmtx_table() {
  BigEndianWriter w;
  w.u16(500);
  w.i16(0);
  return w.take();
}

std::string maxp_table() {
  BigEndianWriter w;
  w.u32(0x00010000);
  w.u16(1);                               // numGlyphs
  for (int i = 0; i < 4; ++i) w.u16(0);   // points and contours, simple and composite
  w.u16(2);                               // maxZones
  for (int i = 0; i < 8; ++i) w.u16(0);   // twilight points to component depth
  return w.take();
}

std::string pdf_hex4(std::uint32_t v) {
  std::string out;
  append_hex_unit(out, static_cast<char16_t>(v & 0xFFFF));
  return out;
}

// The text's units; invalid UTF-8 is U+FFFD, and an empty text draws one space.
std::u16string utf16_units(std::string_view utf8) {
  std::u16string units = utf16_of_utf8(utf8);
  if (units.empty()) units.push_back(u' ');
  return units;
}

}  // namespace

std::string invisible_font_program() {
  struct Table {
    std::string_view tag;
    std::string data;
  };
  // Directory order is the tags' byte order, as readers that search it expect.
  const std::array<Table, 6> tables = {{
      {"glyf", std::string(4, '\0')},  // glyph 0 has no contours; its bytes are never read
      {"head", head_table()},
      {"hhea", hhea_table()},
      {"hmtx", hmtx_table()},
      {"loca", std::string(4, '\0')},  // two short offsets, both 0: glyph 0 is empty
      {"maxp", maxp_table()},
  }};
  constexpr std::uint32_t kDirectorySize = 12 + 16 * tables.size();

  BigEndianWriter directory;
  directory.u32(0x00010000);
  directory.u16(tables.size());
  directory.u16(64);  // searchRange: 16 * largest power of two not above numTables
  directory.u16(2);   // entrySelector
  directory.u16(32);  // rangeShift
  std::string body;
  std::uint32_t head_offset = 0;
  for (const Table& table : tables) {
    const auto offset = static_cast<std::uint32_t>(kDirectorySize + body.size());
    if (table.tag == "head") head_offset = offset;
    directory.tag(table.tag);
    directory.u32(table_checksum(table.data));
    directory.u32(offset);
    directory.u32(static_cast<std::uint32_t>(table.data.size()));
    body += table.data;
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  std::string font = directory.take() + body;

  const std::uint32_t adjustment = 0xB1B0AFBAu - table_checksum(font);
  BigEndianWriter field;
  field.u32(adjustment);
  font.replace(head_offset + 8, 4, field.take());
  return font;
}

std::string invisible_font_to_unicode_cmap() {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  // One range per high byte; a section may hold at most 100 ranges.
  constexpr std::uint32_t kHighBytes = 256, kPerSection = 100;
  for (std::uint32_t first = 0; first < kHighBytes; first += kPerSection) {
    const std::uint32_t count = std::min(kPerSection, kHighBytes - first);
    cmap += std::to_string(count) + " beginbfrange\n";
    for (std::uint32_t h = first; h < first + count; ++h) {
      const std::string low = pdf_hex4(h << 8);
      cmap += "<" + low + "> <" + pdf_hex4((h << 8) | 0xFF) + "> <" + low + ">\n";
    }
    cmap += "endbfrange\n";
  }
  cmap +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return cmap;
}

Result<pdf::ObjectRef, pdf::PdfError> add_invisible_text_font(pdf::IncrementalUpdate& update) {
  const std::string name(kInvisibleFontName);
  const std::string program = invisible_font_program();

  // Length1 tells readers the program's size before decompression, as embedded TrueType needs.
  Value file_dict = Value::dictionary();
  file_dict.set("Length1", Value::integer(static_cast<std::int64_t>(program.size())));
  auto font_file = update.add_compressed_stream(std::move(file_dict), program);
  if (!font_file) return fail(font_file.error());

  auto to_unicode = update.add_compressed_stream(Value::dictionary(), invisible_font_to_unicode_cmap());
  if (!to_unicode) return fail(to_unicode.error());

  // Every CID shows glyph 0: 65536 two-byte glyph ids, all zero.
  auto cid_to_gid = update.add_compressed_stream(Value::dictionary(), std::string(131072, '\0'));
  if (!cid_to_gid) return fail(cid_to_gid.error());

  const pdf::ObjectRef descriptor = update.add_object(Value::dictionary({
      {"Type", Value::name("FontDescriptor")},
      {"FontName", Value::name(name)},
      {"Flags", Value::integer(4)},
      {"FontBBox", Value::array({Value::integer(0), Value::integer(-200), Value::integer(500),
                                 Value::integer(800)})},
      {"ItalicAngle", Value::integer(0)},
      {"Ascent", Value::integer(800)},
      {"Descent", Value::integer(-200)},
      {"CapHeight", Value::integer(700)},
      {"StemV", Value::integer(0)},
      {"FontFile2", Value::reference(*font_file)},
  }));

  const pdf::ObjectRef descendant = update.add_object(Value::dictionary({
      {"Type", Value::name("Font")},
      {"Subtype", Value::name("CIDFontType2")},
      {"BaseFont", Value::name(name)},
      {"CIDSystemInfo", Value::dictionary({
                            {"Registry", Value::string("Adobe")},
                            {"Ordering", Value::string("Identity")},
                            {"Supplement", Value::integer(0)},
                        })},
      {"FontDescriptor", Value::reference(descriptor)},
      {"DW", Value::integer(static_cast<std::int64_t>(kInvisibleGlyphWidth))},
      {"CIDToGIDMap", Value::reference(*cid_to_gid)},
  }));

  return update.add_object(Value::dictionary({
      {"Type", Value::name("Font")},
      {"Subtype", Value::name("Type0")},
      {"BaseFont", Value::name(name)},
      {"Encoding", Value::name("Identity-H")},
      {"DescendantFonts", Value::array({Value::reference(descendant)})},
      {"ToUnicode", Value::reference(*to_unicode)},
  }));
}

std::string invisible_text_hex(std::string_view utf8) {
  const std::u16string units = utf16_units(utf8);
  std::string out;
  out.reserve(units.size() * 4 + 2);
  out += '<';
  for (char16_t unit : units) append_hex_unit(out, unit);
  out += '>';
  return out;
}

InvisibleLine invisible_text_line(std::string_view utf8) {
  std::u32string characters = decode_utf8(utf8);
  if (characters.empty()) characters.push_back(U' ');
  const std::vector<std::size_t> places = visual_places(characters);
  // Where each character starts, in codes from the line's left end (a surrogate pair takes two).
  std::vector<std::size_t> by_place(characters.size());
  for (std::size_t i = 0; i < characters.size(); ++i) by_place[places[i]] = i;
  std::vector<std::size_t> start(characters.size());
  std::size_t units = 0;
  for (std::size_t i : by_place) {
    start[i] = units;
    units += characters[i] > 0xFFFF ? 2 : 1;
  }
  InvisibleLine line;
  line.lead = start[0];
  std::string shows = "[";
  std::string run;
  std::size_t pen = start[0];
  bool moved = false;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (start[i] != pen) {
      shows += '<' + run + "> ";
      run.clear();
      // A positive number moves the pen left: one code's width is 500 thousandths of an em. A step
      // left goes one thousandth further, so that the code never touches the one written before
      // it: poppler, finding them a rounding error apart, read every letter as a word of its own.
      const auto delta = static_cast<long long>(pen) - static_cast<long long>(start[i]);
      long long number = delta * static_cast<long long>(kInvisibleGlyphWidth);
      if (number > 0) ++number;
      shows += std::to_string(number) + ' ';
      moved = true;
    }
    std::u16string pair;
    append_utf16(pair, characters[i]);
    for (char16_t unit : pair) append_hex_unit(run, unit);
    pen = start[i] + pair.size();
  }
  line.operation = moved ? shows + '<' + run + ">] TJ" : '<' + run + "> Tj";
  return line;
}

std::size_t invisible_text_units(std::string_view utf8) { return utf16_units(utf8).size(); }

}  // namespace tarvix::fonts
