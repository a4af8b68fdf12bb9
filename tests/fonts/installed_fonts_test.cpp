/*
 * Tests the helpers behind the installed-fonts and saved-fonts commands: choosing the preferred
 * language, full Unicode lower-casing, and the order and de-duplication of font entries. It also
 * covers the family list built from a catalog, a cache that keeps the first list stored, and
 * reading TarvixPolice fonts from the FreeText annotations of a PDF. The last tests register the
 * commands on an app fixture and check their JSON replies, including that the catalog is opened
 * once and that failures reply with an empty array.
 */
#include "fonts/installed_fonts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "fonts/pinned_fonts.h"
#include "pdf/pdf_fixtures.h"
#include "support/app_fixture.h"

namespace tarvix::fonts {

// These sit in the fonts namespace so GoogleTest finds them by argument-dependent lookup and
// prints entries readably when a comparison fails.
void PrintTo(const FontEntry& e, std::ostream* out) { *out << "{" << e.name << ", " << e.family << "}"; }
void PrintTo(const SavedFont& f, std::ostream* out) { *out << "{" << f.id << ", " << f.font << "}"; }

namespace {

using pdf::ObjectRef;
using pdf::Value;
using tarvix::testing::Bytes;

// The literal is split after the escape so the e is not read as one more hex digit of it; other
// escaped literals below are split the same way.
const std::string kLocalisee = "Fixture Localis\xC3\xA9" "e";

// The fixture PDF is stored as a template, which fill_pdf_template fills in before the text is
// turned back into bytes.
Bytes saved_fonts_fixture() {
  const Bytes raw = tarvix::testing::read_file(test::fixture_font("saved_fonts.pdf.in"));
  return tarvix::testing::to_bytes(tarvix::testing::fill_pdf_template(tarvix::testing::as_text(raw)));
}

TEST(PreferredLanguage, FirstOfTheDesktopListUnlessTheCLocale) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string expected;
  };
  // The first name is returned as it is, codeset included. A C or POSIX locale, with or without a
  // codeset, or an empty list means no preference and gives an empty string.
  const Case cases[] = {
      {"full list", {"fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C"}, "fr_FR.UTF-8"},
      {"language variable", {"de", "en", "C"}, "de"},
      {"C only", {"C"}, ""},
      {"C with a codeset", {"C.UTF-8", "C"}, ""},
      {"POSIX", {"POSIX"}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_preferred_language(c.names), c.expected);
  }
}

TEST(UnicodeLower, FullLowerCasing) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Lower-casing can change the byte length: the dotted-capital case turns 2 bytes into 3, and the
  // invalid byte is replaced by a three-byte sequence rather than dropped or kept.
  const Case cases[] = {
      {"ascii", "Liberation SANS", "liberation sans"},
      {"accented capital", "\xC3\x89" "CLAIR", "\xC3\xA9" "clair"},
      {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"dotted capital I becomes two characters", "\xC4\xB0", "i\xCC\x87"},
      {"cyrillic", "\xD0\x9F\xD0\xA2", "\xD0\xBF\xD1\x82"},
      {"invalid byte", "A\xFF", "a\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode_lower(c.text), c.expected);
  }
}

TEST(FontEntryOrder, SortsByLowerCasedNameThenEnglishNameAndDropsNeighbourRepeats) {
  struct Case {
    const char* name;
    std::vector<FontEntry> input;
    std::vector<FontEntry> expected;
  };
  // Entries sort by lower-cased name, then by family. Two entries are repeats only when both the
  // lower-cased name and the family match, so one X family under the names A and C stays twice.
  // Names compare as UTF-8 bytes, so z (0x7A) comes before names whose first byte is 0xC3. The two
  // names that share their first two bytes are ordered by the next letter, b before c.
  const Case cases[] = {
      {"case does not separate names",
       {{"b", "B"}, {"Arial Narrow", "Arial Narrow"}, {"arial", "Arial"}},
       {{"arial", "Arial"}, {"Arial Narrow", "Arial Narrow"}, {"b", "B"}}},
      {"names equal but for case go by English name",
       {{"Sans", "Zeta"}, {"sans", "Alpha"}},
       {{"sans", "Alpha"}, {"Sans", "Zeta"}}},
      {"same name and family appear once",
       {{"Police", "Font"}, {"Other", "Other"}, {"Police", "Font"}},
       {{"Other", "Other"}, {"Police", "Font"}}},
      {"neighbours with one family keep the first in sorted order",
       {{"ab", "X"}, {"Ab", "X"}},
       {{"ab", "X"}}},
      {"one family under names apart stays twice",
       {{"C", "X"}, {"B", "Y"}, {"A", "X"}},
       {{"A", "X"}, {"B", "Y"}, {"C", "X"}}},
      {"bytes, not a collation",
       {{"\xC3\x89" "clair", "Eclair"}, {"z\xC3\xA8" "bre", "Zebre"}, {"\xC3\xA9" "b\xC3\xA8ne", "Ebene"}},
       {{"z\xC3\xA8" "bre", "Zebre"}, {"\xC3\xA9" "b\xC3\xA8ne", "Ebene"}, {"\xC3\x89" "clair", "Eclair"}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ordered = order_font_entries(c.input);
    EXPECT_EQ(ordered, c.expected);
    // The check uses font_entry_less as well, so the comparator callers use agrees with the order
    // order_font_entries produces.
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end(), font_entry_less));
  }
}

