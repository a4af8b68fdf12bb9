// Feeds arbitrary bytes to the text-line walk of a page and to the ToUnicode reader, and checks what
// the editor relies on: every line's numbers are finite, its operations exist in order, its text is
// valid UTF-8 and the list is numbered from 0.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/content_operation.h"
#include "content/page_fonts.h"
#include "content/text_lines.h"

namespace {

using namespace tarvix::content;

void require(bool condition) {
  if (!condition) std::abort();
}

// F1: a one-byte font 500 units wide; F2: a two-byte font whose ToUnicode map comes from the input;
// F3: a one-byte font without widths, so every code takes the missing width.
PageFonts fonts_from(std::string_view cmap) {
  PageFonts fonts;
  PageFont simple;
  simple.label = "Helvetica|Arial";
  simple.rewritable = true;
  for (std::uint32_t code = 0; code <= kMaxSimpleCode; ++code) {
    if (auto cp = winansi_to_unicode(code)) {
      std::string text;
      append_utf8(text, *cp);
      simple.code_map[code] = text;
    }
    simple.widths[code] = 500;
  }
  fonts["F1"] = simple;

  PageFont cid;
  cid.label = "Cid|Arial";
  cid.two_byte = true;
  cid.rewritable = true;
  cid.missing_width = 1000;
  cid.code_map = parse_to_unicode(cmap, kMaxTwoByteCode);
  fonts["F2"] = cid;

  PageFont bare = simple;
  bare.widths.clear();
  bare.missing_width = 1e308;  // pushes the pen past the number range
  fonts["F3"] = bare;
  return fonts;
}

void check_lines(std::string_view content, const PageFonts& fonts) {
  const auto operations = parse_content_operations(content);
  const auto lines = build_text_lines(content, operations, fonts);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    require(line.index == i);
    require(std::isfinite(line.left) && std::isfinite(line.bottom) && std::isfinite(line.right) &&
            std::isfinite(line.top) && std::isfinite(line.size));
    require(line.left <= line.right || (line.left == 0 && line.right == 0));
    require(line.start_matrix.is_finite() && line.end_matrix.is_finite() && line.end_line_matrix.is_finite());
    require(line.first_op <= line.last_op && line.last_op < operations.size());
    require(valid_utf8(line.text) == line.text);
    require(line.edited == line.in_block);
    require(fonts.contains(line.font_resource));
    (void)text_line_record(line).dump();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte says how much of the rest is the character map; the remainder is page content.
  const std::size_t cmap_size = input.empty() ? 0 : std::min<std::size_t>(input.size() - 1, std::size_t(data[0]) * 8);
  const std::string_view cmap = input.empty() ? input : input.substr(1, cmap_size);
  const std::string_view content = input.empty() ? input : input.substr(1 + cmap_size);
  const PageFonts fonts = fonts_from(cmap);
  for (const auto& [code, text] : fonts.at("F2").code_map) {
    require(code <= kMaxTwoByteCode);
    require(valid_utf8(text) == text);
  }
  check_lines(content, fonts);
  return 0;
}
