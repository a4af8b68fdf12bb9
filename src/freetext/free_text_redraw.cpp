/*
 * Turns FreeText records into an incremental update of the PDF. Each record is matched to an
 * unused FreeText annotation on its page by rectangle and contents. A matched annotation with no
 * chosen font that already has an appearance keeps it and only loses a recorded font key. Every
 * other matched one is measured with an installed family and given an appearance stream from
 * appearance_content. All changes go into one appended revision sharing one invisible text font.
 * The output is then checked to begin with the input bytes and to load again. Encrypted input
 * changes nothing when PDF.js can keep every text itself, and is refused otherwise.
 */
#include "freetext/free_text_redraw.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "fonts/installed_fonts.h"
#include "fonts/invisible_text_font.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/incremental_writer.h"
#include "pdf/text_string.h"
#include "base/internal_texts.h"

namespace tarvix::freetext {

namespace {

using pdf::ObjectRef;
using pdf::Value;
using Bytes = std::vector<std::uint8_t>;

FreeTextError failure(FreeTextErrorKind kind, std::string detail = {}) {
  return FreeTextError{kind, std::move(detail)};
}

// Wraps any document error as Other, with its text as the detail.
FreeTextError other(const pdf::PdfError& error) {
  return failure(FreeTextErrorKind::Other, pdf::error_text(error));
}

// The 27 characters that WinAnsiEncoding places in 0x80..0x9F.
constexpr char32_t kWinAnsiHigh[] = {
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178,
};

// Line feeds pass because they break lines rather than being drawn. Of 0x7F..0x9F, only the 27
// listed characters pass.
bool is_win_ansi(char32_t c) {
  if (c == '\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return true;
  return std::find(std::begin(kWinAnsiHigh), std::end(kWinAnsiHigh), c) != std::end(kWinAnsiHigh);
}

// What PDF.js itself can keep in an encrypted file: the default font and WinAnsi text.
bool pdfjs_keeps_all(const std::vector<FreeText>& texts) {
  // A text with a chosen font always fails, whatever its characters.
  return std::all_of(texts.begin(), texts.end(), [](const FreeText& text) {
    if (text.font) return false;
    const std::u32string characters = decode_utf8(text.value);
    return std::all_of(characters.begin(), characters.end(), is_win_ansi);
  });
}

// A raw byte search, used only when parsing fails, to tell an encrypted file from a broken one.
bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.find(needle) != std::string_view::npos;
}

// The value behind a dictionary entry, references followed; null when absent or unreadable.
Value resolved_entry(const pdf::Document& document, const Value& dictionary, std::string_view key) {
  // A reference that fails to resolve is treated the same as an absent entry.
  const Value* entry = dictionary.find(key);
  if (!entry) return Value();
  auto resolved = document.resolve(*entry);
  return resolved ? std::move(resolved).value() : Value();
}

// The four numeric elements of an array; none when there are not exactly four or one of them is
// out of range.
std::optional<std::array<double, 4>> rect_of(const Value& value) {
  // Non-numeric items are skipped rather than rejected. A fifth number, or an unusable one, gives
  // no rectangle.
  if (!value.is(Value::Kind::Array)) return std::nullopt;
  std::array<double, 4> rect{};
  std::size_t count = 0;
  for (const Value& item : value.items()) {
    if (!item.is_number()) continue;
    if (count == 4 || !is_usable_pdf_number(item.as_number())) return std::nullopt;
    rect[count++] = item.as_number();
  }
  if (count != 4) return std::nullopt;
  return normalized_rect(rect);
}

bool rects_agree(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Written as a negated less-than so that a NaN difference fails. With a tolerance of 0.05,
    // 100.00 and 100.04 agree, while 100.00 and 100.05 do not.
    if (!(std::abs(a[i] - b[i]) < kRectTolerance)) return false;
  }
  return true;
}

struct Match {
  ObjectRef ref;
  Value annotation;
};

// used_ persists across calls to find, so two identical records claim two distinct annotations in
// /Annots order rather than the same one twice.
class Matcher {
 public:
  explicit Matcher(const pdf::Document& document) : document_(document) {}

