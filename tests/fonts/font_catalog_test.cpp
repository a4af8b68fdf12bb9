/*
 * Tests FontCatalog over the pinned fixture fonts: which families it finds in a folder, and which
 * it lists as embeddable based on each face's format and OS/2 embedding bits. It also checks which
 * name a family shows for a language, and how find_face and fallback_faces choose a face by
 * family, alias, weight, style and character. pinned_catalog and fixture_font come from the test
 * support, and every test reads the same catalog.
 */
#include "fonts/font_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fonts/pinned_fonts.h"

namespace tarvix::fonts {
namespace {

using test::fixture_font;
using test::pinned_catalog;

// Matches on family, the English name, so the result does not depend on the language the entry is
// named in.
bool lists_family(const std::vector<FontEntry>& entries, std::string_view family) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const FontEntry& e) { return e.family == family; });
}

TEST(FontCatalog, FolderCatalogHoldsExactlyThePinnedFamilies) {
  // family_names lists all eleven families, including the restricted and bitmap-only ones that
  // embeddable_families leaves out below. Sorting first keeps the comparison independent of the
  // catalog's own order.
  std::vector<std::string> names = pinned_catalog().family_names();
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {
      "DejaVu Sans",         "Fixture Bitmap Only", "Fixture Cff",     "Fixture Editable",
      "Fixture Localized",   "Fixture No Os2",      "Fixture Restricted", "Fixture Twice",
      "Liberation Mono",     "Liberation Sans",     "Liberation Serif"};
  EXPECT_EQ(names, expected);
}

TEST(FontCatalog, MissingFolderIsAnError) {
  // A folder that does not exist is reported as FolderUnreadable, not as an empty catalog.
  auto catalog = FontCatalog::from_folder(fixture_font("no-such-folder"));
  ASSERT_FALSE(catalog.ok());
  EXPECT_EQ(catalog.error(), CatalogError::FolderUnreadable);
}

TEST(FontCatalog, EmbeddingRightsDecideWhichFamiliesAreListed) {
  // Only presence by family is checked here; display names are tested further down.
  const std::vector<FontEntry> entries = pinned_catalog().embeddable_families("en");
  struct Case {
    const char* name;
    const char* family;
    bool listed;
  };
  const Case cases[] = {
      {"restricted licence (0x0002) is left out", "Fixture Restricted", false},
      {"bitmap embedding only (0x0200) is left out", "Fixture Bitmap Only", false},
      {"editable embedding (0x0008) is listed", "Fixture Editable", true},
      {"no OS/2 table is listed", "Fixture No Os2", true},
      {"CFF outlines are listed", "Fixture Cff", true},
      {"TrueType outlines are listed", "Liberation Serif", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lists_family(entries, c.family), c.listed);
  }
  // Each family once, though Liberation Sans has two faces.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const FontEntry& e) { return e.family == "Liberation Sans"; }),
            1);
}

TEST(FontCatalog, FaceInfoReadsFormatAndEmbeddingBits) {
  struct Case {
    const char* name;
    const char* file;
    FaceType type;
    // fs_type is empty when a face has no OS/2 table, and embedding_permitted allows that case. A
    // zero value, as for the CFF and installable faces, is allowed too.
    std::optional<std::uint16_t> fs_type;
    bool permitted;
  };
  const Case cases[] = {
      {"restricted", "FixtureRestricted.ttf", FaceType::TrueType, 0x0002, false},
      {"bitmap only", "FixtureBitmapOnly.ttf", FaceType::TrueType, 0x0200, false},
      {"editable", "FixtureEditable.ttf", FaceType::TrueType, 0x0008, true},
      {"no OS/2 table", "FixtureNoOs2.ttf", FaceType::TrueType, std::nullopt, true},
      {"CFF", "FixtureCff.otf", FaceType::Cff, 0x0000, true},
      {"installable", "DejaVuSans.ttf", FaceType::TrueType, 0x0000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = read_face_info({fixture_font(c.file), 0});
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->type, c.type);
    EXPECT_EQ(info->fs_type, c.fs_type);
    EXPECT_EQ(embedding_permitted(info->fs_type), c.permitted);
  }
}

TEST(FontCatalog, FaceInfoRefusesWhatIsNotAFont) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    FaceError expected;
  };
  // A folder and a missing file both fail as NotRegularFile, while a regular file with no font
  // data fails as Unreadable.
  const Case cases[] = {
      {"a folder", fixture_font(""), FaceError::NotRegularFile},
      {"a missing file", fixture_font("missing.ttf"), FaceError::NotRegularFile},
      {"a text file", fixture_font("LICENSE-dejavu.txt"), FaceError::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = read_face_info({c.path, 0});
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), c.expected);
  }
}

TEST(FontCatalog, LocalizedFamilyNameFollowsTheLanguageElseEnglish) {
  // Taken with no language for the size check at the end: naming entries in French changes their
  // names, not how many there are.
  const std::vector<FontEntry> english = pinned_catalog().embeddable_families("");
  struct Case {
    const char* name;
    const char* language;
    const char* expected;
  };
  // Locale names with a region or codeset, and tags with a hyphen, match on the language part, so
  // fr_FR.UTF-8, fr-FR and fr_CA all give the French name. A language without a translation, the
  // empty string and C all give the English name.
  const Case cases[] = {
      {"French locale name", "fr_FR.UTF-8", "Fixture Localisée"},
      {"French tag", "fr-FR", "Fixture Localisée"},
      {"Canadian French", "fr_CA", "Fixture Localisée"},
      {"German", "de", "Fixture Lokalisiert"},
      {"Spanish is not listed", "es_ES", "Fixture Localized"},
      {"no preference", "", "Fixture Localized"},
      {"C locale", "C", "Fixture Localized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FontEntry> entries = pinned_catalog().embeddable_families(c.language);
    const auto it = std::find_if(entries.begin(), entries.end(), [](const FontEntry& e) {
      return e.family == "Fixture Localized";
    });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->name, c.expected);
    // A family without translations keeps its English name in every language.
    EXPECT_TRUE(std::find(entries.begin(), entries.end(),
                          FontEntry{"Liberation Serif", "Liberation Serif"}) != entries.end());
  }
  EXPECT_EQ(english.size(), pinned_catalog().embeddable_families("fr").size());
}

