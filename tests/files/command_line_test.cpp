/*
 * Checks the command-line helpers that pick PDF paths out of the arguments, strip one pair of
 * quotes, read waited process ids and choose which document to show. Each case is a plain string
 * vector, so no real process arguments or files are used, and each table row is named through
 * SCOPED_TRACE so a failure points at its row.
 */
#include "files/command_line.h"

#include <gtest/gtest.h>

namespace tarvix::files {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(PdfArguments, KeepsPdfPathsInOrderMadeAbsolute) {
  // From start 1, the ".txt" file and the option are dropped and the quotes come off the absolute
  // path. "../y.pdf" under "/work" normalises to "/y.pdf", the emptied quoted pair is dropped, and
  // a lone opening quote stays in the name.
  const std::vector<std::string> arguments{"tarvix", "a.pdf", "b.PDF", "notes.txt", "--tarvix-onglet=1",
                                           "\"/docs/x.pdf\"", "../y.pdf", "sub/./c.Pdf", "\"\"", "\"odd.pdf"};
  EXPECT_EQ(pdf_arguments(arguments, 1, "/work"),
            (Paths{"/work/a.pdf", "/work/b.PDF", "/docs/x.pdf", "/y.pdf", "/work/sub/c.Pdf", "/work/\"odd.pdf"}));
}

TEST(PdfArguments, SkipsTheLeadingArguments) {
  const std::vector<std::string> arguments{"/usr/bin/a.pdf", "b.pdf"};
  EXPECT_EQ(pdf_arguments(arguments, 1, "/w"), (Paths{"/w/b.pdf"}));
  // Start 2 equals the size, so nothing is left to scan and the result is empty.
  EXPECT_EQ(pdf_arguments(arguments, 2, "/w"), Paths{});
}

TEST(UnquoteArgument, OnePairOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // One leading quote and one trailing quote are removed together. A single quote, or a quote at
  // one end only, leaves the text as it is.
  const Case cases[] = {{"\"a b.pdf\"", "a b.pdf"}, {"\"\"x\"\"", "\"x\""}, {"\"", "\""}, {"\"\"", ""},
                        {"a\"", "a\""},                {"plain", "plain"},   {"\"\xff\"", "\"\xff\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unquote_argument(c.in), c.out);
  }
}

TEST(WaitedProcessIds, FirstOptionOnlyAndWellFormedPiecesOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::uint32_t> ids;
  };
  const Case cases[] = {
      {"mixed pieces", {"t", "--tarvix-attendre=4242,,abc,+17"}, {4242, 17}},
      {"limits", {"t", "--tarvix-attendre=4294967295,4294967296,-1,+,0"}, {4294967295u, 0}},
      {"blanks refused", {"t", "--tarvix-attendre= 5,6 "}, {}},
      {"first option wins", {"t", "--tarvix-attendre=x", "--tarvix-attendre=9"}, {}},
      {"case-sensitive", {"t", "--TARVIX-attendre=9"}, {}},
      {"none", {"t"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waited_process_ids(c.arguments), c.ids);
  }
}

TEST(ChosenDocumentIndex, ValidIndexElseTheLast) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t count;
    std::size_t index;
  };
  const Case cases[] = {
      {"index 1 of 3", {"t", "--tarvix-onglet=1"}, 3, 1},
      {"plus zero", {"t", "--tarvix-onglet=+0"}, 2, 0},
      {"too large", {"t", "--tarvix-onglet=7"}, 2, 1},
      {"empty", {"t", "--tarvix-onglet="}, 2, 1},
      {"minus zero", {"t", "--tarvix-onglet=-0"}, 2, 1},
      {"beyond 64 bits", {"t", "--tarvix-onglet=18446744073709551616"}, 2, 1},
      {"first option counts even malformed", {"t", "--tarvix-onglet=x", "--tarvix-onglet=0"}, 2, 1},
      {"no option", {"t"}, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chosen_document_index(c.arguments, c.count), c.index);
  }
}

}  // namespace
}  // namespace tarvix::files
