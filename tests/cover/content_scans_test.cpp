/*
 * Checks that ContentScans, fed pages' old content with add and drained with take, hands back for
 * each page the same scan that scan_old_content gives when run directly, in the order the pages
 * were added, under four settings of helper count and in-flight limit. It then checks that
 * draw_redaction_shapes, given a four-page file, refuses with UnsafeContent and names the first
 * page at fault, whether that page's scan derails or its content is no stream.
 */
#include "cover/content_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cover/redaction.h"
#include "pdf/packed_pdf.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::cover {

using content::OldContent;
using content::ContentScan;
using content::scan_old_content;
namespace {

// Pages' content of every kind the scan tells apart: clean, unbalanced either way, derailed.
std::vector<OldContent> sample_pages() {
  std::vector<OldContent> pages;
  const std::string kinds[] = {
      "q 0 0 10 10 re f Q",
      "q q 1 0 0 1 5 5 cm",
      "Q Q q 0 g",
      "0 0 /x 10 re f",
      testing::repeated("1 0 0 1 2 3 cm 0 0 4 4 re f ", 2000),
      "(unclosed",
  };
  // Six kinds over seven rounds give 42 pages; each round appends that many trailing spaces, so no
  // two texts are alike, and the page with a join below makes 43.
  for (int round = 0; round < 7; ++round) {
    for (const std::string& text : kinds) pages.push_back(OldContent{text + std::string(round, ' '), {}});
  }
  // Two streams whose join splits a word.
  pages.push_back(OldContent{"0 0 10 10 re fq", {15}});
  return pages;
}

TEST(ContentScans, GiveEachPageItsOwnScanInTheOrderGiven) {
  const std::vector<OldContent> pages = sample_pages();
  struct Setting {
    const char* name;
    std::size_t helpers;
    std::size_t max_in_flight;
  } settings[] = {
      {"on the caller's thread", 0, kMaxContentInFlight},
      {"one helper", 1, kMaxContentInFlight},
      {"three helpers", 3, kMaxContentInFlight},
      {"three helpers, room for one page at a time", 3, 1},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    ContentScans scans(setting.helpers, setting.max_in_flight);
    std::vector<ContentScan> taken;
    // Taken as they would be by a job that reads ahead: some now, the rest at the end.
    for (std::size_t i = 0; i < pages.size(); ++i) {
      scans.add(pages[i]);
      // One scan is taken after every fifth add (i = 4, 9, 14, ...), so takes interleave with adds
      // while later pages are still queued; the loop below drains the rest, and the comparison
      // requires each take to return the oldest page not yet taken.
      if (i % 5 == 4) taken.push_back(scans.take());
    }
    while (taken.size() < pages.size()) taken.push_back(scans.take());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      // The expected scan is computed on this thread, one page at a time, as the reference the
      // helpers must match.
      const ContentScan expected = scan_old_content(pages[i].text, pages[i].joins);
      EXPECT_EQ(taken[i].derailment, expected.derailment);
      EXPECT_EQ(taken[i].balance.lowest, expected.balance.lowest);
      EXPECT_EQ(taken[i].balance.final, expected.balance.final);
    }
  }
}

// Pages 1 to 4, each with one content stream, or a content item that is no stream.
testing::Bytes four_pages(const std::vector<std::string>& contents) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const std::string& content : contents) {
    // Page k, counted from 0, is object 2k + 3 and its content object 2k + 4, written right after
    // it: the first page is object 3 with content 4.
    const std::size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    const std::string item = content == "no stream" ? "<< /Not /AStream >>"
                                                    : "<< /Length " + std::to_string(content.size()) +
                                                          " >>\nstream\n" + content + "\nendstream";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
    objects.push_back(item);
  }
  // Object 2 is filled in last, once every kid's number is known.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  return testing::write_packed_pdf(testing::PackedPdf{objects, {}});
}

TEST(ContentScans, ARedactionIsRefusedForTheFirstPageAtFaultWhicheverCheckFindsIt) {
  const std::string clean = "0 0 1 rg 0 0 200 200 re f";
  const std::string derailed = "0 0 /x 10 re f";
  struct Case {
    const char* name;
    std::vector<std::string> contents;
    const char* reported;  // empty: the copy is made
  } cases[] = {
      {"every page clean", {clean, clean, clean, clean}, ""},
      {"the scans of pages 2 and 4 derail", {clean, derailed, clean, derailed}, "page 2 : "},
      {"page 2's scan derails, page 3's content is no stream", {clean, derailed, "no stream", clean}, "page 2 : "},
      {"page 2's content is no stream, page 3's scan derails", {clean, "no stream", derailed, clean}, "page 2 : "},
      {"only the last page derails", {clean, clean, clean, derailed}, "page 4 : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Bytes original = four_pages(c.contents);
    std::vector<Shape> shapes;
    for (std::uint32_t page = 0; page < 4; ++page) shapes.push_back(Shape{page, 10, 10, 50, 50, ShapeKind::Rectangle, "#000000", {}});
    auto copy = draw_redaction_shapes(original, shapes);
    // An empty expected prefix means the copy must be made; otherwise the detail must start with
    // it, which rfind from position 0 checks.
    if (std::string(c.reported).empty()) {
      EXPECT_TRUE(copy.ok()) << display_text(copy.error());
      continue;
    }
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().kind, RedactError::UnsafeContent);
    EXPECT_EQ(copy.error().detail.rfind(c.reported, 0), 0u) << copy.error().detail;
  }
}

}  // namespace
}  // namespace tarvix::cover
