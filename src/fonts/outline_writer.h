// Writing glyph outlines into PDF content: path operators, with the numbers of drawn text rounded
// to one precision so that every writer of outlines prints alike.
#pragma once

#include <array>
#include <span>
#include <string>

#include "fonts/outline.h"

namespace tarvix::fonts {

// Three decimals: the number format of glyph outlines and free-text appearances.
std::string write_number_3dp(double v);

// Appends the six numbers, each rounded to 4 decimals and followed by one space.
void write_matrix_4dp(const std::array<double, 6>& m, std::string& out);

// Appends PDF path operators for the segments, each point mapped to (x * s + dx, y * s + dy).
void write_outline_path(std::span<const OutlineSegment> segments, std::string& out, double dx,
                        double dy, double s);

}  // namespace tarvix::fonts