TEST(FontCatalog, LocalizedNameFallsBackToEnglishThenTheFirstName) {
  const std::vector<LocalizedName> with_english = {{"Erste", "de"}, {"First", "en"}};
  const std::vector<LocalizedName> without_english = {{"Erste", "de"}, {"Première", "fr"}};
  struct Case {
    const char* name;
    const std::vector<LocalizedName>* names;
    const char* language;
    const char* expected;
  };
  // The lookup order these cases trace: first the requested language with its region dropped
  // (de-AT finds de, fr_BE finds fr), then English, then the first name in the list, whatever its
  // language.
  const Case cases[] = {
      {"language present", &with_english, "de-AT", "Erste"},
      {"language absent, English present", &with_english, "ja", "First"},
      {"neither, first name", &without_english, "ja", "Erste"},
      {"region of a listed language", &without_english, "fr_BE", "Première"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(localized_family_name(*c.names, c.language), c.expected);
  }
  // An empty list gives no name at all, not an empty string.
  EXPECT_EQ(localized_family_name({}, "en"), std::nullopt);
}

TEST(FontCatalog, WindowsFamilyNamesResolveToMetricCompatibleFonts) {
  struct Case {
    const char* name;
    const char* family;
    const char* expected_family;
    const char* expected_file;
  };
  // Windows family names are matched regardless of case and lead to the Liberation family whose
  // metrics they share; Segoe UI also goes to Liberation Sans.
  const Case cases[] = {
      {"Arial", "Arial", "Liberation Sans", "LiberationSans-Regular.ttf"},
      {"case does not matter", "arial", "Liberation Sans", "LiberationSans-Regular.ttf"},
      {"Times New Roman", "Times New Roman", "Liberation Serif", "LiberationSerif-Regular.ttf"},
      {"Courier New", "Courier New", "Liberation Mono", "LiberationMono-Regular.ttf"},
      {"Segoe UI", "Segoe UI", "Liberation Sans", "LiberationSans-Regular.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto face = pinned_catalog().find_face(c.family, 400, false);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->family, c.expected_family);
    EXPECT_EQ(face->location.file.filename(), c.expected_file);
  }
}

TEST(FontCatalog, FindFaceByWeightAndStyle) {
  struct Case {
    const char* name;
    const char* family;
    int weight;
    bool italic;
    const char* expected_file;
    bool face_is_italic;
  };
  // With faces at 400 and 700 only, 600 gets bold and 300 gets regular. An italic request with no
  // italic face gets the upright face, which reports italic as false. Fixture Twice has a bitmap
  // regular face and an outline bold one; asking for 400 still returns the bold file, so the
  // bitmap face is passed over.
  const Case cases[] = {
      {"regular", "Liberation Sans", 400, false, "LiberationSans-Regular.ttf", false},
      {"bold", "Liberation Sans", 700, false, "LiberationSans-Bold.ttf", false},
      {"semi-bold leans to bold", "Liberation Sans", 600, false, "LiberationSans-Bold.ttf", false},
      {"light stays regular", "Liberation Sans", 300, false, "LiberationSans-Regular.ttf", false},
      {"bold through an alias", "Arial", 700, false, "LiberationSans-Bold.ttf", false},
      {"italic without an italic face", "Liberation Serif", 400, true,
       "LiberationSerif-Regular.ttf", false},
      {"case-insensitive name", "dejavu sans", 400, false, "DejaVuSans.ttf", false},
      {"the outline face of a family also installed as a bitmap", "Fixture Twice", 400, false,
       "FixtureTwice-Bold.otf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto face = pinned_catalog().find_face(c.family, c.weight, c.italic);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->location.file.filename(), c.expected_file);
    EXPECT_EQ(face->italic, c.face_is_italic);
  }
}

TEST(FontCatalog, UnknownFamiliesAreNotInstalled) {
  // A name must match a family or alias in full: the prefix Liberation and the empty name find
  // nothing.
  for (const char* family : {"Calibri", "", "Liberation", "Helvetica Neue"}) {
    SCOPED_TRACE(family);
    EXPECT_FALSE(pinned_catalog().find_face(family, 400, false).has_value());
  }
}

TEST(FontCatalog, FallbackFindsAFaceForCharactersTheFamilyLacks) {
  // The requested family answers for the characters it has, and another pinned face answers for
  // the ones it lacks. face_for returns no value when no face has the character.
  const FallbackFaces fallback = pinned_catalog().fallback_faces("Liberation Serif", 400, false);
  const auto alef = fallback.face_for(U'\u0627');  // Arabic: only DejaVu Sans has it here
  ASSERT_TRUE(alef.has_value());
  EXPECT_EQ(alef->family, "DejaVu Sans");
  const auto latin = fallback.face_for(U'a');
  ASSERT_TRUE(latin.has_value());
  EXPECT_EQ(latin->family, "Liberation Serif");
  EXPECT_FALSE(fallback.face_for(U'\u4E00').has_value());  // no pinned font has Han characters
}

}  // namespace
}  // namespace tarvix::fonts
