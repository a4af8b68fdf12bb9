// The visible stamp of a signature: three centred lines inside a blue border, fitted to the frame,
// drawn with the standard Helvetica faces when the text allows it and as glyph outlines otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/outline.h"
#include "fonts/standard_helvetica.h"

namespace tarvix::signing {

using fonts::encode_win_ansi;
using fonts::encode_win_ansi_char;
using fonts::helvetica_text_width;
using fonts::is_win_ansi_encodable;

struct StampFit {
  float size = 1;
  float block_height = 0;
};
// The font size that fits the three lines (relative sizes 1, 1.2, 1) into a W x H box.
StampFit fit_stamp_text(float width, float height, const std::array<float, 3>& line_widths);

// The smallest font size of the stamp's lines that a long name may bring it down to, unless the
// frame's height allows no more; the name line is drawn 1.2 times as large.
inline constexpr float kReadableStampSize = 6.0f;

// The signer's name as a W x H stamp shows it: whole when the lines fit at a readable size,
// else cut (never inside a character) and ended with "…" so that they do. Widths are those of
// Helvetica-Bold; the outline path's faces come close.
std::string shorten_stamp_name(std::string_view name, double width, double height);

// One line ready to draw: on the text path its WinAnsi bytes, on the outline path its outline
// in a 10-unit style.
struct StampLine {
  std::string win_ansi;
  std::optional<fonts::TextOutline> outline;
  double unit_width = 0;  // width per unit font size
};

// The appearance stream's content for a W x H box.
std::string stamp_content(double width, double height, const std::array<StampLine, 3>& lines, bool outlines);

}  // namespace tarvix::signing
