// The memory file's text form: what the reader accepts, what the writer produces.
#include "reading/entry.h"

#include "files/file_path.h"
#include "base/json.h"
#include "reading/memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <variant>

namespace tarvix::reading {
namespace {

// Reads a fixture from the source tree as raw bytes; TARVIX_SOURCE_DIR is supplied by the build.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TARVIX_SOURCE_DIR) + "/tests/fixtures/reading/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Field order is path, page, bookmark, zoom; bookmark and zoom are absent unless given.
Entry entry(std::string path, std::uint32_t page, std::optional<std::uint32_t> bookmark = std::nullopt,
            std::optional<double> zoom = std::nullopt) {
  return Entry{std::move(path), page, bookmark, zoom};
}

// The list both the written-form and positional-form fixtures must parse to. The writer must also
// reproduce the written-form fixture from it, so that fixture is both input and output.
const std::vector<Entry> kFixtureEntries = {
    entry("/home/lea/Documents/rapport annuel.pdf", 12, 3, 1.25),
    entry("/home/lea/Téléchargements/facture.pdf", 1, std::nullopt, 1.0),
    entry("/tmp/notice.pdf", 40),
};

using Expected = std::variant<std::vector<Entry>, ParseError>;

// `expected` holds either the entries a parse must yield or the ParseError kind it must fail with.
struct ParseCase {
  const char* name;
  std::string text;
  Expected expected;
};

// Depth 2 gives "[[]]"; each level adds one bracket on each side.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Two top-level forms are accepted: an object with a "documents" array, and a one-element array
// holding the list. An entry is an object or an array of path, page, bookmark and zoom.
TEST(ParseReadingMemory, AcceptsTheStoredFormsAndRejectsEverythingElse) {
  // Syntax, out-of-range numbers, invalid UTF-8 and deep nesting give NotJson. A wrong top level,
  // including a repeated "documents", gives WrongShape. A bad entry, including a repeated "page"
  // or "path", gives BadEntry. Repeated unknown keys are tolerated, a zoom of zero or below means
  // no zoom, and a later entry for the same normalised path is dropped.
  const std::vector<ParseCase> cases = {
      {"written form", fixture("written_form.json"), kFixtureEntries},
      {"positional form with mixed entries", fixture("positional_form.json"), kFixtureEntries},
      {"empty list", R"({"documents": []})", std::vector<Entry>{}},
      {"empty positional list", "[[]]", std::vector<Entry>{}},
      {"other top-level keys ignored", R"({"v": 2, "documents": [["/a.pdf", 3]], "x": {"y": [1]}})",
       std::vector<Entry>{entry("/a.pdf", 3)}},
      {"whitespace around every token", " \n{ \"documents\" :\t[ [ \"/a.pdf\" , 3 , null , 2 ] ] }\r\n",
       std::vector<Entry>{entry("/a.pdf", 3, std::nullopt, 2.0)}},
      {"missing optional fields are null", R"({"documents": [{"path": "/a.pdf", "page": 0}]})",
       std::vector<Entry>{entry("/a.pdf", 0)}},
      {"largest page", R"({"documents": [["/a.pdf", 4294967295, 4294967295]]})",
       std::vector<Entry>{entry("/a.pdf", 4294967295u, 4294967295u)}},
      {"integer zoom", R"({"documents": [["/a.pdf", 1, null, 2]]})",
       std::vector<Entry>{entry("/a.pdf", 1, std::nullopt, 2.0)}},
      {"zero or negative zoom is the default", R"({"documents": [["/a.pdf", 5, null, 0], ["/b.pdf", 6, null, -1.5]]})",
       std::vector<Entry>{entry("/a.pdf", 5), entry("/b.pdf", 6)}},
      {"repeated unknown key in an entry", R"({"documents": [{"path": "/a.pdf", "page": 2, "n": 1, "n": 2}]})",
       std::vector<Entry>{entry("/a.pdf", 2)}},
      {"later duplicate path dropped", R"({"documents": [["/a.pdf", 9], ["/b.pdf", 2], ["/a.pdf", 3, 1]]})",
       std::vector<Entry>{entry("/a.pdf", 9), entry("/b.pdf", 2)}},
      {"duplicate after normalising", R"({"documents": [["/d/a.pdf", 9], ["/d/./x/../a.pdf", 3]]})",
       std::vector<Entry>{entry("/d/a.pdf", 9)}},
      {"paths differing in case are two documents", R"({"documents": [["/d/A.pdf", 9], ["/d/a.pdf", 3]]})",
       std::vector<Entry>{entry("/d/A.pdf", 9), entry("/d/a.pdf", 3)}},
      {"a key that looks like an entry pointer", R"({"documents/0": {"page": 1, "page": 2}, "documents": [["/a.pdf", 2]]})",
       std::vector<Entry>{entry("/a.pdf", 2)}},
      {"bare array of entries", fixture("bare_entry_array.json"), ParseError::WrongShape},
      {"entry without page", fixture("entry_without_page.json"), ParseError::BadEntry},
      {"truncated file", fixture("truncated.json"), ParseError::NotJson},
      {"empty text", "", ParseError::NotJson},
      {"trailing garbage", R"({"documents": []} x)", ParseError::NotJson},
      {"number out of range", R"({"documents": [["/a.pdf", 5, null, 1e400]]})", ParseError::NotJson},
      {"invalid UTF-8 in a path", "{\"documents\": [[\"/\xff.pdf\", 2]]}", ParseError::NotJson},
      {"deep nesting", nested_arrays(100000), ParseError::NotJson},
      {"missing documents", R"({"docs": []})", ParseError::WrongShape},
      {"repeated documents", R"({"documents": [], "documents": [["/a.pdf", 2]]})", ParseError::WrongShape},
      {"documents not an array", R"({"documents": {}})", ParseError::WrongShape},
      {"positional form with two elements", "[[], []]", ParseError::WrongShape},
      {"top-level number", "42", ParseError::WrongShape},
      {"repeated page", R"({"documents": [{"path": "/a.pdf", "page": 2, "page": 3}]})", ParseError::BadEntry},
      {"repeated path", R"([[{"path": "/a.pdf", "path": "/b.pdf", "page": 2}]])", ParseError::BadEntry},
      {"page as a float", R"({"documents": [["/a.pdf", 2.0]]})", ParseError::BadEntry},
      {"negative page", R"({"documents": [["/a.pdf", -1]]})", ParseError::BadEntry},
      {"page over 32 bits", R"({"documents": [["/a.pdf", 4294967296]]})", ParseError::BadEntry},
      {"page as text", R"({"documents": [["/a.pdf", "2"]]})", ParseError::BadEntry},
      {"bookmark as text", R"({"documents": [{"path": "/a.pdf", "page": 2, "bookmark": "3"}]})", ParseError::BadEntry},
      {"zoom as text", R"({"documents": [["/a.pdf", 2, null, "1.5"]]})", ParseError::BadEntry},
      {"path as a number", R"({"documents": [[7, 2]]})", ParseError::BadEntry},
      {"entry with one value", R"({"documents": [["/a.pdf"]]})", ParseError::BadEntry},
      {"entry with five values", R"({"documents": [["/a.pdf", 2, 1, 1.5, 0]]})", ParseError::BadEntry},
      {"entry that is a string", R"({"documents": ["/a.pdf"]})", ParseError::BadEntry},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_reading_memory(c.text);
    // For an accepted case the parser's detail is printed if it fails anyway; a rejected case must
    // also carry a non-empty detail.
    if (const auto* entries = std::get_if<std::vector<Entry>>(&c.expected)) {
      ASSERT_TRUE(parsed.ok()) << parsed.error().detail;
      EXPECT_EQ(parsed.value(), *entries);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().error, std::get<ParseError>(c.expected)) << parsed.error().detail;
      EXPECT_FALSE(parsed.error().detail.empty());
    }
  }
}

// 600 distinct paths, from /d/0.pdf to /d/599.pdf. The parse still succeeds, keeping the first
// kMaxEntries in order, which ends at /d/499.pdf.
TEST(ParseReadingMemory, KeepsOnlyTheFirstFiveHundredEntries) {
  std::string text = R"({"documents": [)";
  // The conditional puts a comma before every entry but the first.
  for (int i = 0; i < 600; ++i) text += (i ? "," : "") + std::string(R"(["/d/)") + std::to_string(i) + R"(.pdf", 2])";
  text += "]}";
  auto parsed = parse_reading_memory(text);
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), kMaxEntries);
  EXPECT_EQ(parsed->front().path, "/d/0.pdf");
  EXPECT_EQ(parsed->back().path, "/d/499.pdf");
}

