/*
 * Opens styled fonts through FreeType and HarfBuzz and lays out single lines of text with them.
 * open_text_style loads the chosen face as face 0 and takes ascent and descent from the family's
 * regular face. shape_line splits the decoded text into items of one face, bidi level and script,
 * reorders the items visually, shapes each with HarfBuzz and places the glyphs along one pen.
 * text_outline turns the shaped glyphs into filled segments, simulating bold and oblique where the
 * face lacks them. Fallback faces for characters face 0 lacks are loaded lazily into the same
 * list, so indexes into it stay stable.
 */
#include "fonts/text_style.h"

#include "base/internal_texts.h"
#include "base/utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tarvix::fonts {

namespace {

// Slant of a simulated oblique face (tan 12 degrees), close to what type designers draw.
constexpr double kObliqueShear = 0.2126;
// Weights on the OpenType 100 to 900 scale: a style asks for 700 when bold and 400 otherwise.
constexpr int kBoldWeight = 700;
constexpr int kRegularWeight = 400;
// A face at least this heavy already looks bold; lighter ones get emboldened outlines.
constexpr int kBoldEnoughWeight = 600;

// White space that does not count towards a line's width when it ends the line. This covers the
// ASCII blanks and controls, the Unicode space separators, and the line and paragraph separators.
bool is_trailing_space(char32_t cp) {
  return cp == 0x20 || cp == 0x09 || cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x205F || cp == 0x3000;
}

// Control characters have no glyph to draw; a font's glyph for them is often a box.
char32_t drawable(char32_t cp) {
  // A tab draws as a space. Every other C0 and C1 control becomes U+200B ZERO WIDTH SPACE, which
  // has no visible shape.
  if (cp == 0x09) return 0x20;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0x200B;
  return cp;
}

// Characters that face 0 lacks but that stay in the previous character's face instead of starting
// a search. These are marks, format and control characters, trailing spaces, and the variation
// selectors U+FE00..U+FE0F.
bool follows_its_base(char32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
      return true;
    default:
      return is_trailing_space(cp) || (cp >= 0xFE00 && cp <= 0xFE0F);
  }
}

// One opened face, held both as a FreeType face (for character lookup and outlines) and as a
// HarfBuzz font (for shaping), both from the same file and index. Impl's destructor releases both.
struct LoadedFace {
  FaceChoice choice;
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  double scale = 1;           // size unit per font unit
  FT_Pos embolden = 0;        // font units added around outlines; 0 when the face is bold enough
  // True when italic was asked for but the face is upright, so its outlines get sheared.
  bool oblique = false;
};

// Receives FreeType's decomposition callbacks through the user pointer. It appends segments mapped
// into line space: font units times scale, shifted to the glyph's origin.
struct OutlineSink {
  std::vector<OutlineSegment>* segments = nullptr;
  double scale = 1;
  double origin_x = 0;
  double origin_y = 0;
  double shear = 0;
  double last_x = 0, last_y = 0;  // last point in font units, for quadratic conversion
  bool open = false;

  // Shear is applied in font units before scaling. For example, at y = 1000 units and shear
  // 0.2126, a point moves 212.6 units to the right.
  double px(double x, double y) const { return origin_x + (x + shear * y) * scale; }
  double py(double y) const { return origin_y + y * scale; }
  // Emits Close only for an open contour, so calling it twice, or before any move, adds nothing.
  void close() {
    if (open) segments->push_back({SegmentKind::Close});
    open = false;
  }
  void cubic(double x1, double y1, double x2, double y2, double x3, double y3) {
    segments->push_back({SegmentKind::Cubic, FillRule::Winding, px(x1, y1), py(y1), px(x2, y2),
                         py(y2), px(x3, y3), py(y3)});
    last_x = x3, last_y = y3;
  }
};

OutlineSink& sink_of(void* user) { return *static_cast<OutlineSink*>(user); }