TEST(InstalledFontList, PinnedFontsFilteredNamedAndOrdered) {
  struct Case {
    const char* family;
    bool listed;
    const char* name_in_french;
  };
  // The two families with restricted or bitmap-only bits are left out. Fixture Twice is still
  // listed because its bold face is OpenType.
  const Case cases[] = {
      {"Fixture Restricted", false, ""},   // fsType 0x0002
      {"Fixture Bitmap Only", false, ""},  // fsType 0x0200
      {"Fixture Editable", true, "Fixture Editable"},  // fsType 0x0008
      {"Fixture No Os2", true, "Fixture No Os2"},
      {"Fixture Cff", true, "Fixture Cff"},
      {"Fixture Twice", true, "Fixture Twice"},  // a bitmap regular face and an OpenType bold one
      {"Fixture Localized", true, "Fixture Localis\xC3\xA9" "e"},
      {"DejaVu Sans", true, "DejaVu Sans"},
      {"Liberation Sans", true, "Liberation Sans"},
  };
  const auto entries = list_font_families(test::pinned_catalog(), "fr_FR.UTF-8");
  ASSERT_FALSE(entries.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const FontEntry& e) { return e.family == c.family; });
    ASSERT_EQ(found != entries.end(), c.listed);
    if (c.listed) EXPECT_EQ(found->name, c.name_in_french);
  }
  // Beyond the chosen cases, the whole list must follow font_entry_less order, with no empty
  // family and no family listed twice.
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), font_entry_less));
  std::set<std::string> families;
  for (const FontEntry& e : entries) {
    EXPECT_FALSE(e.family.empty());
    EXPECT_TRUE(families.insert(e.family).second) << e.family << " listed twice";
  }
}

TEST(InstalledFontList, DisplayNameFollowsTheLanguage) {
  struct Case {
    const char* language;
    const char* name;
  };
  // ja_JP has no translation in the fixture, so it falls back to the English name, as the empty
  // language does.
  const Case cases[] = {
      {"", "Fixture Localized"},
      {"de_DE.UTF-8", "Fixture Lokalisiert"},
      {"fr", "Fixture Localis\xC3\xA9" "e"},
      {"ja_JP.UTF-8", "Fixture Localized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto entries = list_font_families(test::pinned_catalog(), c.language);
    const auto found = std::find_if(entries.begin(), entries.end(), [](const FontEntry& e) {
      return e.family == "Fixture Localized";
    });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->name, c.name);
  }
}

TEST(InstalledFontCache, TheFirstStoredListStays) {
  // store keeps only the first list it receives and always returns the kept list, so callers get
  // what get will later return.
  InstalledFontCache cache;
  EXPECT_FALSE(cache.get().has_value());
  const std::vector<FontEntry> first = {{"A", "A"}};
  EXPECT_EQ(cache.store(first), first);
  EXPECT_EQ(cache.store({{"B", "B"}}), first);
  EXPECT_EQ(cache.get(), first);

  // An empty first list is kept too, and a later non-empty store does not replace it.
  InstalledFontCache empty;
  EXPECT_EQ(empty.store({}), std::vector<FontEntry>{});
  EXPECT_EQ(empty.store(first), std::vector<FontEntry>{});
}

