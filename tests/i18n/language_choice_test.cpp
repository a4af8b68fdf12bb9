/*
 * Checks how the interface language is chosen from four sources, held in LanguageSources in the
 * order command-line arguments, environment value, stored value and preferred language tags, and
 * how glib locale names become those tags. The locale-name cases are then run through the same
 * choice, so both steps agree on one result. The rest checks find_language, the rows of
 * kLanguages, their gettext spelling and is_valid_utf8.
 */
#include "i18n/language_choice.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvix::i18n {
namespace {

// Rows are brace-initialised in member order: the arguments start with the program path and the
// options follow it; expected is the code that must win.
struct ChoiceCase {
  const char* name;
  LanguageSources sources;
  std::string_view expected;
};

// The rows pin the order: option, environment, stored value, preferred tag, then English for a
// preferred tag with no row, and French when there is no preference at all. An option or
// environment value that is present but empty or unknown ends the search before the stored value.
// With environment "xx", stored "es" and preferred "pt-BR", the result is "pt", not "es". Values
// that are not UTF-8 behave differently: such an option is passed over for the next one, and such
// an environment value counts as unset.
TEST(LanguageChoice, FollowsOptionEnvironmentStoredPreferredThenFallbacks) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes inside "es\0\0"; a plain literal would stop at the first one,
  // and the trailing-zero row would then test nothing.
  const ChoiceCase cases[] = {
      {"first option wins", {{"/usr/bin/tarvix", "--tarvix-langue=de", "--tarvix-langue=ja"}, {}, {}, {}}, "de"},
      {"option beats environment and stored", {{"/usr/bin/tarvix", "--tarvix-langue=de"}, "ja", "es", {}}, "de"},
      {"environment beats stored", {{"/usr/bin/tarvix"}, "ja", "es", {"ru-RU"}}, "ja"},
      {"unknown explicit code skips the stored value", {{"/usr/bin/tarvix"}, "xx", "es", {"pt-BR"}}, "pt"},
      {"empty option hides the environment and the stored value",
       {{"/usr/bin/tarvix", "--tarvix-langue="}, "de", "es", {}}, "fr"},
      {"empty environment skips the stored value", {{}, "", "es", {"vi-VN"}}, "vi"},
      {"codes are case-sensitive", {{"/usr/bin/tarvix", "--tarvix-langue=FR"}, {}, "es", {"de-DE"}}, "de"},
      {"the option prefix is case-sensitive", {{"/usr/bin/tarvix", "--TARVIX-LANGUE=de"}, "ja", {}, {}}, "ja"},
      {"an option that is not text is passed over",
       {{"/usr/bin/tarvix", "--tarvix-langue=\xff", "--tarvix-langue=vi"}, {}, {}, {}}, "vi"},
      {"an environment value that is not text counts as unset", {{}, "\xc3\x28", "es", {}}, "es"},
      {"stored value with trailing zeros", {{}, {}, "es\0\0"s, {}}, "es"},
      {"stored value is exact otherwise", {{}, {}, " es", {"ja-JP"}}, "ja"},
      {"unknown stored value", {{}, {}, "xx", {"hi-IN"}}, "hi"},
      {"preferred zh_CN", {{}, {}, {}, {"zh_CN"}}, "zh"},
      {"preferred zh-Hans-CN", {{}, {}, {}, {"zh-Hans-CN"}}, "zh"},
      {"preferred language without region", {{}, {}, {}, {"ar"}}, "ar"},
      {"unknown preferred language gives English", {{}, {}, {}, {"it-IT"}}, "en"},
      {"only the first preferred language counts", {{}, {}, {}, {"it-IT", "fr-FR"}}, "en"},
      {"no preference at all gives French", {{"/usr/bin/tarvix"}, {}, {}, {}}, "fr"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_language(c.sources).code, c.expected);
  }
}

struct NamesCase {
  const char* name;
  std::vector<std::string> names;
  std::vector<std::string> expected;
};