// FreeType reports no separate close, so each new contour first closes the previous one. Returning
// 0 lets decomposition go on.
int on_move(const FT_Vector* to, void* user) {
  OutlineSink& s = sink_of(user);
  s.close();
  s.segments->push_back({SegmentKind::Move, FillRule::Winding, s.px(to->x, to->y), s.py(to->y)});
  s.last_x = to->x, s.last_y = to->y;
  s.open = true;
  return 0;
}

int on_line(const FT_Vector* to, void* user) {
  OutlineSink& s = sink_of(user);
  s.segments->push_back({SegmentKind::Line, FillRule::Winding, s.px(to->x, to->y), s.py(to->y)});
  s.last_x = to->x, s.last_y = to->y;
  return 0;
}

int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  OutlineSink& s = sink_of(user);
  // The same curve as a cubic: control points two thirds of the way towards the quadratic one.
  const double cx = static_cast<double>(control->x), cy = static_cast<double>(control->y);
  // For example, going from (0,0) through control (300,300) to (600,0) gives cubic controls at
  // (200,200) and (400,200).
  const double x1 = s.last_x + 2.0 / 3.0 * (cx - s.last_x);
  const double y1 = s.last_y + 2.0 / 3.0 * (cy - s.last_y);
  const double x2 = to->x + 2.0 / 3.0 * (cx - to->x);
  const double y2 = to->y + 2.0 / 3.0 * (cy - to->y);
  s.cubic(x1, y1, x2, y2, to->x, to->y);
  return 0;
}

// Room for a glyph's worst case (every point its own segment, a move and close per contour),
// growing geometrically so that long lines are not copied over and over.
void reserve_for(std::vector<OutlineSegment>& segments, const FT_Outline& outline) {
  // For example, a glyph of 40 points in 2 contours, added to 100 existing segments, needs room
  // for 100 + 40 + 4 + 1 = 145.
  const std::size_t needed = segments.size() + static_cast<std::size_t>(outline.n_points) +
                             2 * static_cast<std::size_t>(outline.n_contours) + 1;
  if (needed > segments.capacity()) segments.reserve(std::max(needed, 2 * segments.capacity()));
}

int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  sink_of(user).cubic(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
  return 0;
}

}  // namespace

// The state behind a TextStyle: the FreeType library that opened every face, the faces themselves
// (index 0 is the chosen face and later ones are fallbacks), and what a fallback search needs.
struct TextStyle::Impl {
  FT_Library library = nullptr;
  std::vector<LoadedFace> faces;
  double size = 0;
  double ascent = 0;
  double descent = 0;
  int weight = kRegularWeight;
  bool italic = false;
  std::string family;
  std::string locale;
  std::shared_ptr<FontCatalog> catalog;
  std::optional<FallbackFaces> fallback;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Every face is released before FT_Done_FreeType, because the library must outlive the faces
  // opened with it.
  ~Impl() {
    for (LoadedFace& f : faces) {
      if (f.hb) hb_font_destroy(f.hb);
      if (f.ft) FT_Done_Face(f.ft);
    }
    if (library) FT_Done_FreeType(library);
  }

  std::optional<std::uint32_t> load(const FaceChoice& choice);
  std::uint32_t face_for(char32_t cp, std::uint32_t previous);
};

TextStyle::Impl& impl_of(TextStyle& style) { return *style.impl_; }

namespace {

// Returns null for a missing file, a face FreeType cannot open, or a face that is not scalable,
// because outlines are needed.
FT_Face open_ft_face(FT_Library library, const FaceLocation& location) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(location.file, ec)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, location.file.c_str(), location.index, &face) != 0) return nullptr;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// The location's index holds the face number in its low 16 bits, and a named variation instance
// plus one in its high bits; 0 there keeps the default instance. For example, 0x20001 opens face 1
// at named instance 1.
hb_font_t* open_hb_font(const FaceLocation& location) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(location.file.c_str());
  if (!blob) return nullptr;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(location.index) & 0xFFFFu);
  // The face holds its own reference to the blob, and the font holds one to the face, so the local
  // references can be dropped at once.
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  if (const unsigned instance = static_cast<unsigned>(location.index) >> 16; instance > 0) {
    hb_font_set_var_named_instance(font, instance - 1);
  }
  return font;
}