TEST(SavedFonts, ObjectRules) {
  // Builds a FreeText annotation dictionary that carries the given TarvixPolice value.
  auto free_text = [](Value police) {
    return Value::dictionary({{"Type", Value::name("Annot")},
                              {"Subtype", Value::name("FreeText")},
                              {"TarvixPolice", std::move(police)}});
  };
  struct Case {
    const char* name;
    Value object;
    ObjectRef ref;
    std::optional<SavedFont> expected;
  };
  // The id is the object number, then R, then the generation only when it is not zero: {7, 0}
  // gives 7R and {7, 2} gives 7R2. Text with a UTF-16 or UTF-8 mark is decoded from that form,
  // other text is read one byte per character, and the result is UTF-8. Bad bytes, an unpaired
  // surrogate and a trailing odd byte each become one three-byte sequence. Empty text still counts
  // as a font.
  const Case cases[] = {
      {"generation 0", free_text(Value::string("Arial")), {7, 0}, SavedFont{"7R", "Arial"}},
      {"generation 2", free_text(Value::string("Arial")), {7, 2}, SavedFont{"7R2", "Arial"}},
      {"utf-16", free_text(Value::string(std::string("\xFE\xFF\x00\xC9\xD8\x3D\xDE\x00", 8))), {1, 0},
       SavedFont{"1R", "\xC3\x89\xF0\x9F\x98\x80"}},
      {"utf-16 unpaired surrogate and odd byte",
       free_text(Value::string(std::string("\xFE\xFF\xD8\x3D\x00\x41\x00", 7))), {1, 0},
       SavedFont{"1R", "\xEF\xBF\xBD" "A\xEF\xBF\xBD"}},
      {"utf-8", free_text(Value::string("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9")), {1, 0},
       SavedFont{"1R", "\xC3\xA9t\xC3\xA9"}},
      {"invalid utf-8", free_text(Value::string("\xEF\xBB\xBF" "a\xFF")), {1, 0},
       SavedFont{"1R", "a\xEF\xBF\xBD"}},
      {"one byte per character", free_text(Value::string("caf\xE9")), {1, 0},
       SavedFont{"1R", "caf\xC3\xA9"}},
      {"empty text", free_text(Value::string("")), {3, 0}, SavedFont{"3R", ""}},
      {"name instead of string", free_text(Value::name("Arial")), {1, 0}, std::nullopt},
      {"not a free text",
       Value::dictionary({{"Subtype", Value::name("Square")}, {"TarvixPolice", Value::string("Arial")}}),
       {1, 0}, std::nullopt},
      {"subtype as string",
       Value::dictionary({{"Subtype", Value::string("FreeText")}, {"TarvixPolice", Value::string("Arial")}}),
       {1, 0}, std::nullopt},
      {"stream",
       Value::stream({{"Subtype", Value::name("FreeText")}, {"TarvixPolice", Value::string("Arial")}}),
       {1, 0}, std::nullopt},
      {"array", Value::array({Value::string("Arial")}), {1, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saved_font_of_object(c.object, c.ref), c.expected);
  }
}

TEST(SavedFonts, FreeTextsOfTheFixtureSortedById) {
  // Ids sort as strings, not as numbers, so 12R2 and 14R come before 7R and 8R. The bytes and file
  // entry points must give the same list.
  const std::vector<SavedFont> expected = {
      {"12R2", kLocalisee},
      {"14R", kLocalisee},
      {"7R", "Liberation Sans"},
      {"8R", kLocalisee},
  };
  const Bytes bytes = saved_fonts_fixture();
  EXPECT_EQ(collect_saved_fonts(bytes), expected);

  tarvix::testing::TempDir dir;
  tarvix::testing::write_file(dir / "saved.pdf", bytes);
  EXPECT_EQ(collect_saved_fonts_in_file(dir / "saved.pdf"), expected);

}

TEST(SavedFonts, WhatGivesAnEmptyList) {
  const std::string one_free_text =
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>\nendobj\n"
      "4 0 obj\n<< /Type /Annot /Subtype /FreeText /Rect [0 0 50 50] /TarvixPolice (Arial) >>\nendobj\n"
      "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n";
  const Bytes plain = tarvix::testing::to_bytes(tarvix::testing::fill_pdf_template(one_free_text));
  // This first shows the template itself is read, so each empty result below comes from its own
  // case.
  ASSERT_EQ(collect_saved_fonts(plain), (std::vector<SavedFont>{{"4R", "Arial"}}));

  // qpdf_variant rewrites the file with object streams, and the assert below makes sure the key
  // now appears only in compressed data.
  auto packed = tarvix::testing::qpdf_variant(plain, "--object-streams=generate");
  ASSERT_TRUE(packed.has_value());
  ASSERT_EQ(tarvix::testing::as_text(*packed).find("/TarvixPolice"), std::string_view::npos)
      << "the key should only be inside a compressed object stream";

  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Fonts are read only from objects visible in the file's structure. A key inside an object
  // stream, a key in bytes without objects, a file with no key, and empty input all give an empty
  // list.
  const Case cases[] = {
      {"key only inside an object stream", *packed},
      {"no key at all", tarvix::testing::pdf_fixture("simple")},
      {"key but no PDF structure", tarvix::testing::to_bytes("%PDF-1.7\n/TarvixPolice (Arial)\n")},
      {"key but not a PDF", tarvix::testing::to_bytes("/TarvixPolice (Arial)")},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(collect_saved_fonts(c.bytes).empty());
  }
}

TEST(SavedFonts, FilesThatAreNoDocument) {
  tarvix::testing::TempDir dir;
  const auto fifo = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.pdf");
  // A path that does not exist, a named pipe and a folder named like a PDF all give an empty list.
  for (const auto& path : {dir / "missing.pdf", fifo, dir / "folder.pdf"}) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_TRUE(collect_saved_fonts_in_file(path).empty());
  }
}

