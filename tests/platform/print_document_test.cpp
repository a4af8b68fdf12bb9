// Opening a file for printing: a real PDF gives its pages; whatever is not a regular, readable PDF
// with pages is refused at once, a FIFO included (it must never hold the print operation).
#include <gtest/gtest.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/gtk_printing.h"
#include "platform/temp_folder.h"

namespace tarvix::linux_platform {
namespace {

// The fixture path is built from the compile-time source folder, so the test finds it whatever the
// working directory is; the qpdf case reads this same file three times.
const std::string kOnePage = std::string(TARVIX_SOURCE_DIR) + "/tests/fixtures/files/one_page.pdf";

// Writes `bytes` unchanged in binary mode, and an empty string leaves an empty file. The stream is
// a temporary, so the file is closed before the function returns.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LoadPrintDocument, ReadsPagesAndRefusesWhatIsNoPrintableFile) {
  testing::TempFolder folder;
  // Each case makes its own input inside the shared temp folder. pages is the count expected, or 0
  // for a refusal; code 0 checks only that a message is given.
  struct Case {
    const char* name;
    std::function<std::string(const std::filesystem::path&)> make;  // returns the path to open
    int pages;                                                       // 0: refused
    std::uint32_t code;                                              // expected code when refused, 0: any
  };
  const Case cases[] = {
      {"a one-page PDF", [](const auto&) { return kOnePage; }, 1, 0},
      {"three pages joined by qpdf",
       [](const auto& dir) {
         const auto out = (dir / "three.pdf").string();
         // Needs qpdf on PATH. A failing command is reported, but the path is still returned, so
         // the load below fails as well.
         const std::string command = "qpdf --empty --pages " + kOnePage + " " + kOnePage + " " + kOnePage + " -- " + out;
         EXPECT_EQ(std::system(command.c_str()), 0);
         return out;
       },
       3, 0},
      {"a FIFO named like a PDF",
       [](const auto& dir) {
         const auto fifo = (dir / "fifo.pdf").string();
         // A FIFO with no writer: a plain open for reading would block until a writer appears, so
         // load_print_document must refuse it with EINVAL instead.
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       0, static_cast<std::uint32_t>(EINVAL)},
      {"a folder", [](const auto& dir) { return dir.string(); }, 0, static_cast<std::uint32_t>(EINVAL)},
      {"a missing file", [](const auto& dir) { return (dir / "missing.pdf").string(); }, 0,
       static_cast<std::uint32_t>(ENOENT)},
      {"an empty file",
       [](const auto& dir) {
         write_file(dir / "empty.pdf", "");
         return (dir / "empty.pdf").string();
       },
       0, 0},
      {"a damaged PDF",
       [](const auto& dir) {
         // A header and a catalog whose /Pages object is not in the file, so it cannot give any
         // pages; only the message is checked.
         write_file(dir / "damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << >>\n%%EOF\n");
         return (dir / "damaged.pdf").string();
       },
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_print_document(c.make(std::filesystem::path(folder.path())));
    if (c.pages == 0) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_FALSE(loaded.error().message.empty());
      if (c.code != 0) EXPECT_EQ(loaded.error().code, c.code);
      continue;
    }
    // On success the test takes the returned poppler document, counts its pages and drops its
    // reference.
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(poppler_document_get_n_pages(loaded.value()), c.pages);
    g_object_unref(loaded.value());
  }
}

}  // namespace
}  // namespace tarvix::linux_platform
