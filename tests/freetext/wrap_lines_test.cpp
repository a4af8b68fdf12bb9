#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fonts/standard_helvetica.h"
#include "freetext/field_appearances.h"
#include "pdf/pdf_fixtures.h"

namespace tarvix::freetext {
namespace {

using pdf::Value;

// At 10 points Helvetica's "a", "b", "c", "e" and "é" are 5.56 wide, "W" 9.44, "Œ" 10, a space 2.78.
TEST(WrapLines, BreaksAtSpacesThenInsideWordsWithoutSplittingCharacters) {
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing", "", 100, {""}},
      {"a line that fits", "aaa bbb", 100, {"aaa bbb"}},
      {"two words on a line, the third on the next", "aaa bbb ccc", 40, {"aaa bbb", "ccc"}},
      {"one word a line", "aaa bbb ccc", 20, {"aaa", "bbb", "ccc"}},
      {"spaces inside a line kept", "a  b", 100, {"a  b"}},
      {"line feed, carriage return and both break", "a\nb\rc\r\nd", 100, {"a", "b", "c", "d"}},
      {"a break at the end leaves an empty line", "a\n", 100, {"a", ""}},
      {"a blank line between two paragraphs", "a\n\nb", 100, {"a", "", "b"}},
      {"a word too wide cut where it overflows", "aaaaaaaaaa", 20, {"aaa", "aaa", "aaa", "a"}},
      {"the end of a cut word takes the next word", "aaaaa b", 20, {"aaa", "aa b"}},
      {"a cut word after a line of words", "ab aaaaaaa", 20, {"ab", "aaa", "aaa", "a"}},
      {"two-byte characters never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 12,
       {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"a character wider than the box stands alone", "WWW", 5, {"W", "W", "W"}},
      // Each line must stay UTF-8 that the field's text path can encode: a lone lead byte cannot.
      {"a two-byte character wider than the box stands alone", "\xC5\x92\xC5\x92", 5, {"\xC5\x92", "\xC5\x92"}},
      {"no room at all: a character a line", "ab", 0, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap_lines(c.text, c.width, 10), c.expected);
  }
}

// A value with no space, as a pasted address or a key in base64, of the length given.
std::string long_word(std::size_t length) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string word;
  word.reserve(length);
  for (std::size_t i = 0; i < length; ++i) word += kAlphabet[(i * 7 + i / 64) % kAlphabet.size()];
  return word;
}

// The work grows with the value's length: every byte is measured a small, fixed number of times,
// however long the word. Cutting a byte at a time and measuring the rest again made a 50 KB word
// cost hours; the count of bytes measured shows it without timing anything.
TEST(WrapLines, MeasuresEachByteOfALongWordAFixedNumberOfTimes) {
  for (const std::size_t length : {std::size_t{1} << 10, std::size_t{8} << 10, std::size_t{50} << 10}) {
    SCOPED_TRACE(length);
    const std::string word = long_word(length);
    std::size_t measured = 0;
    const TextUnits counted = [&measured](std::string_view piece) {
      measured += piece.size();
      return fonts::helvetica_text_units(piece, false);
    };
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = wrap_lines(word, 176, 12, counted);
    const auto took = std::chrono::steady_clock::now() - started;
    std::printf("%zu bytes: %zu lines, %zu bytes measured, %lld us\n", length, lines.size(), measured,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    EXPECT_LE(measured, 3 * length + 1);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(fonts::helvetica_text_width(line, false) * 12, 176) << line;
      joined += line;
    }
    EXPECT_EQ(joined, word);
    // Every line but the last is full: the next character would not have fitted.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string longer = lines[i] + lines[i + 1].front();
      EXPECT_GT(fonts::helvetica_text_width(longer, false) * 12, 176) << i;
    }
  }
}

// The same value in a multi-line field of a form under /NeedAppearances, as the signed revision
// draws it: every line of the wrapped word is shown, from the top of the box down.
TEST(WrapLines, AMultiLineFieldHoldingA50KilobyteWordIsDrawnWhole) {
  const std::string word = long_word(std::size_t{50} << 10);
  const testing::Bytes bytes = testing::to_bytes(testing::fill_pdf_template(
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true "
      "/DA (/Helv 0 Tf 0 g) >> >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>\nendobj\n"
      "4 0 obj\n<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Tx /T (url) /Ff 4096 /V (" + word +
      ") /DA (/Helv 12 Tf 0 g) /Rect [20 20 200 180] >>\nendobj\n"
      "@XREF@\ntrailer\n<< /Size @SIZE@ /Root 1 0 R >>\nstartxref\n@STARTXREF@\n%%EOF\n"));
  auto loaded = pdf::Document::load(bytes);
  ASSERT_TRUE(loaded);
  const auto& document = loaded.value();
  auto catalog = document.resolve(*document.trailer().find("Root")).value();
  const Value form = *catalog.find("AcroForm");
  auto drawn = field_appearances(document, form, {9, 0});
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->size(), 1u);
  const std::string& content = drawn->front().content;
  // The box is 180 wide with 2 points of padding each side: the lines wrap_lines gives for 176.
  const std::vector<std::string> lines = wrap_lines(word, 176, 12);
  ASSERT_GT(lines.size(), 1000u);
  std::size_t at = 0;
  std::size_t shown = 0;
  for (const std::string& line : lines) {
    const auto found = content.find("(" + line + ") Tj\n", at);
    if (found == std::string::npos) break;
    at = found + line.size();
    ++shown;
  }
  EXPECT_EQ(shown, lines.size());
  EXPECT_NE(content.find("1 0 0 1 2.00 146.60 Tm (" + lines.front() + ") Tj"), std::string::npos);
}

}  // namespace
}  // namespace tarvix::freetext
