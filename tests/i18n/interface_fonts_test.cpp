// Every character the interface can show, in every language, has a glyph in a font installed on
// this machine: otherwise the bar and the notices show boxes. Deliberately the machine's fonts, not
// the pinned test set: this is what tools/setup.sh installs.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "i18n/language.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tarvix::i18n {
namespace {

// Characters that steer text rather than show: controls, direction marks and isolates, joiners.
bool shows_a_glyph(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0x00AD || c == 0x061C || c == 0xFEFF) return false;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069)) return false;
  return true;
}

void collect_characters(const Json& value, std::set<char32_t>& characters) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    for (std::size_t at = 0; at < text.size();) {
      const DecodedCharacter decoded = decode_utf8_at(text, at);
      if (decoded.valid && shows_a_glyph(decoded.code)) characters.insert(decoded.code);
      at += decoded.length;
    }
  } else if (value.is_structured()) {
    for (const Json& member : value) collect_characters(member, characters);
  }
}

class InstalledFonts {
 public:
  InstalledFonts() : config_(FcInitLoadConfigAndFonts()), covered_(FcCharSetCreate()) {
    FcPattern* any = FcPatternCreate();
    FcObjectSet* wanted = FcObjectSetBuild(FC_CHARSET, nullptr);
    FcFontSet* fonts = FcFontList(config_, any, wanted);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch) {
        FcCharSetMerge(covered_, charset, nullptr);
      }
      ++count_;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(any);
  }
  ~InstalledFonts() {
    FcCharSetDestroy(covered_);
    FcConfigDestroy(config_);
  }

  bool covers(char32_t c) const { return FcCharSetHasChar(covered_, static_cast<FcChar32>(c)); }
  int count() const { return count_; }

 private:
  FcConfig* config_;
  FcCharSet* covered_;
  int count_ = 0;
};

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

TEST(InterfaceFonts, CoverEveryCharacterOfEveryCatalogue) {
  const InstalledFonts fonts;
  ASSERT_GT(fonts.count(), 0) << "fontconfig lists no font at all";
  std::size_t checked = 0;
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(std::string(language.code));
    const auto catalogue = parse_json(embedded_catalogue(language.code));
    ASSERT_TRUE(catalogue.has_value());
    std::set<char32_t> characters;
    collect_characters(*catalogue, characters);
    // The language's own name is shown in every other language's menu.
    collect_characters(Json(std::string(language.nom)), characters);
    std::string missing;
    for (char32_t c : characters) {
      if (fonts.covers(c)) continue;
      std::string glyph;
      append_utf8(glyph, c);
      missing += " " + hex(c) + " " + glyph;
    }
    EXPECT_EQ(missing, "") << "no installed font has these characters: run tools/setup.sh";
    checked += characters.size();
  }
  EXPECT_GT(checked, 1000u);
}

// The check itself must be able to fail: characters no interface font on Debian carries.
TEST(InterfaceFonts, TheCheckSeesAMissingGlyph) {
  const InstalledFonts fonts;
  for (char32_t c : {char32_t(0x10FFFD), char32_t(0xE0001)}) {
    SCOPED_TRACE(hex(c));
    EXPECT_FALSE(fonts.covers(c));
  }
}

}  // namespace
}  // namespace tarvix::i18n
