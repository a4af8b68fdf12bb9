#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/outline_writer.h"
#include "fonts/pinned_fonts.h"
#include "fonts/text_style.h"

namespace tarvix::fonts {
namespace {

// A one-page PDF whose content is `content`, with a correct cross-reference table.
std::string one_page_pdf(const std::string& content, int width, int height) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
          std::to_string(height) + "] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Gray {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  bool dark(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)] < 128; }
};

Gray read_pgm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Gray image;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  return image;
}

// The written path operators are read by an independent PDF renderer and land where the outline
// says: ink inside the line's box, none outside it.
TEST(OutlineRender, PopplerDrawsTheWrittenOutlineInItsBox) {
  auto style = open_text_style(test::pinned_catalog(), "DejaVu Sans", 40, false, false, "");
  ASSERT_TRUE(style.ok());
  auto outline = text_outline(*style, "minimum");
  ASSERT_TRUE(outline.ok());
  const double left = 20, baseline = 30;
  std::string content = "0 g\n";
  write_outline_path(outline->segments, content, left, baseline, 1);

  const auto dir = std::filesystem::path(TARVIX_BINARY_DIR) / "fonts-render-test";
  std::filesystem::create_directories(dir);
  const int page_width = 240, page_height = 100;
  {
    std::ofstream(dir / "line.pdf", std::ios::binary) << one_page_pdf(content, page_width, page_height);
  }
  const std::string pdf = (dir / "line.pdf").string();
  ASSERT_EQ(std::system(("qpdf --check '" + pdf + "' > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("pdftoppm -r 72 -gray -singlefile '" + pdf + "' '" + (dir / "line").string() + "'").c_str()), 0);
  const Gray image = read_pgm(dir / "line.pgm");
  ASSERT_EQ(image.width, page_width);
  ASSERT_EQ(image.height, page_height);

  // "minimum" has no descenders: ink between the baseline and the x-height, from the left edge
  // to the width. Image rows count from the top.
  const int ink_left = static_cast<int>(left) - 1;
  const int ink_right = static_cast<int>(left + outline->width) + 1;
  const int ink_top = page_height - static_cast<int>(baseline + style->ascent()) - 1;
  const int ink_bottom = page_height - static_cast<int>(baseline) + 1;
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!image.dark(x, y)) continue;
      const bool in_box = x >= ink_left && x <= ink_right && y >= ink_top && y <= ink_bottom;
      (in_box ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);
  // A row just above the baseline crosses every stem separately: ink and gaps alternate.
  const int row = page_height - static_cast<int>(baseline) - 10;
  int transitions = 0;
  for (int x = 1; x < image.width; ++x) transitions += image.dark(x, row) != image.dark(x - 1, row);
  EXPECT_EQ(transitions, 2 * 15);  // m, i, n, i, m, u, m: fifteen stems
}

}  // namespace
}  // namespace tarvix::fonts
