// Values read out of an annotation as a PDF reader must read them: numbers in PDF syntax only,
// default appearance strings, text strings, rotations and rectangles. Nothing here trusts the file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarvix::freetext {

// The largest magnitude a PDF real may have; larger numbers in a file are no numbers to us, so
// nothing a hostile file declares can overflow into an infinite coordinate.
inline constexpr double kMaxPdfReal = 3.403e38;

// Finite and within kMaxPdfReal.
bool is_usable_pdf_number(double v);

// A number in PDF syntax only: an optional sign, digits with at most one point, at least one
// digit ("4.", "-.002"); no exponent, no "nan" or "inf", finite and within kMaxPdfReal.
std::optional<double> read_pdf_number(std::string_view token);

// What a default appearance string gives the redraw.
struct DefaultAppearance {
  double size = 10;           // the last "Tf" size above 0, else 10
  std::string color = "0 g";  // the last complete "g", "rg" or "k", operands as written
};
DefaultAppearance parse_default_appearance(std::string_view da);

// The /Rotate of an annotation in 0..359: integers as they are, reals truncated toward zero.
int normalized_rotation(double value);

// The rectangle with its corners ordered (min x, min y, max x, max y).
std::array<double, 4> normalized_rect(const std::array<double, 4>& rect);

}  // namespace tarvix::freetext