TEST(ReadingMemoryText, WritesTheCanonicalForm) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string expected;
  };
  // The writer always uses the object form with all four keys, two-space indentation and null for
  // an absent value. An infinite zoom is written as null, and quotes and newlines in paths are
  // escaped.
  const Case cases[] = {
      {"three entries", kFixtureEntries, fixture("written_form.json")},
      {"empty list", {}, "{\n  \"documents\": []\n}"},
      {"zoom that is not finite is null", {entry("/a.pdf", 2, std::nullopt, std::numeric_limits<double>::infinity())},
       "{\n  \"documents\": [\n    {\n      \"path\": \"/a.pdf\",\n      \"page\": 2,\n      \"bookmark\": null,\n"
       "      \"zoom\": null\n    }\n  ]\n}"},
      {"quotes and controls escaped", {entry("/a \"b\"\n.pdf", 2)},
       "{\n  \"documents\": [\n    {\n      \"path\": \"/a \\\"b\\\"\\n.pdf\",\n      \"page\": 2,\n"
       "      \"bookmark\": null,\n      \"zoom\": null\n    }\n  ]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reading_memory_text(c.entries), c.expected);
  }
}

TEST(ReadingMemoryText, RoundTripsZoomsExactly) {
  // Zooms such as 0.1 + 0.2 and 1/3 must read back bit for bit, so the writer emits enough digits.
  // 1e-7 and 3e20 cover very small and very large magnitudes.
  const std::vector<Entry> entries = {entry("/a.pdf", 2, std::nullopt, 0.1 + 0.2), entry("/b.pdf", 2, 7, 1.0 / 3),
                                      entry("/c.pdf", 2, std::nullopt, 1e-7), entry("/d.pdf", 2, std::nullopt, 3e20)};
  auto parsed = parse_reading_memory(reading_memory_text(entries));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), entries);
}

