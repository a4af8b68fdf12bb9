/*
 * Renders one page of several PDFs in poppler, mupdf and PDF.js, and checks a redacted copy
 * against its original pixel by pixel in each. render_in_every_reader runs pdftoppm and mutool on
 * three threads while one node process draws every PDF.js page from a request list. That process's
 * output files are collected only after the threads join. judge_copy maps each pixel centre to
 * page points and judges only pixels whose 3×3 samples lie wholly inside the topmost shape or
 * wholly outside every shape.
 */
#include "cover/reader_views.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <numbers>
#include <sstream>
#include <thread>

#include "base/json.h"

namespace tarvix::testing {
namespace {

using cover::Rgb;
using cover::Shape;
using cover::ShapeKind;

struct Point {
  double x;
  double y;
};
using Polygon = std::vector<Point>;

// Appends steps + 1 points with both ends included, so steps 8 over a quarter turn gives nine
// points π/16 apart.
void add_arc(Polygon& out, double cx, double cy, double rx, double ry, double from, double to, int steps) {
  for (int step = 0; step <= steps; ++step) {
    const double angle = from + (to - from) * step / steps;
    out.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
  }
}

// The outline a shape fills, with its curves cut into short lines.
Polygon outline(const Shape& shape) {
  const double w = shape.right - shape.left;
  const double h = shape.top - shape.bottom;
  constexpr double pi = std::numbers::pi;
  Polygon out;
  switch (shape.kind) {
    case ShapeKind::Rectangle:
      return {{shape.left, shape.bottom}, {shape.right, shape.bottom}, {shape.right, shape.top}, {shape.left, shape.top}};
    case ShapeKind::Rounded: {
      // The corner radius is a fifth of the shorter side, so a 100 by 40 shape gets r = 8. The
      // arcs run counterclockwise from the bottom-right corner, and the straight sides are the
      // edges joining one arc's last point to the next arc's first.
      const double r = 0.2 * std::min(w, h);
      add_arc(out, shape.right - r, shape.bottom + r, r, r, -pi / 2, 0, 8);
      add_arc(out, shape.right - r, shape.top - r, r, r, 0, pi / 2, 8);
      add_arc(out, shape.left + r, shape.top - r, r, r, pi / 2, pi, 8);
      add_arc(out, shape.left + r, shape.bottom + r, r, r, pi, 3 * pi / 2, 8);
      return out;
    }
    case ShapeKind::Ellipse:
      // Gives 97 points whose first and last coincide; that zero-length closing edge never changes
      // the winding count.
      add_arc(out, shape.left + w / 2, shape.bottom + h / 2, w / 2, h / 2, 0, 2 * pi, 96);
      return out;
    case ShapeKind::Freehand:
      // Points come as a flat x, y, x, y list. An odd trailing value is dropped, and no list gives
      // an empty outline, which inside() treats as covering nothing.
      for (std::size_t i = 0; shape.points && i + 1 < shape.points->size(); i += 2) {
        out.push_back({(*shape.points)[i], (*shape.points)[i + 1]});
      }
      return out;
  }
  return out;
}

// Non-zero winding, as the shapes are filled with "f".
bool inside(const Polygon& polygon, Point p) {
  int winding = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % polygon.size()];
    // This is the cross product, positive when p lies left of a→b. Upward crossings with p on the
    // left add one and downward ones with p on the right take one; the half-open y tests count a
    // vertex on the line only once.
    const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    if (a.y <= p.y) {
      if (b.y > p.y && side > 0) ++winding;
    } else if (b.y <= p.y && side < 0) {
      --winding;
    }
  }
  return winding != 0;
}

// The pixel's centre and eight points `margin` around it.
std::array<Point, 9> around(Point centre, double margin) {
  std::array<Point, 9> points{};
  std::size_t at = 0;
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) points[at++] = {centre.x + dx * margin, centre.y + dy * margin};
  }
  return points;
}

Pixel pixel_at(const Raster& raster, int column, int row) {
  // Pixels are stored row by row, three bytes each: in a raster 10 wide, column 2 of row 1 starts
  // at byte (1·10 + 2)·3 = 36.
  const std::size_t at = (static_cast<std::size_t>(row) * raster.width + column) * 3;
  return {raster.rgb[at], raster.rgb[at + 1], raster.rgb[at + 2]};
}