// Encodings after "." and modifiers after "@" are cut, "_" becomes "-", and C, C.UTF-8 and POSIX
// drop out. Each tag appears once, in first-seen order: "fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr",
// "C" gives "fr-FR", "fr". Entries that are empty once cut, such as "" and ".UTF-8", give nothing.
TEST(LanguageChoice, TurnsLocaleNamesIntoTags) {
  const NamesCase cases[] = {
      {"full glib list", {"fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C"}, {"fr-FR", "fr"}},
      {"C locale means no preference", {"C"}, {}},
      {"C.UTF-8 too", {"C.UTF-8", "C"}, {}},
      {"POSIX too", {"POSIX"}, {}},
      {"modifier dropped", {"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {"encoding dropped", {"zh_CN.GB2312", "zh_CN", "zh", "C"}, {"zh-CN", "zh"}},
      {"LANGUAGE list keeps its order", {"pt_BR", "pt", "en_US", "en", "C"}, {"pt-BR", "pt", "en-US", "en"}},
      {"empty entries ignored", {"", ".UTF-8", "de_DE"}, {"de-DE"}},
      {"nothing", {}, {}},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(language_tags_from_locale_names(c.names), c.expected);
  }
}

// A C locale gives no tags and so French; Italian has no row and gives English; zh_CN.UTF-8
// becomes zh-CN and picks zh.
TEST(LanguageChoice, LocaleNamesDecideThroughTheSameRules) {
  const std::vector<std::string> c_locale{"C"};
  const std::vector<std::string> italian{"it_IT.UTF-8", "it_IT", "it", "C"};
  const std::vector<std::string> chinese{"zh_CN.UTF-8", "zh_CN", "zh", "C"};
  EXPECT_EQ(choose_language({{}, {}, {}, language_tags_from_locale_names(c_locale)}).code, "fr");
  EXPECT_EQ(choose_language({{}, {}, {}, language_tags_from_locale_names(italian)}).code, "en");
  EXPECT_EQ(choose_language({{}, {}, {}, language_tags_from_locale_names(chinese)}).code, "zh");
}

TEST(LanguageTable, FindsRowsByExactCode) {
  ASSERT_NE(find_language("fr"), nullptr);
  EXPECT_EQ(find_language("fr")->nom, "Français");
  using namespace std::string_view_literals;
  // The sv literals keep "fr\0" at three bytes, so a match must compare the whole view and not
  // stop at a NUL; case, blanks, prefixes and longer codes never match either.
  for (std::string_view code : {"FR"sv, " fr"sv, "fr "sv, ""sv, "fra"sv, "f"sv, "fr\0"sv}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(find_language(code), nullptr);
  }
  // Each row is found at its own address: find_language points into kLanguages rather than at a
  // copy.
  for (const Language& row : kLanguages) EXPECT_EQ(find_language(row.code), &row);
}

// Codes must be two lowercase ASCII letters and unique, names must be valid UTF-8, and both engine
// names must be set; only ar and ur are right-to-left, and en is the first row.
TEST(LanguageTable, RowsAreWellFormed) {
  std::set<std::string_view> codes;
  std::set<std::string_view> right_to_left;
  for (const Language& row : kLanguages) {
    SCOPED_TRACE(row.code);
    ASSERT_EQ(row.code.size(), 2u);
    EXPECT_TRUE(row.code[0] >= 'a' && row.code[0] <= 'z' && row.code[1] >= 'a' && row.code[1] <= 'z');
    EXPECT_TRUE(codes.insert(row.code).second);
    EXPECT_TRUE(is_valid_utf8(row.nom));
    EXPECT_FALSE(row.web_language.empty());
    EXPECT_FALSE(row.pdfjs_locale.empty());
    if (row.rtl) right_to_left.insert(row.code);
  }
  EXPECT_EQ(right_to_left, (std::set<std::string_view>{"ar", "ur"}));
  EXPECT_EQ(kLanguages.front().code, "en");
  // The web engine and PDF.js name these three differently; mixing them up breaks one of the two.
  EXPECT_EQ(find_language("es")->pdfjs_locale, "es-ES");
  EXPECT_EQ(find_language("es")->web_language, "es");
  EXPECT_EQ(find_language("hi")->pdfjs_locale, "hi-IN");
  EXPECT_EQ(find_language("bn")->web_language, "bn-IN");
  EXPECT_EQ(find_language("bn")->pdfjs_locale, "bn");
}

TEST(LanguageTable, ToolkitLanguagesInGettextSpelling) {
  // gettext names regions with "_" and finds "zh_CN" but not "zh-CN" nor a bare "zh".
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"fr", "fr"}, {"ar", "ar"}, {"zh", "zh_CN:zh"}, {"pt", "pt_BR:pt"}, {"bn", "bn_IN:bn"}, {"en", "en_US:en"},
  };
  // toolkit_languages gives a colon-separated gettext list: zh, pt, bn and en give their region
  // form first and then the bare code, while fr and ar give only themselves.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(toolkit_languages(*find_language(c.code)), c.expected);
  }
}

// Overlong forms, encoded surrogates, values above U+10FFFF, lone continuation bytes and truncated
// sequences are refused; a NUL byte is valid text, kept in the string by the s suffix.
TEST(Utf8, AcceptsWellFormedTextOnly) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string text;
    bool expected;
  } cases[] = {
      {"ascii", "fr", true},
      {"empty", "", true},
      {"two-byte", "Espa\xc3\xb1ol", true},
      {"four-byte", "\xf0\x9f\x98\x80", true},
      {"nul byte is text", "es\0"s, true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"truncated", "\xe2\x82", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tarvix::i18n