// Guards the divisions below against a units-per-em of zero.
std::uint16_t units_per_em(FT_Face face) { return face->units_per_EM ? face->units_per_EM : 1; }

// Windows metrics first: they bound every glyph, and the boxes of text already written into
// documents were sized with them.
std::pair<double, double> vertical_metrics(FT_Face face) {
  // Both branches return descent as a positive distance below the baseline: usWinDescent is stored
  // positive, while FreeType's descender is negative, hence the sign flip.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent != 0 || os2->usWinDescent != 0) {
      return {os2->usWinAscent, os2->usWinDescent};
    }
  }
  return {static_cast<double>(std::max<FT_Short>(face->ascender, 0)),
          static_cast<double>(std::max(-face->descender, 0))};
}

}  // namespace

// Returns the existing index when the same location is already loaded, so a fallback face is never
// opened twice. A face that fails in either library never enters the list. The scale depends on
// size having been set before this call.
std::optional<std::uint32_t> TextStyle::Impl::load(const FaceChoice& choice) {
  for (std::uint32_t i = 0; i < faces.size(); ++i) {
    if (faces[i].choice.location == choice.location) return i;
  }
  LoadedFace face;
  face.choice = choice;
  face.ft = open_ft_face(library, choice.location);
  if (!face.ft) return std::nullopt;
  face.hb = open_hb_font(choice.location);
  if (!face.hb) {
    FT_Done_Face(face.ft);
    return std::nullopt;
  }
  const std::uint16_t upem = units_per_em(face.ft);
  face.scale = size / upem;
  // Bold is simulated only when bold is asked for and the face is lighter than 600. Outlines then
  // grow by 1/24 em in integer division, for example 85 units at 2048 units per em.
  if (weight >= kBoldWeight && choice.weight < kBoldEnoughWeight) face.embolden = upem / 24;
  face.oblique = italic && !choice.italic;
  faces.push_back(face);
  return static_cast<std::uint32_t>(faces.size() - 1);
}

// The order of preference is face 0, then the previous face for characters that follow their base,
// then faces already loaded, then the catalog's fallback list. A character nothing covers goes to
// face 0.
std::uint32_t TextStyle::Impl::face_for(char32_t cp, std::uint32_t previous) {
  if (FT_Get_Char_Index(faces[0].ft, cp) != 0) return 0;
  if (follows_its_base(cp)) return previous;
  for (std::uint32_t i = 1; i < faces.size(); ++i) {
    if (FT_Get_Char_Index(faces[i].ft, cp) != 0) return i;
  }
  // The fallback list is asked for only when face 0 and the loaded faces all lack a character.
  if (!fallback && catalog) fallback = catalog->fallback_faces(family, weight, italic);
  if (fallback) {
    if (auto choice = fallback->face_for(cp)) {
      // The fallback's choice is used only if the loaded face really maps the character.
      if (auto index = load(*choice); index && FT_Get_Char_Index(faces[*index].ft, cp) != 0) {
        return *index;
      }
    }
  }
  return 0;
}

// Maps each error to its user text. The final return covers values outside the enumeration.
std::string_view describe(FontError error) {
  switch (error) {
    case FontError::FamilyNotInstalled: return texts::kFontFamilyNotInstalled;
    case FontError::FaceUnreadable: return texts::kFontFaceUnreadable;
    case FontError::TextTooLong: return texts::kTextTooLongToLayOut;
  }
  return texts::kFontError;
}

TextStyle::TextStyle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextStyle::TextStyle(TextStyle&&) noexcept = default;
TextStyle& TextStyle::operator=(TextStyle&&) noexcept = default;
TextStyle::~TextStyle() = default;

double TextStyle::size() const { return impl_->size; }
double TextStyle::ascent() const { return impl_->ascent; }
double TextStyle::descent() const { return impl_->descent; }
// The list is never empty, because open_text_style fails unless face 0 loaded.
const FaceChoice& TextStyle::face() const { return impl_->faces.front().choice; }
const FaceChoice& TextStyle::face_at(std::uint32_t index) const {
  // An index past the loaded faces falls back to face 0.
  return impl_->faces[index < impl_->faces.size() ? index : 0].choice;
}

