/*
 * Checks format_message, which replaces {name} placeholders with the values given under each name,
 * and isolated_name, which sets a name apart with Unicode directional isolates when the interface
 * is right-to-left.
 */
#include "i18n/message_format.h"

#include <gtest/gtest.h>

namespace tarvix::i18n {
namespace {

// A placeholder is "{", one or more ASCII name characters, then "}"; anything else stays as text,
// such as blanks, "-", "é" or empty braces, and so does a name with no value. Values are inserted
// once and never rescanned: "{fichier} / {nom}" gives "{lien} / X". In "{{n}}" only the inner pair
// is a placeholder, giving "{3}".
TEST(FormatMessage, ReplacesNamedPlaceholdersAsPlainText) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"one value", "{n} page", "3 page"},
      {"every occurrence", "{n} of {n}", "3 of 3"},
      {"missing value stays with its braces", "Font {police}", "Font {police}"},
      {"value holding a placeholder is not expanded again", "{fichier} / {nom}", "{lien} / X"},
      {"adjacent placeholders", "{annee}-{mois}-{jour}", "2024-05-01"},
      {"unclosed brace", "{fichier", "{fichier"},
      {"empty braces", "{}", "{}"},
      {"blank inside", "{ n }", "{ n }"},
      {"not a name character", "{a-b}", "{a-b}"},
      {"non-ASCII name", "{é}", "{é}"},
      {"doubled braces", "{{n}}", "{3}"},
      {"brace before a placeholder", "{x {n}", "{x 3"},
      {"placeholder at the end", "p.{n}", "p.3"},
      {"text around kept byte for byte", "« {fichier} » ✓", "« {lien} » ✓"},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_message(c.text, {{"n", "3"}, {"fichier", "{lien}"}, {"nom", "X"}, {"annee", "2024"},
                                      {"mois", "05"}, {"jour", "01"}}),
              c.expected);
  }
}

// U+2068 FIRST STRONG ISOLATE, U+2069 POP DIRECTIONAL ISOLATE, U+2066 LEFT-TO-RIGHT ISOLATE,
// U+2067 RIGHT-TO-LEFT ISOLATE, U+202E RIGHT-TO-LEFT OVERRIDE.
#define FSI "\u2068"
#define PDI "\u2069"
#define LRI "\u2066"
#define RLI "\u2067"
#define RLO "\u202E"

// In right-to-left mode the name goes between FSI and PDI. A PDI the name never opened is dropped,
// and each isolate it leaves open gets its own PDI before the final one, so "a" RLI "b" ends with
// two PDIs. An override inside is ended by the closing PDI alone. Left-to-right leaves the name
// untouched.
TEST(IsolatedName, SetsANameApartFromARightToLeftSentence) {
  const struct {
    const char* name;
    std::string_view value;
    bool right_to_left;
    std::string_view expected;
  } cases[] = {
      {"a folder in a right-to-left interface", "/home/user/docs", true, FSI "/home/user/docs" PDI},
      {"a folder ending in a slash", "/home/user/docs/", true, FSI "/home/user/docs/" PDI},
      {"an Arabic file name", "تقرير (2).pdf", true, FSI "تقرير (2).pdf" PDI},
      {"an empty name", "", true, FSI PDI},
      {"a left-to-right interface leaves the name alone", "/home/user/docs/", false, "/home/user/docs/"},
      {"left-to-right, the name's own marks untouched", "a" PDI "b", false, "a" PDI "b"},
      {"a pop the name never opened is dropped", "a" PDI "b", true, FSI "ab" PDI},
      {"an isolate the name leaves open is closed", "a" RLI "b", true, FSI "a" RLI "b" PDI PDI},
      {"isolates the name balances stay", LRI "x" PDI "y", true, FSI LRI "x" PDI "y" PDI},
      {"two open, one closed", FSI LRI "x" PDI, true, FSI FSI LRI "x" PDI PDI PDI},
      {"an override ends with the isolate", RLO "fdp.exe", true, FSI RLO "fdp.exe" PDI},
      {"a pop at the very end", "x" PDI, true, FSI "x" PDI},
      {"bytes that only start a mark", "x\xE2\x81", true, FSI "x\xE2\x81" PDI},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isolated_name(c.value, c.right_to_left), c.expected);
  }
}

TEST(FormatMessage, EmptyValueRemovesThePlaceholder) {
  EXPECT_EQ(format_message("[{lien}]", {{"lien", ""}}), "[]");
}

}  // namespace
}  // namespace tarvix::i18n
