// Outlines of a long paragraph through the font services, against the libraries called directly.
// The direct path (HarfBuzz shaping, FreeType outline decomposition) is the limit to measure against.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "fonts/outline_writer.h"
#include "fonts/text_style.h"

namespace {

using namespace tarvix::fonts;

// 10,000 bytes of ASCII text, so cutting it to this length never splits a character.
constexpr std::size_t kParagraphLength = 10000;
constexpr double kSize = 11;

std::filesystem::path fixture_folder() {
  return std::filesystem::path(TARVIX_SOURCE_DIR) / "tests" / "fixtures" / "fonts";
}

std::string paragraph() {
  const std::string words =
      "Le lecteur garde la page, le zoom et les marques de chaque document ouvert; "
      "office affinity, waffle and quiz jump over 1234567890 lazy dogs. ";
  std::string text;
  while (text.size() < kParagraphLength) text += words;
  text.resize(kParagraphLength);
  return text;
}

const FontCatalog& catalog() {
  // Built on the first call and then shared by the service benchmarks.
  static const FontCatalog pinned = FontCatalog::from_folder(fixture_folder()).value();
  return pinned;
}

void BM_ServiceOutlines(benchmark::State& state) {
  const std::string text = paragraph();
  // The style is opened outside the timed loop, so only outline building is measured.
  auto style = open_text_style(catalog(), "DejaVu Sans", kSize, false, false, "fr");
  if (!style) {
    state.SkipWithError("DejaVu Sans missing from the pinned fonts");
    return;
  }
  std::size_t segments = 0;
  for (auto _ : state) {
    auto outline = text_outline(*style, text);
    // Keeps the count from the last iteration; every iteration lays out the same text.
    segments = outline->segments.size();
    benchmark::DoNotOptimize(outline->width);
  }
  state.counters["segments"] = static_cast<double>(segments);
}

void BM_ServiceOutlinesWritten(benchmark::State& state) {
  const std::string text = paragraph();
  auto style = open_text_style(catalog(), "DejaVu Sans", kSize, false, false, "fr");
  if (!style) {
    state.SkipWithError("DejaVu Sans missing from the pinned fonts");
    return;
  }
  for (auto _ : state) {
    auto outline = text_outline(*style, text);
    std::string content;
    // The same outline work, plus writing the segments into a content string, which measures what
    // writing adds.
    write_outline_path(outline->segments, content, 72, 700, 1);
    benchmark::DoNotOptimize(content.data());
  }
}

struct Point {
  double x;
  double y;
};

void BM_DirectLimit(benchmark::State& state) {
  const std::string text = paragraph();
  const std::string file = (fixture_folder() / "DejaVuSans.ttf").string();
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  FT_New_Face(library, file.c_str(), 0, &face);
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* hb_face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(hb_face);
  // Outlines are loaded unscaled and positions are multiplied by the same factor, so both are
  // treated as font units. With 1,000 units per em, an advance of 600 units moves the pen 600 × 11
  // / 1000 = 6.6.
  const double scale = kSize / face->units_per_EM;

  struct Sink {
    std::vector<Point>* points;
    double x;
    double s;
  };
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* u) {
    auto* k = static_cast<Sink*>(u);
    k->points->push_back({k->x + to->x * k->s, to->y * k->s});
    return 0;
  };
  // A line, like a move, records only its end point.
  funcs.line_to = funcs.move_to;
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* k = static_cast<Sink*>(u);
    k->points->push_back({k->x + c->x * k->s, c->y * k->s});
    k->points->push_back({k->x + to->x * k->s, to->y * k->s});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto* k = static_cast<Sink*>(u);
    k->points->push_back({k->x + c1->x * k->s, c1->y * k->s});
    k->points->push_back({k->x + c2->x * k->s, c2->y * k->s});
    k->points->push_back({k->x + to->x * k->s, to->y * k->s});
    return 0;
  };

  // Buffer creation, shaping and decomposition all happen inside the loop, while the font setup
  // above is not timed.
  for (auto _ : state) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<Point> points;
    double pen = 0;
    for (unsigned i = 0; i < count; ++i) {
      // After shaping, codepoint holds a glyph index. A glyph that fails to load still advances
      // the pen, and the vertical offset is ignored.
      if (FT_Load_Glyph(face, infos[i].codepoint, FT_LOAD_NO_SCALE) == 0) {
        Sink sink{&points, pen + positions[i].x_offset * scale, scale};
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
      }
      pen += positions[i].x_advance * scale;
    }
    benchmark::DoNotOptimize(points.data());
    hb_buffer_destroy(buffer);
  }
  hb_font_destroy(font);
  hb_face_destroy(hb_face);
  hb_blob_destroy(blob);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

BENCHMARK(BM_ServiceOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceOutlinesWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLimit)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only per-iteration runs that actually iterated are kept, so aggregate rows such as means
      // are skipped. The time is per iteration, in the benchmark's unit, milliseconds here.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto service = reporter.times.find("BM_ServiceOutlines");
  const auto limit = reporter.times.find("BM_DirectLimit");
  // The ratio is printed only when both benchmarks ran and the limit is above zero. For example,
  // 12 ms against 4 ms prints 3.00.
  if (service != reporter.times.end() && limit != reporter.times.end() && limit->second > 0) {
    std::printf("services / direct limit: %.2f\n", service->second / limit->second);
  }
  benchmark::Shutdown();
  return 0;
}