// Registers the font commands on its own registry_ and calls them by name, with each test
// supplying the catalog opener and setting the current document.
class FontCommands : public tarvix::testing::AppFixture {
 protected:
  // Calls the command with an empty JSON object as arguments. A missing responder or a reply that
  // is not JSON fails the test, and a missing responder returns an empty Json.
  Json reply_of(const std::string& command) {
    auto responder = call(command, "{}", registry_);
    EXPECT_NE(responder, nullptr);
    if (!responder) return {};
    EXPECT_EQ(responder->kind(), fake::RecordingResponder::Kind::Json) << responder->text();
    return Json::parse(responder->text());
  }

  FontCommandSources sources(std::function<Result<FontCatalog, CatalogError>()> open_catalog) {
    FontCommandSources s;
    s.open_catalog = std::move(open_catalog);
    // French comes first, so installed_fonts names families that have translations in French.
    s.preferred_languages = [] { return std::vector<std::string>{"fr_FR.UTF-8", "fr", "C"}; };
    // An empty document_ means no document is open, and the path lookup fails.
    s.current_document_path = [this]() -> Result<std::filesystem::path, std::string> {
      if (document_.empty()) return fail(std::string("no document"));
      return document_;
    };
    // The cache belongs to the fixture, so each test starts with nothing stored and calls within
    // one test share it.
    s.cache = &cache_;
    return s;
  }

  CommandRegistry registry_;
  InstalledFontCache cache_;
  std::filesystem::path document_;
  // Counts how many times the catalog opener runs, to show that the cache avoids opening it again.
  std::atomic<int> catalog_opened_{0};
};

TEST_F(FontCommands, InstalledFontsAreListedOnceAndKept) {
  register_font_commands(registry_, sources([this]() -> Result<FontCatalog, CatalogError> {
    ++catalog_opened_;
    return test::pinned_catalog();
  }));
  // Built with "fr" while the sources prefer fr_FR.UTF-8; both give the same French names, so the
  // reply must match exactly.
  const Json expected = font_entries_json(list_font_families(test::pinned_catalog(), "fr"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(reply_of("installed_fonts"), expected);
  EXPECT_EQ(reply_of("installed_fonts"), expected);
  // Two replies but one catalog open: the second reply comes from the cache.
  EXPECT_EQ(catalog_opened_, 1);
  const Json& localized = *std::find_if(expected.begin(), expected.end(), [](const Json& e) {
    return e["family"] == "Fixture Localized";
  });
  EXPECT_EQ(localized["name"], kLocalisee);
}

TEST_F(FontCommands, AFailedListIsAnEmptyArrayAndStaysCached) {
  register_font_commands(registry_, sources([this]() -> Result<FontCatalog, CatalogError> {
    ++catalog_opened_;
    return fail(CatalogError::ConfigUnavailable);
  }));
  // ConfigUnavailable becomes an empty array, and that empty list is cached, so the second call
  // does not open the catalog again.
  EXPECT_EQ(reply_of("installed_fonts"), Json::array());
  EXPECT_EQ(reply_of("installed_fonts"), Json::array());
  EXPECT_EQ(catalog_opened_, 1);
}

TEST_F(FontCommands, AJobThatThrowsIsAnEmptyArray) {
  register_font_commands(registry_, sources([]() -> Result<FontCatalog, CatalogError> {
    throw std::runtime_error("font job ended abnormally");
  }));
  // An exception thrown while opening the catalog is not passed on; the reply is still an empty
  // JSON array.
  EXPECT_EQ(reply_of("installed_fonts"), Json::array());
}

TEST_F(FontCommands, SavedFontsOfTheCurrentDocument) {
  // No catalog opener is given, since editor_saved_fonts only reads the current document.
  register_font_commands(registry_, sources(nullptr));
  tarvix::testing::TempDir dir;
  tarvix::testing::write_file(dir / "saved.pdf", saved_fonts_fixture());

  struct Case {
    const char* name;
    std::filesystem::path document;
    Json expected;
  };
  // The reply keeps the id order of collect_saved_fonts, with id and font keys. No current
  // document and a file that does not exist both give an empty array.
  const Case cases[] = {
      {"saved document", dir / "saved.pdf",
       Json::array({Json{{"id", "12R2"}, {"font", kLocalisee}}, Json{{"id", "14R"}, {"font", kLocalisee}},
                    Json{{"id", "7R"}, {"font", "Liberation Sans"}}, Json{{"id", "8R"}, {"font", kLocalisee}}})},
      {"no current document", {}, Json::array()},
      {"file gone", dir / "gone.pdf", Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so document_ is set before each call.
    document_ = c.document;
    EXPECT_EQ(reply_of("editor_saved_fonts"), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::fonts