std::string describe(Pixel pixel) {
  return std::to_string(pixel.r) + "," + std::to_string(pixel.g) + "," + std::to_string(pixel.b);
}

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

const char* reader_name(Reader reader) {
  switch (reader) {
    case Reader::Poppler: return "poppler";
    case Reader::Mupdf: return "mupdf";
    case Reader::Pdfjs: return "PDF.js";
  }
  return "?";
}

const std::optional<Raster>& ReaderViews::of(Reader reader) const {
  switch (reader) {
    case Reader::Poppler: return poppler;
    case Reader::Mupdf: return mupdf;
    case Reader::Pdfjs: return pdfjs;
  }
  return poppler;
}

std::vector<ReaderViews> render_in_every_reader(const std::vector<std::filesystem::path>& files, int page) {
  // views[i] always belongs to files[i]. An empty list returns before any temporary folder or
  // browser is made.
  std::vector<ReaderViews> views(files.size());
  if (files.empty()) return views;
  TempDir dir;
  Json requests = Json::array();
  for (std::size_t index = 0; index < files.size(); ++index) {
    requests.push_back(Json{{"file", files[index].string()},
                            {"page", page},
                            {"out", (dir / ("pdfjs-" + std::to_string(index) + ".ppm")).string()}});
  }
  // The list is written before the node script starts, since the script reads its requests from
  // this file.
  std::ofstream(dir / "requests.json") << to_json_text(requests);
  // PDF.js draws every file in one browser while pdftoppm and mutool draw them, a few at a time.
  auto pdfjs = std::async(std::launch::async, [&] {
    // The lambda captures dir by reference; pdfjs.get() below waits for the process before dir
    // goes out of scope.
    return run_command("TARVIX_PAGES_DIR=" + quoted(TARVIX_PAGES_DIR) + " " + std::string(TARVIX_NODE) + " " +
                       quoted(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "cover" / "pdfjs_raster.mjs") + " " +
                       quoted(dir / "requests.json"));
  });
  // Each drawer claims the next index with an atomic increment until it passes the end. Every file
  // is therefore drawn once, and each thread writes only the views it claimed.
  std::atomic<std::size_t> next{0};
  const auto draw = [&] {
    for (std::size_t index = next++; index < files.size(); index = next++) {
      ReaderViews& view = views[index];
      view.poppler = render_page(files[index], page, Renderer::Poppler);
      if (!view.poppler) view.errors += "pdftoppm failed; ";
      view.mupdf = render_page(files[index], page, Renderer::Mupdf);
      if (!view.mupdf) view.errors += "mutool draw failed; ";
    }
  };
  std::vector<std::thread> drawers;
  for (int n = 0; n < 3; ++n) drawers.emplace_back(draw);
  for (std::thread& drawer : drawers) drawer.join();
  const CommandResult run = pdfjs.get();
  for (std::size_t index = 0; index < files.size(); ++index) {
    const auto out = dir / ("pdfjs-" + std::to_string(index) + ".ppm");
    // A PPM is the page itself, and a sibling .error file holds the script's own message for this
    // file. With neither, the command's whole output is attached.
    if (std::filesystem::exists(out)) {
      views[index].pdfjs = read_ppm(read_file(out));
    } else if (std::filesystem::exists(out.string() + ".error")) {
      views[index].errors += "PDF.js: " + text_of(out.string() + ".error") + "; ";
    } else {
      views[index].errors += "PDF.js did not answer: " + run.output + "; ";
    }
  }
  return views;
}

