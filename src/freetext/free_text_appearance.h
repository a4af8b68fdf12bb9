// The appearance of a redrawn free text: its text lines laid out in the annotation's box and
// written as content, an invisible searchable layer under the filled glyph outlines.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/outline.h"

namespace tarvix::freetext {

// Everything the appearance content needs, measured before it is written.
struct AppearanceLayout {
  std::array<double, 4> rect{};  // normalised annotation rectangle
  int rotation = 0;
  double size = 10;
  std::string color = "0 g";
  double ascent = 0;
  double descent = 0;
  std::vector<std::string> lines;
  std::vector<fonts::TextOutline> outlines;  // one per line
};

// The content stream of the appearance: clip to the box, the invisible text layer in
// TarvixTexte, then the outlines, all in the frame the rotation gives.
std::string appearance_content(const AppearanceLayout& layout);

// The value split at line feeds; carriage returns stay in the lines.
std::vector<std::string> split_lines(std::string_view value);

}  // namespace tarvix::freetext