// Both the requested face and the family's regular face must exist. The regular face supplies
// ascent and descent, so bold and italic styles share the regular face's line metrics.
Result<TextStyle, FontError> open_text_style(const FontCatalog& catalog, std::string_view family,
                                             double size, bool bold, bool italic,
                                             std::string_view locale) {
  const int weight = bold ? kBoldWeight : kRegularWeight;
  const auto chosen = catalog.find_face(family, weight, italic);
  const auto regular = catalog.find_face(family, kRegularWeight, false);
  if (!chosen || !regular) return fail(FontError::FamilyNotInstalled);

  auto impl = std::make_unique<TextStyle::Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) {
    // The handle is reset so that Impl's destructor never passes a failed library to
    // FT_Done_FreeType.
    impl->library = nullptr;
    return fail(FontError::FaceUnreadable);
  }
  // A non-finite size becomes 0. The size must be set before load, which derives each face's scale
  // from it.
  impl->size = std::isfinite(size) ? size : 0;
  impl->weight = weight;
  impl->italic = italic;
  impl->family = std::string(family);
  impl->locale = std::string(locale);
  // A copy of the catalog is kept for fallback lookups that happen after this call returns.
  impl->catalog = std::make_shared<FontCatalog>(catalog);
  if (!impl->load(*chosen)) return fail(FontError::FaceUnreadable);

  FT_Face metrics_face = open_ft_face(impl->library, regular->location);
  if (!metrics_face) return fail(FontError::FaceUnreadable);
  const auto [ascent, descent] = vertical_metrics(metrics_face);
  const double upem = units_per_em(metrics_face);
  FT_Done_Face(metrics_face);
  // For example, a winAscent of 1900 at 2048 units per em and size 12 gives an ascent of about
  // 11.13.
  impl->ascent = std::abs(ascent / upem * impl->size);
  impl->descent = std::abs(descent / upem * impl->size);
  return TextStyle(std::move(impl));
}

namespace {

// A run of characters [start, start + length) that share one face, bidi level and script. Odd
// levels run right to left.
struct Item {
  std::size_t start = 0;
  std::size_t length = 0;
  std::uint32_t face = 0;
  FriBidiLevel level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

bool is_neutral_script(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Gets embedding levels from FriBidi, with bracket pairs resolved. If FriBidi fails, every
// character gets level 0, left to right.
std::vector<FriBidiLevel> bidi_levels(const std::u32string& text) {
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  fribidi_get_bidi_types(chars.data(), length, types.data());
  fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
  // A left-to-right paragraph, as the line boxes callers draw into are laid out.
  FriBidiParType direction = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                          levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), 0);
  }
  return levels;
}

// Common, inherited and unknown characters take the script of the last real one before them. For
// example, in "abc 123" the space and digits stay Latin.
std::vector<hb_script_t> resolved_scripts(const std::u32string& text) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
  hb_script_t current = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const hb_script_t s = hb_unicode_script(funcs, text[i]);
    if (!is_neutral_script(s)) current = s;
    scripts[i] = current;
  }
  // Leading neutral characters belong to the first real script of the line.
  const auto first = std::find_if(scripts.begin(), scripts.end(),
                                  [](hb_script_t s) { return !is_neutral_script(s); });
  if (first != scripts.end()) std::fill(scripts.begin(), first, *first);
  return scripts;
}