CopyJudgement judge_copy(const Raster& original, const Raster& copy, std::span<const cover::Shape> shapes, RasterOrigin origin,
                         double margin, int tolerance) {
  CopyJudgement judgement;
  if (original.width != copy.width || original.height != copy.height) {
    // A size mismatch counts as one change outside, so sound() fails and no pixel is compared.
    judgement.changed_outside = 1;
    judgement.first_fault = "the copy's page is " + std::to_string(copy.width) + "×" + std::to_string(copy.height) +
                            " pixels, the original's " + std::to_string(original.width) + "×" +
                            std::to_string(original.height);
    return judgement;
  }
  std::vector<Polygon> outlines;
  std::vector<Rgb> colours;
  for (const Shape& shape : shapes) {
    outlines.push_back(outline(shape));
    // A colour that does not parse becomes a default Rgb. Components are multiplied by 255 and
    // rounded below, so 0.5 gives 128.
    colours.push_back(cover::parse_hex_color(shape.color).value_or(Rgb{}));
  }
  for (int row = 0; row < copy.height; ++row) {
    for (int column = 0; column < copy.width; ++column) {
      // Row 0 is the top, so rows are flipped to y up at one pixel per point, with centres at
      // +0.5: for height 792, row 0 maps to origin.y + 791.5.
      const Point centre{origin.x + column + 0.5, origin.y + (copy.height - 1 - row) + 0.5};
      const auto points = around(centre, margin);
      // The last shape drawn over a point is the one that shows there.
      std::optional<std::size_t> over;
      bool near_an_edge = false;
      // Ascending order leaves over at the last shape covering all nine samples; partial cover by
      // any shape marks an edge.
      for (std::size_t index = 0; index < outlines.size(); ++index) {
        std::size_t hits = 0;
        for (const Point& p : points) hits += inside(outlines[index], p) ? 1 : 0;
        if (hits == points.size()) {
          over = index;
        } else if (hits > 0) {
          near_an_edge = true;
        }
      }
      const Pixel shown = pixel_at(copy, column, row);
      if (over) {
        // A later shape's edge over an earlier shape leaves the point to be judged by neither.
        bool edge_above = false;
        // Any later shape touching a sample here covers only part of the grid, otherwise it would
        // have become over.
        for (std::size_t later = *over + 1; later < outlines.size(); ++later) {
          for (const Point& p : points) edge_above = edge_above || inside(outlines[later], p);
        }
        if (edge_above) continue;
        const Rgb& c = colours[*over];
        if (!near_color(shown, static_cast<int>(std::lround(c.r * 255)),
                                         static_cast<int>(std::lround(c.g * 255)),
                                         static_cast<int>(std::lround(c.b * 255)), tolerance)) {
          // Only the first fault found is described, and shape numbers in the message count from
          // 1.
          if (judgement.first_fault.empty()) {
            judgement.first_fault = "at " + std::to_string(centre.x) + "," + std::to_string(centre.y) + " inside shape " +
                                    std::to_string(*over + 1) + ": " + describe(shown) + ", not " +
                                    shapes[*over].color;
          }
          ++judgement.wrong_inside;
        }
        continue;
      }
      if (near_an_edge) continue;
      const Pixel before = pixel_at(original, column, row);
      if (!near_color(shown, before.r, before.g, before.b, tolerance)) {
        if (judgement.first_fault.empty()) {
          judgement.first_fault = "at " + std::to_string(centre.x) + "," + std::to_string(centre.y) +
                                  " outside the shapes: " + describe(shown) + ", the original " + describe(before);
        }
        ++judgement.changed_outside;
      }
    }
  }
  return judgement;
}

std::string judge_in_every_reader(const ReaderViews& original, const ReaderViews& copy, std::span<const cover::Shape> shapes,
                                  RasterOrigin crop_origin) {
  std::string faults;
  for (const Reader reader : kReaders) {
    const auto& before = original.of(reader);
    const auto& after = copy.of(reader);
    if (!before || !after) {
      // Reports both files' error texts, which hold the failures of every reader, not just this
      // one.
      faults += std::string(reader_name(reader)) + " did not render: " + original.errors + copy.errors + "\n";
      continue;
    }
    // pdftoppm draws the media box, so only mupdf and PDF.js take the crop box offset; margin and
    // tolerance stay at their defaults.
    const RasterOrigin origin = reader == Reader::Poppler ? RasterOrigin{} : crop_origin;
    const CopyJudgement judgement = judge_copy(*before, *after, shapes, origin);
    if (!judgement.sound()) {
      faults += std::string(reader_name(reader)) + ": " + std::to_string(judgement.wrong_inside) +
                " pixels inside the shapes not their colour, " + std::to_string(judgement.changed_outside) +
                " pixels outside them changed; first " + judgement.first_fault + "\n";
    }
  }
  return faults;
}

}  // namespace tarvix::testing