TEST(ReadingMemoryText, LeavesOutPathsThatAreNotUtf8AndKeepsTheOthers) {
  const std::vector<Entry> entries = {entry("/ok-1.pdf", 2), entry("/latin1-\xe9.pdf", 3), entry("/ok-2.pdf", 4),
                                      entry("/surrogate-\xed\xa0\x80.pdf", 5), entry("/overlong-\xc0\xaf.pdf", 6)};
  std::vector<std::string> skipped;
  // Paths that are not valid UTF-8 are left out of the text and reported in `skipped` in their
  // input order; the remaining entries still parse.
  auto parsed = parse_reading_memory(reading_memory_text(entries, &skipped));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), (std::vector<Entry>{entry("/ok-1.pdf", 2), entry("/ok-2.pdf", 4)}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"/latin1-\xe9.pdf", "/surrogate-\xed\xa0\x80.pdf", "/overlong-\xc0\xaf.pdf"}));
}

// The memory finds a document's entry by the one path rule the tabs and the editor use too.
TEST(SameDocumentPath, TheMemoryKeepsOneEntryPerDocumentPath) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool expected;
  };
  // A relative path is resolved against the current directory, so the matching absolute form is
  // built from it.
  const std::string cwd = std::filesystem::current_path().string();
  const Case cases[] = {
      {"identical", "/d/a.pdf", "/d/a.pdf", true},
      {"letter case differs", "/d/A.pdf", "/d/a.pdf", false},
      {"accented capital", "/d/É.pdf", "/d/é.pdf", false},
      {"dot component", "/d/./a.pdf", "/d/a.pdf", true},
      {"parent component", "/d/x/../a.pdf", "/d/a.pdf", true},
      {"doubled slash", "/d//a.pdf", "/d/a.pdf", true},
      {"trailing slash", "/home/a.pdf/", "/home/a.pdf", true},
      {"leading doubled slash", "//home/a.pdf", "/home/a.pdf", true},
      {"relative against absolute", "a.pdf", cwd + "/a.pdf", true},
      {"different folders", "/d/a.pdf", "/e/a.pdf", false},
      {"backslash is a name character", "/d\\a.pdf", "/d/a.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pair is checked three ways: `same_path`, `store_entry` and the parser must all agree.
    EXPECT_EQ(files::same_path(c.a, c.b), c.expected);
    std::vector<Entry> entries;
    // The braces are page, bookmark and zoom.
    store_entry(entries, c.a, {3, {}, {}});
    store_entry(entries, c.b, {5, {}, {}});
    ASSERT_EQ(entries.size(), c.expected ? 1u : 2u);
    // Page 5 is in front both when b replaced a and when it was added beside it, so `store_entry`
    // puts the newest entry first.
    EXPECT_EQ(entries.front().page, 5u);
    // A memory file that names one document twice keeps the first entry only.
    const std::string text = nlohmann::json{{"documents", {{{"path", c.a}, {"page", 7}, {"bookmark", nullptr}, {"zoom", nullptr}},
                                                          {{"path", c.b}, {"page", 9}, {"bookmark", nullptr}, {"zoom", nullptr}}}}}
                                 .dump();
    auto parsed = parse_reading_memory(text);
    ASSERT_TRUE(parsed.ok());
    // When the two paths are the same document, only one entry survives the parse.
    EXPECT_EQ(parsed->size(), c.expected ? 1u : 2u);
  }
}

TEST(OptionalText, PrintsLikeTheJournalExpects) {
  // Values print as Some(value), and an empty optional prints as None.
  EXPECT_EQ(optional_text(std::optional<std::uint32_t>(12)), "Some(12)");
  EXPECT_EQ(optional_text(std::optional<std::uint32_t>()), "None");
  struct Case {
    double zoom;
    const char* expected;
  };
  // Whole doubles keep ".0", and 0.1 + 0.2 prints all the digits needed to tell it from 0.3.
  const Case cases[] = {{1.25, "Some(1.25)"}, {1.0, "Some(1.0)"}, {2.0, "Some(2.0)"}, {0.1 + 0.2, "Some(0.30000000000000004)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(optional_text(std::optional<double>(c.zoom)), c.expected);
  }
  EXPECT_EQ(optional_text(std::optional<double>()), "None");
}

}  // namespace
}  // namespace tarvix::reading
