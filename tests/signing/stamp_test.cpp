/*
 * Exercises the pieces that draw a visible signature stamp and date a signature. It covers mapping
 * characters to single WinAnsi bytes, measuring text in Helvetica units, choosing a font size that
 * fits three lines into a frame, shortening an over-long signer name, writing the PDF content
 * stream and formatting signing times with their UTC offset. Each test walks a table of cases
 * under SCOPED_TRACE, so a failure names its row. The name-shortening test chains the others: it
 * measures the shortened name, feeds the widths back to fit_stamp_text and checks the size that
 * results.
 */
#include "signing/stamp.h"

#include <gtest/gtest.h>

#include "signing/sign_commands.h"
#include "signing/signature_revision.h"

namespace tarvix::signing {
namespace {

// Characters with no single-byte form, including C0 and C1 controls and DEL, become '?', while the
// narrow no-break space falls back to a plain space instead.
TEST(SigningStamp, WinAnsiBytes) {
  struct Case {
    const char* name;
    char32_t character;
    std::uint8_t expected;
  } cases[] = {
      {"ascii", U'A', 'A'},         {"latin-1", U'\u00E9', 0xE9},    {"no-break space", U'\u00A0', 0xA0},
      {"oe ligature", U'\u0152', 0x8C}, {"euro", U'\u20AC', 0x80},    {"en dash", U'\u2013', 0x96},
      {"right quote", U'\u2019', 0x92}, {"narrow no-break space", U'\u202F', 0x20},
      {"cyrillic", U'\u0416', '?'},  {"cjk", U'\u4E2D', '?'},        {"control", U'\n', '?'},
      {"c1 control", U'\u0085', '?'}, {"delete", U'\u007F', '?'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_win_ansi_char(c.character), c.expected);
  }
  // Input is UTF-8, so each multi-byte character collapses to one output byte.
  EXPECT_EQ(encode_win_ansi("Zoé Œ €"), "Zo\xE9 \x8C \x80");
}

// The literal '?' case shows that encodability cannot be judged by looking for '?' in the encoded
// output.
TEST(SigningStamp, EncodableLinesKeepTheTextPath) {
  struct Case {
    const char* name;
    const char* text;
    bool encodable;
  } cases[] = {
      {"plain", "Jean Dupont", true},
      {"accents and euro", "Zoé Œuvre 5 €", true},
      {"a real question mark", "Who?", true},
      {"cyrillic", "Иван Петров", false},
      {"cjk", "王小明", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_win_ansi_encodable(c.text), c.encodable);
  }
}

// Widths are in units of the font size: per-glyph widths over 1000, so "MW" regular is (833 + 944)
// / 1000 = 1.777. Accented letters take their base letter's width, unknown characters fall back to
// 0.556, and a curly quote measures as the straight apostrophe.
TEST(SigningStamp, HelveticaWidths) {
  struct Case {
    const char* name;
    const char* text;
    bool bold;
    double expected;
  } cases[] = {
      {"M and W", "MW", false, (833 + 944) / 1000.0},
      {"quote regular", "'", false, 0.191},
      {"quote bold", "'", true, 0.238},
      {"accent takes its base letter", "é", false, 0.556},
      {"bold accent", "Ü", true, 0.722},
      {"ligatures", "Œæ", false, (1000 + 944) / 1000.0},
      {"curly quote as apostrophe", "\u2019", true, 0.238},
      {"anything else", "Ж", false, 0.556},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(helvetica_text_width(c.text, c.bold), c.expected);
  }
}

// The margin is max(0.08 × min(width, height), 2): 8 for 200×100, 3.2 for height 40, 2 for the 4×4
// frame. The size is the smaller of (width − 2·margin)·0.96 / widest line and (height −
// 2·margin)/(3.2·1.2), clamped to 1..11. The middle line weighs 1.2, so 20 counts as 24.
TEST(SigningStamp, FitsTextToTheBox) {
  struct Case {
    const char* name;
    float width, height;
    std::array<float, 3> lines;
    float size;
  } cases[] = {
      {"tiny frame clamps up", 4, 4, {5, 5, 5}, 1},
      {"wide frame clamps down", 400, 60, {1, 1, 1}, 11},
      {"width bound", 200, 100, {20, 5, 5}, (200 - 16) * 0.96f / 20},
      {"height bound", 400, 40, {1, 1, 1}, (40 - 6.4f) / (3.2f * 1.2f)},
      {"bold line counts 1.2", 200, 100, {5, 20, 5}, (200 - 16) * 0.96f / 24},
      {"nan ignored", 400, 60, {NAN, 1, 1}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StampFit fit = fit_stamp_text(c.width, c.height, c.lines);
    EXPECT_FLOAT_EQ(fit.size, c.size);
    // For every case the block is 3.2 lines of 1.2 × size, e.g. size 11 gives 42.24.
    EXPECT_FLOAT_EQ(fit.block_height, 1.2f * c.size * 3.2f);
  }
}

// A name too wide for the frame at a readable size is cut before an ellipsis, never inside a
// character, so that the three lines then fit at no less than the readable size (or what the
// frame's height allows).
TEST(SigningStamp, LongNamesAreCutToStayReadable) {
  // UTF-8 bytes of the ellipsis character that marks a cut.
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string signer;
    double width, height;
    bool cut;
  } cases[] = {
      {"a short name stays whole", "Camille Testeur", 200, 60, false},
      {"ten thousand letters", std::string(10000, 'W'), 200, 60, true},
      {"two-byte letters are cut between characters", std::string(600, 'a') + std::string(300, 'e') + "\xC3\xA9", 120, 40, true},
      {"a low frame sets the size", std::string(200, 'M'), 300, 14, true},
      {"cut before a space, not after it", std::string(20, 'A') + std::string(400, ' ') + "B", 200, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = shorten_stamp_name(c.signer, c.width, c.height);
    // A name counts as cut exactly when the returned text differs from the input.
    EXPECT_EQ(shown != c.signer, c.cut);
    if (!c.cut) continue;
    ASSERT_TRUE(shown.ends_with(ellipsis)) << shown;
    const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
    EXPECT_TRUE(c.signer.starts_with(kept));
    // Spaces before the ellipsis are dropped; the case with 400 spaces checks this.
    EXPECT_FALSE(kept.ends_with(" "));
    EXPECT_FALSE(kept.empty());
    const std::array<float, 3> widths = {static_cast<float>(helvetica_text_width("Signé numériquement par", false)),
                                         static_cast<float>(helvetica_text_width(shown, true)),
                                         static_cast<float>(helvetica_text_width("le 13/12/2026 à 14:05", false))};
    const StampFit fit = fit_stamp_text(static_cast<float>(c.width), static_cast<float>(c.height), widths);
    // Repeats the margin and height-bound formulas of fit_stamp_text so the floor can be computed
    // independently; 1e-3 absorbs float rounding.
    const float margin = std::max(0.08f * static_cast<float>(std::min(c.width, c.height)), 2.0f);
    const float by_height = (static_cast<float>(c.height) - 2 * margin) / (3.2f * 1.2f);
    EXPECT_GE(fit.size + 1e-3f, std::min(kReadableStampSize, std::max(by_height, 1.0f)));
  }
}

TEST(SigningStamp, TextPathContent) {
  std::array<StampLine, 3> lines;
  const char* texts[] = {"Signed by", "A (B) \\C", "on 2026"};
  for (int i = 0; i < 3; ++i) {
    lines[i].win_ansi = encode_win_ansi(texts[i]);
    lines[i].unit_width = helvetica_text_width(texts[i], i == 1);
  }
  const std::string content = stamp_content(200, 60, lines, false);
  // rfind at position 0 is a starts-with check: save state, stroke colour, a 0.8 line, then the
  // frame inset by half the line width, giving 199.20 × 59.20.
  EXPECT_EQ(content.rfind("q\n0.184 0.388 0.839 RG 0.8 w\n0.4 0.4 199.20 59.20 re S\nBT\n", 0), 0u) << content;
  EXPECT_NE(content.find("0.1 0.1 0.12 rg /F2 "), std::string::npos);
  // Parentheses and backslashes are escaped inside the PDF string literal.
  EXPECT_NE(content.find("(A \\(B\\) \\\\C) Tj\n"), std::string::npos) << content;
  EXPECT_EQ(content.substr(content.size() - 5), "ET\nQ\n");
}

// Seconds round to the nearest quarter hour, halves away from zero: 450 s is 7.5 min, giving ±15.
// The date suffix is the sign, then hours and minutes each followed by a quote.
TEST(SigningTimeFields, OffsetsDatesAndTemplate) {
  struct Case {
    const char* name;
    std::int64_t seconds;
    std::int32_t minutes;
    const char* date_suffix;
  } cases[] = {
      {"UTC+05:45", 20700, 345, "+05'45'"},
      {"UTC-03:30", -12600, -210, "-03'30'"},
      {"UTC", 0, 0, "+00'00'"},
      {"half a quarter rounds away from zero", 450, 15, "+00'15'"},
      {"negative half quarter", -450, -15, "-00'15'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After the offset come year, month, day, hour, minute and second.
    SigningTime time{offset_minutes_from_seconds(c.seconds), 2026, 3, 5, 9, 7, 2};
    EXPECT_EQ(time.offset_minutes, c.minutes);
    EXPECT_EQ(signature_date(time), std::string("D:20260305090702") + c.date_suffix);
  }
  const SigningTime time{60, 2026, 3, 5, 9, 7, 0};
  // Placeholders are zero-padded to two digits and every occurrence is replaced.
  EXPECT_EQ(stamp_date_line("on {annee}-{mois}-{jour} at {heure}:{minute}", time), "on 2026-03-05 at 09:07");
  EXPECT_EQ(stamp_date_line("{jour}{jour} {annee}", time), "0505 2026");
}

}  // namespace
}  // namespace tarvix::signing
