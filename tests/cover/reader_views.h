// What the three readers (poppler, mupdf, PDF.js) show of a page, and how a redacted copy is
// judged against its original in each: every shape's colour over the whole shape, and outside the
// shapes the page exactly as the original showed it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cover/shape.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::testing {



enum class Reader { Poppler, Mupdf, Pdfjs };
inline constexpr Reader kReaders[] = {Reader::Poppler, Reader::Mupdf, Reader::Pdfjs};
const char* reader_name(Reader reader);

// One file's page as each reader shows it at 72 dpi (annotations included), or the reader's error.
struct ReaderViews {
  std::optional<Raster> poppler;
  std::optional<Raster> mupdf;
  std::optional<Raster> pdfjs;
  std::string errors;
  const std::optional<Raster>& of(Reader reader) const;
};

// Renders page `page` (1-based) of each file in every reader; PDF.js renders them all in one browser.
std::vector<ReaderViews> render_in_every_reader(const std::vector<std::filesystem::path>& files, int page = 1);

// Where the page's rasters begin, in points from the media box's lower-left corner: mupdf and
// PDF.js draw the crop box, pdftoppm the media box.
struct RasterOrigin {
  double x = 0;
  double y = 0;
};

// The faults of a copy in one reader against the original in the same reader: pixels well inside
// a shape that are not its colour, pixels well outside every shape that differ from the original.
// Empty when the copy shows exactly the shapes. `margin` is how far from a shape's edge a pixel
// must lie to be judged, in points (anti-aliasing differs at the edge).
struct CopyJudgement {
  std::size_t wrong_inside = 0;
  std::size_t changed_outside = 0;
  std::string first_fault;  // where and what, for the failure message
  bool sound() const { return wrong_inside == 0 && changed_outside == 0; }
};
CopyJudgement judge_copy(const Raster& original, const Raster& copy, std::span<const cover::Shape> shapes,
                         RasterOrigin origin = {}, double margin = 1.5, int tolerance = 24);

// The judgement of a copy in every reader, as one failure text ("" when sound in all three).
std::string judge_in_every_reader(const ReaderViews& original, const ReaderViews& copy, std::span<const cover::Shape> shapes,
                                  RasterOrigin crop_origin = {});

}  // namespace tarvix::testing
