// The text lines of a page: every text show decoded through the page's fonts and joined along baselines.
// Owns the walk over a page's operations with its text and graphics state, edit-block markers and editability.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/content_operation.h"
#include "content/family_mapping.h"
#include "content/line_geometry.h"
#include "content/page_fonts.h"

namespace tarvix::content {

// The text state the walk carries and "q" saves.
struct TextState {
  std::string font_resource;
  double size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;  // a factor: "Tz" 100 is 1
  double leading = 0;
  std::int64_t render_mode = 0;
  double rise = 0;

  friend bool operator==(const TextState&, const TextState&) = default;
};

struct TextLine {
  // What the editing page sees.
  std::size_t index = 0;
  std::string text;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  double size = 0;
  std::string font;    // the PDF font name
  std::string family;  // the installed family standing in for it
  bool bold = false;
  bool italic = false;
  bool editable = false;
  bool edited = false;
  // Locked because some reader reads the page's content otherwise: an edit would not show there.
  bool misread = false;

  // What a rewrite of the line needs.
  std::string text_prefix;  // restores the side effects of the line's first operator
  std::string font_resource;
  TextState start_state;
  TextState end_state;
  std::size_t first_op = 0;  // the line occupies ops[first_op].span_start .. ops[last_op].span_end
  std::size_t last_op = 0;
  Matrix start_matrix;
  Matrix end_line_matrix;
  Matrix end_matrix;
  bool in_block = false;
  bool closed_by_et = false;
};

// The comments that wrap a line written by an earlier edit.
inline constexpr std::string_view kEditStartMarker = "Tarvix-texte ";
inline constexpr std::string_view kEditEndMarker = "Tarvix-fin";

// The lines in the order they were closed. Never fails; a show in an unknown font adds nothing.
std::vector<TextLine> build_text_lines(std::string_view content, const std::vector<ContentOperation>& operations,
                                       const PageFonts& fonts);

// A page's fonts by /Font key, held elsewhere (a document-wide cache shares one analysis between pages).
using PageFontRefs = std::map<std::string, const PageFont*, std::less<>>;

// As build_text_lines over parse_content_operations(content), reading the content once and keeping no
// list of its operations; `also` sees each operation after the lines have.
std::vector<TextLine> read_text_lines(std::string_view content, const PageFontRefs& fonts,
                                      const std::function<void(const ContentOperation&)>& also = {});

// The public fields, in the order the editing page reads them.
nlohmann::ordered_json text_line_record(const TextLine& line);

}  // namespace tarvix::content