// Rule L2 of the bidirectional algorithm, applied to whole items.
void reorder_visually(std::vector<Item>& items) {
  if (items.empty()) return;
  FriBidiLevel highest = 0;
  FriBidiLevel lowest_odd = 255;
  for (const Item& item : items) {
    highest = std::max(highest, item.level);
    if (item.level % 2 == 1) lowest_odd = std::min(lowest_odd, item.level);
  }
  // Works from the highest level down to the lowest odd one, reversing every maximal stretch at or
  // above the current level. For example, items at levels 0, 1, 1, 2 named a, b, c, d end up in
  // the order a, d, c, b.
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < items.size();) {
      if (items[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < items.size() && items[j].level >= level) ++j;
      std::reverse(items.begin() + static_cast<std::ptrdiff_t>(i),
                   items.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

}  // namespace

// Gives each character its position from the left after reordering, using one-character items. For
// example, two Latin letters followed by two right-to-left letters give the places 0, 1, 3, 2.
std::vector<std::size_t> visual_places(std::u32string_view text) {
  std::u32string chars(text);
  for (char32_t& cp : chars) cp = drawable(cp);
  const std::vector<FriBidiLevel> levels = bidi_levels(chars);
  std::vector<Item> items;
  items.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) items.push_back({i, 1, 0, levels[i], HB_SCRIPT_COMMON});
  reorder_visually(items);
  std::vector<std::size_t> places(chars.size());
  for (std::size_t place = 0; place < items.size(); ++place) places[items[place].start] = place;
  return places;
}

Result<ShapedLine, FontError> shape_line(TextStyle& style, std::string_view text) {
  // A cheap bound before decoding: a code point takes at most four UTF-8 bytes, so longer input
  // cannot fit.
  if (text.size() > kMaxTextCodePoints * 4) return fail(FontError::TextTooLong);
  std::u32string chars = decode_utf8(text);
  if (chars.size() > kMaxTextCodePoints) return fail(FontError::TextTooLong);
  ShapedLine line;
  if (chars.empty()) return line;

  // Trailing white space is measured before drawable() rewrites controls, so a final line feed
  // still counts as trailing.
  std::size_t visible_end = chars.size();
  while (visible_end > 0 && is_trailing_space(chars[visible_end - 1])) --visible_end;
  for (char32_t& cp : chars) cp = drawable(cp);

  TextStyle::Impl& impl = impl_of(style);
  const std::vector<FriBidiLevel> levels = bidi_levels(chars);
  const std::vector<hb_script_t> scripts = resolved_scripts(chars);
  std::vector<Item> items;
  std::uint32_t previous_face = 0;
  // Consecutive characters join one item while their face, level and script agree; a change in any
  // of them starts a new item.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::uint32_t face = impl.face_for(chars[i], previous_face);
    previous_face = face;
    if (!items.empty() && items.back().face == face && items.back().level == levels[i] &&
        items.back().script == scripts[i]) {
      ++items.back().length;
    } else {
      items.push_back({i, 1, face, levels[i], scripts[i]});
    }
  }
  // Items are shaped in visual order, so the pen runs left to right across the whole line.
  reorder_visually(items);

  hb_buffer_t* buffer = hb_buffer_create();
  const hb_language_t language =
      impl.locale.empty() ? HB_LANGUAGE_INVALID
                          : hb_language_from_string(impl.locale.c_str(), static_cast<int>(impl.locale.size()));
  double pen = 0;
  double trailing = 0;
  for (const Item& item : items) {
    const LoadedFace& face = impl.faces[item.face];
    hb_buffer_clear_contents(buffer);
    // The whole text goes in as context, but only the item's range is shaped. This lets shaping at
    // item edges see the neighbouring characters, and the clusters stay indexes into chars.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(chars.data()),
                        static_cast<int>(chars.size()), static_cast<unsigned>(item.start),
                        static_cast<int>(item.length));
    hb_buffer_set_direction(buffer, item.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, item.script);
    if (language != HB_LANGUAGE_INVALID) hb_buffer_set_language(buffer, language);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.hb, buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    GlyphRun run{line.glyphs.size(), count, item.face, item.level % 2 == 1};
    for (unsigned g = 0; g < count; ++g) {
      double advance = positions[g].x_advance * face.scale;
      // Simulated bold widens each advancing glyph by the emboldening amount, while zero-advance
      // glyphs such as marks stay in place.
      if (face.embolden && positions[g].x_advance != 0) advance += face.embolden * face.scale;
      ShapedGlyph glyph{infos[g].codepoint, item.face, infos[g].cluster,
                        pen + positions[g].x_offset * face.scale, positions[g].y_offset * face.scale,
                        advance};
      // Glyphs of the trailing white space add to trailing, so width leaves them out while advance
      // keeps them.
      if (infos[g].cluster >= visible_end) trailing += advance;
      line.glyphs.push_back(glyph);
      pen += advance;
    }
    line.runs.push_back(run);
  }
  hb_buffer_destroy(buffer);
  line.advance = pen;
  line.width = std::max(0.0, pen - trailing);
  return line;
}

