#include "i18n/message_format.h"

#include <gtest/gtest.h>

namespace tarvix::i18n {
namespace {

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

TEST(FormatMessage, EmptyValueRemovesThePlaceholder) {
  EXPECT_EQ(format_message("[{lien}]", {{"lien", ""}}), "[]");
}

}  // namespace
}  // namespace tarvix::i18n