  std::optional<Match> find(const FreeText& text) {
    // A page out of range, an unreadable page or a page without an /Annots array gives no match,
    // and the caller skips the record.
    if (text.page >= document_.page_count()) return std::nullopt;
    auto page = document_.page(text.page);
    if (!page) return std::nullopt;
    const Value annots = resolved_entry(document_, *page, "Annots");
    if (!annots.is(Value::Kind::Array)) return std::nullopt;
    const std::array<double, 4> wanted = normalized_rect(text.rect);
    for (const Value& item : annots.items()) {
      // Only annotations that are indirect objects can match, because the update replaces them by
      // reference.
      if (!item.is(Value::Kind::Reference)) continue;
      const ObjectRef ref = item.as_reference();
      if (used_.contains(ref)) continue;
      auto annotation = document_.object(ref);
      if (!annotation || !annotation->is(Value::Kind::Dictionary)) continue;
      if (!matches(*annotation, wanted, text.value)) continue;
      used_.insert(ref);
      return Match{ref, std::move(annotation).value()};
    }
    return std::nullopt;
  }

 private:
  bool matches(const Value& annotation, const std::array<double, 4>& wanted, const std::string& value) const {
    const auto rect = rect_of(resolved_entry(document_, annotation, "Rect"));
    if (!rect || !rects_agree(*rect, wanted)) return false;
    const Value contents = resolved_entry(document_, annotation, "Contents");
    // The decoded /Contents must equal the sent value exactly, byte for byte.
    if (!contents.is(Value::Kind::String) || pdf::decode_text_string(contents.text()) != value) return false;
    return resolved_entry(document_, annotation, "Subtype").is_name("FreeText");
  }