// Each run gets one fill, which is even-odd if any glyph in the run asks for it. Glyphs that fail
// to load, are not outlines or are empty are skipped, and a run with no segments gets no fill.
Result<TextOutline, FontError> text_outline(TextStyle& style, std::string_view text) {
  auto shaped = shape_line(style, text);
  if (!shaped) return fail(shaped.error());
  TextStyle::Impl& impl = impl_of(style);
  TextOutline outline;
  outline.width = shaped->width;
  // About what a Latin glyph needs; spares most regrowth of the list on long lines.
  outline.segments.reserve(shaped->glyphs.size() * 16);

  FT_Outline_Funcs funcs{};
  funcs.move_to = on_move;
  funcs.line_to = on_line;
  funcs.conic_to = on_conic;
  funcs.cubic_to = on_cubic;
  for (const GlyphRun& run : shaped->runs) {
    LoadedFace& face = impl.faces[run.face];
    const std::size_t before = outline.segments.size();
    bool even_odd = false;
    for (std::size_t g = run.first; g < run.first + run.count; ++g) {
      const ShapedGlyph& glyph = shaped->glyphs[g];
      // FT_LOAD_NO_SCALE keeps the outline in font units, and the sink applies the face's scale.
      if (FT_Load_Glyph(face.ft, glyph.glyph, FT_LOAD_NO_SCALE) != 0) continue;
      FT_GlyphSlot slot = face.ft->glyph;
      if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) continue;
      // Emboldening changes the unscaled outline in the glyph slot before it is decomposed.
      if (face.embolden) FT_Outline_EmboldenXY(&slot->outline, face.embolden, face.embolden);
      even_odd = even_odd || (slot->outline.flags & FT_OUTLINE_EVEN_ODD_FILL);
      reserve_for(outline.segments, slot->outline);
      OutlineSink sink;
      sink.segments = &outline.segments;
      sink.scale = face.scale;
      sink.origin_x = glyph.x;
      sink.origin_y = glyph.y;
      sink.shear = face.oblique ? kObliqueShear : 0;
      FT_Outline_Decompose(&slot->outline, &funcs, &sink);
      // Closes the glyph's last contour, which no later move would close.
      sink.close();
    }
    if (outline.segments.size() > before) {
      outline.segments.push_back(
          {SegmentKind::Fill, even_odd ? FillRule::Alternate : FillRule::Winding});
    }
  }
  return outline;
}

// The drawn width, which leaves out trailing white space.
Result<double, FontError> text_advance(TextStyle& style, std::string_view text) {
  auto shaped = shape_line(style, text);
  if (!shaped) return fail(shaped.error());
  return shaped->width;
}

// Gives each character's advance in thousandths of an em, in the face the catalog picks, with 0
// where the face lacks the character. Returns nullopt when no face is found, FreeType cannot
// start, or the face will not open. It uses its own FreeType library, released before returning.
std::optional<std::vector<double>> installed_font_glyph_metrics(const FontCatalog& catalog,
                                                                std::string_view family, bool bold,
                                                                bool italic,
                                                                std::u32string_view characters) {
  const auto choice = catalog.find_face(family, bold ? kBoldWeight : kRegularWeight, italic);
  if (!choice) return std::nullopt;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<std::vector<double>> advances;
  if (FT_Face face = open_ft_face(library, choice->location)) {
    const double upem = units_per_em(face);
    advances.emplace();
    advances->reserve(characters.size());
    for (char32_t cp : characters) {
      const FT_UInt glyph = FT_Get_Char_Index(face, cp);
      FT_Fixed advance = 0;
      if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
      advances->push_back(static_cast<double>(advance) * 1000.0 / upem);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return advances;
}

}  // namespace tarvix::fonts
