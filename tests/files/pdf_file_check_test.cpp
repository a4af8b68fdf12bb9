/*
 * Checks the PDF gate applied to a file before it is opened. The gate covers the extension test on
 * the last path component, then check_pdf_file, which reports NotPdf, NotFound or Unreadable, and
 * has_pdf_header, the byte rule shared by files and in-memory documents. Cases build their files
 * lazily inside a scratch folder or use fixtures from the source tree, and the accepted fixture is
 * also confirmed with qpdf. Under the header rule, "%PDF-" must lie wholly within the first 1024
 * bytes.
 */
#include "files/pdf_file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace tarvix::files {
namespace {

using testing::ScratchFolder;

// Fixture paths are rooted at the TARVIX_SOURCE_DIR compile definition, so the tests find them
// wherever they run.
const std::filesystem::path kFixtures = std::filesystem::path(TARVIX_SOURCE_DIR) / "tests/fixtures/files";

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads in binary mode so the bytes are copied unchanged. A file that cannot be opened yields an
  // empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `offset` bytes of filler, then the header and a little more.
std::string header_at(std::size_t offset) { return std::string(offset, 'x') + "%PDF-1.7\n"; }

TEST(HasPdfExtension, DecidesOnTheLastComponentInAnyCase) {
  struct Case {
    const char* name;
    const char* path;
    bool expected;
  };
  // The extension is matched without regard to case, on the last component after a trailing
  // separator or "." is dropped. It needs at least one character before its dot, so ".pdf" alone
  // fails but ".cache.pdf" passes.
  const Case cases[] = {
      {"lower case", "/home/a/rapport.pdf", true},
      {"upper case", "/home/a/RAPPORT.PDF", true},
      {"mixed case", "relatif/Rapport.Pdf", true},
      {"two dots", "a..pdf", true},
      {"hidden name with extension", "/x/.cache.pdf", true},
      {"trailing separator ignored", "/x/dossier.pdf/", true},
      {"trailing dot component ignored", "/x/dossier.pdf/.", true},
      {"only dot is the first character", "/x/.pdf", false},
      {"name ending in a dot", "/x/rapport.pdf.", false},
      {"other extension", "/x/rapport.txt", false},
      {"longer extension", "/x/rapport.pdfx", false},
      {"shorter extension", "/x/rapport.pd", false},
      {"extension in a folder only", "/x.pdf/rapport", false},
      {"dot dot", "/x/..", false},
      {"dot", ".", false},
      {"root", "/", false},
      {"empty", "", false},
      {"no extension", "/x/pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_pdf_extension(c.path), c.expected);
  }
}

TEST(CheckPdfFile, AcceptsOnlyRegularPdfFilesWithTheHeaderInTheFirstKibibyte) {
  ScratchFolder folder("pdf-check");
  const auto& dir = folder.path();
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> make;
    std::optional<FileErrorKind> expected;  // nullopt: accepted
  };
  // With 1019 filler bytes, "%PDF-" occupies bytes 1019 to 1023, the last bytes in the window.
  // With 1020, its final dash moves to byte 1024, outside the window.
  const Case cases[] = {
      {"real one-page document", [&] { return kFixtures / "one_page.pdf"; }, std::nullopt},
      {"upper-case extension", [&] { return folder.write("GRAND.PDF", read_all(kFixtures / "one_page.pdf")); },
       std::nullopt},
      {"100 bytes of text before the header", [&] { return folder.write("prefixe.pdf", header_at(100)); },
       std::nullopt},
      {"header ending on byte 1024", [&] { return folder.write("limite.pdf", header_at(1019)); }, std::nullopt},
      {"header crossing byte 1024", [&] { return folder.write("dehors.pdf", header_at(1020)); },
       FileErrorKind::NotPdf},
      {"header far beyond the window", [&] { return folder.write("loin.pdf", header_at(5000)); },
       FileErrorKind::NotPdf},
      {"exactly the five header bytes", [&] { return folder.write("cinq.pdf", "%PDF-"); }, std::nullopt},
      {"only four bytes", [&] { return folder.write("quatre.pdf", "%PDF"); }, FileErrorKind::NotPdf},
      {"lower-case header", [&] { return folder.write("minuscule.pdf", "%pdf-1.7\n"); }, FileErrorKind::NotPdf},
      {"empty file", [&] { return folder.write("vide.pdf", ""); }, FileErrorKind::NotPdf},
      {"text file named .pdf", [&] { return kFixtures / "plain_text.pdf"; }, FileErrorKind::NotPdf},
      {"missing file", [&] { return dir / "absent.pdf"; }, FileErrorKind::NotFound},
      {"missing folder on the way", [&] { return dir / "nulle-part" / "absent.pdf"; }, FileErrorKind::NotFound},
      {"wrong extension, never opened", [&] { return dir / "absent.txt"; }, FileErrorKind::NotPdf},
      {"wrong extension on a real PDF", [&] { return folder.write("vrai.txt", "%PDF-1.7\n"); }, FileErrorKind::NotPdf},
      {"folder named .pdf",
       [&] {
         std::filesystem::create_directory(dir / "dossier.pdf");
         return dir / "dossier.pdf";
       },
       FileErrorKind::Unreadable},
      {"FIFO named .pdf: refused without waiting for a writer",
       [&] {
         const auto fifo = dir / "y.pdf";
         // A plain read-only open of a FIFO blocks until a writer appears. This case passes only
         // if the check does not wait for one.
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       FileErrorKind::Unreadable},
      {"character device named .pdf",
       [&] {
         const auto link = dir / "zero.pdf";
         // Read, /dev/zero gives endless zero bytes, so Unreadable here comes from the file type
         // and not from the header.
         std::filesystem::create_symlink("/dev/zero", link);
         return link;
       },
       FileErrorKind::Unreadable},
      {"symbolic link to a real PDF",
       [&] {
         const auto link = dir / "lien.pdf";
         std::filesystem::create_symlink(kFixtures / "one_page.pdf", link);
         return link;
       },
       std::nullopt},
      {"regular file whose read fails",  // reading address 0 of our own memory gives EIO
       [&] {
         const auto link = dir / "memoire.pdf";
         std::filesystem::create_symlink("/proc/self/mem", link);
         return link;
       },
       FileErrorKind::Unreadable},
      {"a file used as a folder", [&] { return kFixtures / "one_page.pdf" / "dedans.pdf"; },
       FileErrorKind::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = c.make();
    // The extension is judged before the file is touched, so a missing "absent.txt" is NotPdf, not
    // NotFound. Existence comes next, then the file type, so folders, FIFOs and devices are
    // Unreadable whatever they hold. A regular file used as a folder is also Unreadable, while a
    // regular file reached through a symbolic link is read for the header.
    const Result<Done, FileError> result = check_pdf_file(path);
    if (!c.expected) {
      EXPECT_TRUE(result.ok()) << "refused as " << static_cast<int>(result.error().kind);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, *c.expected);
    EXPECT_EQ(result.error().path, path);  // the caller's path, as given
  }
}

TEST(CheckPdfFile, AcceptedFixtureIsAPdfForAnIndependentChecker) {
  const auto fixture = kFixtures / "one_page.pdf";
  ASSERT_TRUE(check_pdf_file(fixture).ok());
  // Requires qpdf on the PATH. std::system returns 0 only when the shell command exits with status
  // 0, and the command's output is discarded.
  const std::string command = "qpdf --check '" + fixture.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(CheckPdfFile, UnreadableFileIsReportedAsSuch) {
  // Root ignores permission bits, so the open would succeed and the case could not test what it
  // intends.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  ScratchFolder folder("pdf-check-mode");
  const auto file = folder.write("ferme.pdf", "%PDF-1.7\n");
  // With no permission bits, the file exists but cannot be opened, and that must be reported as
  // Unreadable rather than NotFound.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const auto result = check_pdf_file(file);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, FileErrorKind::Unreadable);
}

// One rule for a file and for the bytes a page hands back: a page saves the document it was given,
// bytes before the header included, so what was opened as a file is taken back as bytes.
TEST(PdfHeader, BytesAndFilesFollowOneRule) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // A blank or NUL byte before the header is accepted, because the header may sit anywhere in the
  // window. The match is case-sensitive.
  const Case cases[] = {
      {"exactly the header", "%PDF-", true},
      {"a document", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", true},
      {"leading blank", " %PDF-1.7", true},
      {"header after a NUL byte", std::string("\0%PDF-", 6), true},
      {"100 bytes of text before the header", header_at(100), true},
      {"header ending on byte 1024", header_at(1019), true},
      {"header crossing byte 1024", header_at(1020), false},
      {"header far beyond the window", header_at(5000), false},
      {"four bytes", "%PDF", false},
      {"lower case", "%pdf-1.7", false},
      {"empty", "", false},
  };
  ScratchFolder folder("pdf-header-rule");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes go to has_pdf_header as a span and, written over one file name each round, to
    // check_pdf_file, so the two paths are held to one rule.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(has_pdf_header(bytes), c.accepted);
    const auto file = folder.write("regle.pdf", c.bytes);
    EXPECT_EQ(check_pdf_file(file).ok(), c.accepted) << "the same bytes as a file";
  }
}

}  // namespace
}  // namespace tarvix::files