  const pdf::Document& document_;
  std::set<ObjectRef> used_;
};

// With draw false, the action only removes the saved font key from the annotation.
struct Action {
  ObjectRef ref;
  Value annotation;
  bool draw = false;
  std::optional<std::string> recorded_font;  // draw only: the family to record, or none
  std::string content;                       // draw only
  std::array<double, 4> rect{};              // draw only
};

// The family a default free text is drawn in: Arial through its metric-compatible aliases, or,
// on a machine without any of them, what the font configuration offers in its place, so that a
// text the user never chose a font for cannot stop a save.
std::string default_family(const fonts::FontCatalog& catalog) {
  // Tries the exact family at weight 400 upright first, then the fallback face that covers 'A'. If
  // neither gives a name, it returns the default family's name itself.
  if (catalog.find_face(kDefaultFamily, 400, false)) return std::string(kDefaultFamily);
  if (auto face = catalog.fallback_faces(kDefaultFamily, 400, false).face_for(U'A')) {
    if (!face->family.empty()) return face->family;
  }
  return std::string(kDefaultFamily);
}

Result<AppearanceLayout, FreeTextError> measure(const fonts::FontCatalog& catalog, const pdf::Document& document,
                                                const Value& annotation, const FreeText& text,
                                                const std::string& family, std::string_view locale) {
  AppearanceLayout layout;
  // The matcher already required a usable /Rect, so the zero rectangle is not expected for a
  // matched annotation.
  layout.rect = rect_of(resolved_entry(document, annotation, "Rect")).value_or(std::array<double, 4>{});
  const Value rotate = resolved_entry(document, annotation, "Rotate");
  if (rotate.is(Value::Kind::Integer)) {
    // An integer rotation is brought into 0..359: −90 becomes 270, and 450 becomes 90.
    const std::int64_t r = rotate.as_integer() % 360;
    layout.rotation = static_cast<int>(r < 0 ? r + 360 : r);
  } else if (rotate.is(Value::Kind::Real)) {
    layout.rotation = normalized_rotation(rotate.as_number());
  }
  const Value da = resolved_entry(document, annotation, "DA");
  // An absent or non-string /DA is parsed as empty text.
  const DefaultAppearance appearance =
      parse_default_appearance(da.is(Value::Kind::String) ? pdf::decode_text_string(da.text()) : std::string());
  layout.size = appearance.size;
  layout.color = appearance.color;

  auto style = fonts::open_text_style(catalog, family, layout.size, false, false, locale);
  if (!style) return fail(failure(FreeTextErrorKind::FontNotFound, family));
  layout.ascent = style->ascent();
  layout.descent = style->descent();
  layout.lines = split_lines(text.value);
  layout.outlines.reserve(layout.lines.size());
  for (const std::string& line : layout.lines) {
    auto outline = fonts::text_outline(*style, line);
    // The detail counts the offending line's characters as decoded code points, not bytes.
    if (!outline && outline.error() == fonts::FontError::TextTooLong) {
      return fail(failure(FreeTextErrorKind::TooLong, std::to_string(decode_utf8(line).size())));
    }
    if (!outline) return fail(failure(FreeTextErrorKind::FontNotFound, family));
    layout.outlines.push_back(std::move(outline).value());
  }
  return layout;
}

// The BBox is the annotation's rectangle, and the Matrix moves its lower-left corner to the
// origin. A zero coordinate is written as 0.0 so that negating it cannot produce −0.
Value appearance_dictionary(const std::array<double, 4>& rect, ObjectRef font) {
  const auto [x1, y1, x2, y2] = rect;
  // The resource name that the content's Tf operator refers to.
  Value::Dictionary fonts_entry{{std::string(fonts::kInvisibleFontName), Value::reference(font)}};
  return Value::dictionary({
      {"Type", Value::name("XObject")},
      {"Subtype", Value::name("Form")},
      {"FormType", Value::integer(1)},
      {"BBox", Value::array({Value::real(x1), Value::real(y1), Value::real(x2), Value::real(y2)})},
      {"Matrix", Value::array({Value::integer(1), Value::integer(0), Value::integer(0), Value::integer(1),
                               Value::real(x1 == 0 ? 0.0 : -x1), Value::real(y1 == 0 ? 0.0 : -y1)})},
      {"Resources", Value::dictionary({{"Font", Value::dictionary(std::move(fonts_entry))}})},
  });
}

// A family name as a PDF string: plain ASCII as it is, anything else as UTF-16BE with its mark.
Value family_string(const std::string& family) { return Value::string(pdf::encode_text_string(family).bytes); }

Result<Bytes, FreeTextError> write_actions(const pdf::Document& document, std::span<const std::uint8_t> bytes,
                                           std::vector<Action>& actions) {
  pdf::IncrementalUpdate update(document);
  std::optional<ObjectRef> font;
  // The invisible font is added only when some action draws. font is dereferenced only for drawing
  // actions, so it is always set there.
  if (std::any_of(actions.begin(), actions.end(), [](const Action& a) { return a.draw; })) {
    auto added = fonts::add_invisible_text_font(update);
    if (!added) return fail(other(added.error()));
    font = *added;
  }
  for (Action& action : actions) {
    if (action.draw) {
      auto stream = update.add_compressed_stream(appearance_dictionary(action.rect, *font), action.content);
      if (!stream) return fail(other(stream.error()));
      // Replaces any existing /AP with one holding only the new normal appearance.
      action.annotation.set("AP", Value::dictionary({{"N", Value::reference(*stream)}}));
      if (action.recorded_font) {
        action.annotation.set(std::string(fonts::kSavedFontKey), family_string(*action.recorded_font));
      } else {
        // Without a chosen font, a family recorded by an earlier save is dropped so that it cannot
        // outlive the new appearance.
        action.annotation.erase(fonts::kSavedFontKey);
      }
    } else {
      action.annotation.erase(fonts::kSavedFontKey);
    }
    // Every action, drawing or not, replaces its annotation object in the new revision.
    update.replace_object(action.ref, std::move(action.annotation));
  }
  auto written = update.write(kFreeTextMargin);
  if (!written) return fail(other(written.error()));
  // The written bytes must begin with the input unchanged, as an incremental revision only
  // appends.
  if (auto prefix = pdf::check_original_prefix(bytes, *written); !prefix.ok()) {
    return fail(failure(FreeTextErrorKind::Other, prefix.error()));
  }
  // A copy that no reader could open would be worse than the texts as PDF.js drew them.
  auto reread = pdf::Document::load_borrowed(*written, pdf::LoadScope::StructureOnly);
  if (!reread) return fail(other(reread.error()));
  return std::move(written).value();
}

}  // namespace

std::string error_text(const FreeTextError& error) {
  switch (error.kind) {
    case FreeTextErrorKind::Encrypted: return std::string(texts::kEncrypted);
    case FreeTextErrorKind::FontNotFound: return texts::font_not_found_text(error.detail);
    case FreeTextErrorKind::TooLong: return texts::free_text_too_long_text(error.detail);
    case FreeTextErrorKind::Other: return error.detail;
  }
  // Reached only for a kind value outside the enumerators.
  return error.detail;
}

std::string too_long_message(const FreeTextError& error, const FreeTextBounds& bounds) {
  // The catalogue message takes the two bounds through its `limite` and `total` placeholders.
  const std::string message =
      i18n::format_message(i18n::current_locale().text(i18n::Message::FreeTextTooLong),
                           {{"limite", std::to_string(bounds.per_text)}, {"total", std::to_string(bounds.per_save)}});
  return message + "\n\n" + error_text(error);
}

Result<std::optional<Bytes>, FreeTextError> redraw_free_texts(const fonts::FontCatalog& catalog,
                                                              std::span<const std::uint8_t> bytes,
                                                              const std::vector<FreeText>& texts,
                                                              std::string_view locale,
                                                              const FreeTextBounds& bounds) {
  // With no texts, nothing changes and no document is parsed.
  if (texts.empty()) return std::optional<Bytes>();
  auto loaded = pdf::Document::load_borrowed(bytes);
  if (!loaded) {
    // When parsing fails, a raw /Encrypt marker makes the failure Encrypted instead of the
    // parser's own error.
    if (contains(bytes, "/Encrypt")) return fail(failure(FreeTextErrorKind::Encrypted));
    return fail(other(loaded.error()));
  }
  const pdf::Document& document = *loaded;
  if (document.trailer().find("Encrypt") != nullptr || document.is_protected()) {
    // Nothing is returned, so the copy PDF.js saved stands as it is.
    if (pdfjs_keeps_all(texts)) return std::optional<Bytes>();
    return fail(failure(FreeTextErrorKind::Encrypted));
  }

  Matcher matcher(document);
  std::vector<Action> actions;
  std::size_t drawn_characters = 0;
  for (const FreeText& text : texts) {
    auto match = matcher.find(text);
    // A record matching no annotation is skipped without error.
    if (!match) continue;
    const bool has_appearance = match->annotation.find("AP") != nullptr;
    // Keeps the appearance already stored for a text with no chosen font. Such texts are not
    // counted towards the bounds.
    if (!text.font && has_appearance) {
      if (match->annotation.find(fonts::kSavedFontKey) != nullptr) {
        Action remove_key;
        remove_key.ref = match->ref;
        remove_key.annotation = std::move(match->annotation);
        actions.push_back(std::move(remove_key));
      }
      continue;
    }
    // Counted before anything is shaped: the bound is what keeps the memory of the job in hand.
    const std::size_t characters = decode_utf8(text.value).size();
    drawn_characters += characters;
    // With the default bounds, texts of 20,000, 20,000 and 15,000 characters stop at the third
    // with a total of 55,000. A single text of 25,000 reports 25,000.
    if (characters > bounds.per_text || drawn_characters > bounds.per_save) {
      return fail(failure(FreeTextErrorKind::TooLong, std::to_string(characters > bounds.per_text ? characters : drawn_characters)));
    }
    const std::string family = text.font ? *text.font : default_family(catalog);
    auto layout = measure(catalog, document, match->annotation, text, family, locale);
    if (!layout) return fail(layout.error());
    Action action;
    action.ref = match->ref;
    action.annotation = std::move(match->annotation);
    action.draw = true;
    action.recorded_font = text.font;
    action.content = appearance_content(*layout);
    action.rect = layout->rect;
    actions.push_back(std::move(action));
  }
  // When no record matched or needed a change, the input stands and no revision is written.
  if (actions.empty()) return std::optional<Bytes>();
  auto written = write_actions(document, bytes, actions);
  if (!written) return fail(written.error());
  return std::optional<Bytes>(std::move(written).value());
}

}  // namespace tarvix::freetext
