/*
 * Rewrites one text line of a page's content stream. `rewrite_line_in_content` parses the content
 * into operations and lines, locks lines it must not touch, and encodes the new text with the
 * line's own font codes through a reverse code map. When the text needs shaping or some character
 * has no code, it falls back to filled outlines under an invisible text layer. The chosen body is
 * wrapped in an edit block and spliced over the line's operator span, followed by operators that
 * put back the text state the removed operators left. `rewrite_text_line` applies the result to a
 * session and records the page's previous edit for undo.
 */
#include "text_edit/line_rewrite.h"

#include <algorithm>
#include <cmath>

#include "content/family_mapping.h"
#include "content/old_content.h"
#include "content/line_geometry.h"
#include "fonts/invisible_text_font.h"
#include "fonts/outline_writer.h"
#include "fonts/text_style.h"
#include "base/hex_digits.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "pdf/lexical.h"

namespace tarvix::text_edit {

namespace {

using content::Matrix;
using content::PageFont;
using content::TextLine;
using content::TextState;

std::string number_4dp(double value) { return pdf::format_rounded(value, 4); }
std::string plain_number(double value) { return pdf::format_number(value); }

void append_matrix(const Matrix& m, std::string& out) { fonts::write_matrix_4dp({m.a, m.b, m.c, m.d, m.e, m.f}, out); }

// Two values differ for the restoration when they are unequal or either is NaN.
bool differs(double a, double b) { return !(a == b); }

TextEditError locked() { return TextEditError{TextEditErrorKind::Locked, {}}; }
TextEditError no_font() { return TextEditError{TextEditErrorKind::NoFont, {}}; }

}  // namespace

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) append_hex_byte(out, byte);
  return out;
}

ReverseCodeMap reverse_code_map(const PageFont& font) {
  ReverseCodeMap codes;
  for (const auto& [code, text] : font.code_map) {
    if (text.empty()) continue;
    // When the font lists its used codes, only those codes are offered for the new text.
    if (font.used_codes && !font.used_codes->contains(code)) continue;
    if (!content::code_is_writable(font, code)) continue;
    codes.emplace(text, code);  // the code map is ascending: the first, smallest code stays
  }
  return codes;
}

std::optional<std::uint32_t> lookup_code_sequence(std::u32string_view characters, std::size_t position,
                                                  std::size_t count, const ReverseCodeMap& codes) {
  // Written as `count > size - position` so that no sum can overflow: with size 5, position 4 and
  // count 2, 2 > 1 gives none.
  if (position > characters.size() || count > characters.size() - position) return std::nullopt;
  std::string key;
  // The key is built as UTF-8 to match the map's keys, which come from the font's code map texts.
  for (char32_t c : characters.substr(position, count)) append_utf8(key, c);
  const auto found = codes.find(key);
  if (found == codes.end()) return std::nullopt;
  return found->second;
}

std::optional<std::vector<EncodedElement>> encode_text(std::u32string_view characters, const ReverseCodeMap& codes) {
  std::vector<EncodedElement> elements;
  std::size_t p = 0;
  while (p < characters.size()) {
    const std::size_t remaining = characters.size() - p;
    bool found = false;
    // Greedy longest match: with a code for "ffi", the text "ffi" takes that one code instead of
    // three. The loop stops when a code is found or after n = 1 fails.
    for (std::size_t n = std::min<std::size_t>(remaining, 3); n >= 1 && !found; --n) {
      if (auto code = lookup_code_sequence(characters, p, n, codes)) {
        elements.push_back({false, *code});
        p += n;
        found = true;
      }
    }
    if (found) continue;
    // A character no code covers fails the whole encoding unless it is a plain space. With codes
    // for "a" and "b" but none for space, "a b" becomes code, gap, code.
    if (characters[p] != U' ') return std::nullopt;
    elements.push_back({true, 0});
    ++p;
  }
  return elements;
}

bool needs_shaping(std::u32string_view characters) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  // Hebrew to N'Ko and the Arabic extensions; the Indic scripts to Sinhala; Tibetan, Myanmar,
  // Khmer, Mongolian; the Hebrew and Arabic presentation forms; the right-to-left controls; the
  // right-to-left scripts above the basic plane.
  static constexpr Range kRanges[] = {
      {0x0590, 0x08FF}, {0x0900, 0x0DFF}, {0x0F00, 0x109F}, {0x1780, 0x18AF}, {0xFB1D, 0xFDFF},
      {0xFE70, 0xFEFE}, {0x200F, 0x200F}, {0x202B, 0x202B}, {0x202E, 0x202E}, {0x2067, 0x2067},
      {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
  };
  // A single character in any range is enough to send the whole text to outlines.
  return std::any_of(characters.begin(), characters.end(), [](char32_t c) {
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
  });
}

LineBody code_body(const std::vector<EncodedElement>& elements, const PageFont& font, const TextState& start) {
  const double size = start.size;
  const double scale = start.horizontal_scale;
  LineBody body;
  body.text = "[";
  std::string run;
  // Consecutive codes share one hex string; a gap or the end of the elements closes the current
  // string.
  const auto flush = [&] {
    if (run.empty()) return;
    body.text += "<" + hex_encode(run) + ">";
    run.clear();
  };
  for (const EncodedElement& element : elements) {
    if (element.gap) {
      flush();
      // A negative TJ number moves the pen forward by space_advance/1000 × size × scale. With an
      // advance of 250 and size 10 that is 2.5; no character or word spacing is added for a gap.
      body.text += " " + plain_number(-font.space_advance) + " ";
      body.width += font.space_advance / 1000 * size * scale;
      continue;
    }
    // Two-byte fonts take the high byte first, so code 0x0102 is written as bytes 01 02.
    if (font.two_byte) run.push_back(static_cast<char>((element.code >> 8) & 0xFF));
    run.push_back(static_cast<char>(element.code & 0xFF));
    // Word spacing applies only to the single-byte code 32, as in PDF text showing. A glyph width
    // of 500 at size 12 with Tc 0 and scale 1 adds 6.
    const double spacing = !font.two_byte && element.code == 32 ? start.word_spacing : 0.0;
    body.width += (content::glyph_width(font, element.code) / 1000 * size + start.char_spacing + spacing) * scale;
  }
  flush();
  body.text += "] TJ\n";
  return body;
}

std::optional<LineBody> outline_body(std::string_view text, const PageFont& font, const TextState& start,
                                     const Matrix& start_matrix, const fonts::FontCatalog* catalog,
                                     std::string_view language) {
  if (catalog == nullptr) return std::nullopt;
  const std::string family = content::family_of_font_label(font.label);
  // The style is opened at size 1000, so outline coordinates and width are in thousandths, like
  // glyph widths.
  auto style = fonts::open_text_style(*catalog, family, 1000, font.bold, font.italic, language);
  if (!style.ok()) return std::nullopt;
  auto outline = fonts::text_outline(style.value(), text);
  if (!outline.ok()) return std::nullopt;

  const double size = start.size;
  const double scale = start.horizontal_scale;
  LineBody body;
  body.outlines = true;
  body.width = outline.value().width / 1000 * size * scale;
  // A non-finite width would reach the edit block and the Tz below, so it becomes 0.
  if (!std::isfinite(body.width)) body.width = 0;

  // The outline space is scaled by size × scale / 1000 horizontally and size / 1000 vertically,
  // lifted by the rise, then combined with the line's start matrix.
  const Matrix m = content::multiply_matrices(Matrix{scale * size / 1000, 0, 0, size / 1000, 0, start.rise},
                                              start_matrix);
  std::string& out = body.text;
  // The path cannot be drawn inside a text object: ET closes the line's object, q/Q keep the cm
  // local, and the final BT reopens a text object for the operators that follow the block.
  out = "ET\nq\n";
  append_matrix(m, out);
  out += "cm\n";
  fonts::write_outline_path(outline.value().segments, out, 0, 0, 1);
  out += "Q\nq\nBT\n";

  const std::u32string characters = decode_utf8(text);
  const std::u16string units = utf16_of(characters);
  // Empty text counts as one unit so the division below has no zero count.
  const double n = units.empty() ? 1.0 : static_cast<double>(units.size());
  // Tz stretches the invisible glyphs over the drawn width. For 10 units of glyph width 500 at
  // size 12 the natural width is 60, so a drawn width of 60 gives 100 and a width of 90 gives 150;
  // the clamp keeps it between 1 and 1000.
  double tz = 100 * body.width / (n * fonts::kInvisibleGlyphWidth / 1000 * size);
  // A zero size (or a width no double holds) leaves no stretch to compute: the layer keeps its
  // natural width rather than carrying a non-finite number into the page.
  if (!std::isfinite(tz)) tz = 100;
  tz = std::clamp(tz, 1.0, 1000.0);
  // Render mode 3 shows the text layer invisibly, and zero Tc and Tw leave Tz as the only thing
  // setting its width.
  out += "/" + std::string(fonts::kInvisibleFontName) + " " + number_4dp(size) + " Tf 3 Tr " + number_4dp(tz) +
         " Tz 0 Tc 0 Tw ";
  append_matrix(start_matrix, out);
  out += "Tm <";
  // The typed text goes into the layer as UTF-16 code units in hex.
  for (char16_t unit : units) append_hex_unit(out, unit);
  out += "> Tj\nET\nQ\nBT\n";
  return body;
}

std::string edit_block(double width, std::string_view text, std::string_view body) {
  // Every line of the block's frame is a content-stream comment, so readers ignore the marker with
  // its width and the hex of the typed text.
  std::string block = "%";
  block += content::kEditStartMarker;
  block += plain_number(width) + " " + hex_encode(text) + "\n";
  block += body;
  block += "%";
  block += content::kEditEndMarker;
  block += "\n";
  return block;
}

std::string state_restoration(const TextLine& line) {
  const TextState& s = line.start_state;
  const TextState& e = line.end_state;
  std::string out;
  // Only state the replaced operators changed is restored, compared between the line's start and
  // end states.
  if (e.font_resource != s.font_resource || differs(e.size, s.size)) {
    out += "/" + e.font_resource + " " + number_4dp(e.size) + " Tf\n";
  }
  const struct {
    double end;
    double start;
    const char* op;
  } numbers[] = {
      {e.char_spacing, s.char_spacing, "Tc"},
      {e.word_spacing, s.word_spacing, "Tw"},
      {e.horizontal_scale * 100, s.horizontal_scale * 100, "Tz"},
      {e.leading, s.leading, "TL"},
      {e.rise, s.rise, "Ts"},
  };
  for (const auto& n : numbers) {
    if (differs(n.end, n.start)) out += number_4dp(n.end) + " " + n.op + "\n";
  }
  if (e.render_mode != s.render_mode) out += std::to_string(e.render_mode) + " Tr\n";
  // When the line did not end with ET, the operators after it expect its text matrix and pen. The
  // line matrix is set back, then the pen is moved by dx in that matrix's local x.
  if (!line.closed_by_et) {
    append_matrix(line.end_line_matrix, out);
    out += "Tm\n";
    const double dx = content::local_x_of_point(line.end_line_matrix, line.end_matrix.e, line.end_matrix.f);
    // The TJ number is -dx × 1000 / (size × scale): dx 6 at size 12 and scale 1 gives -500. It is
    // skipped for a zero size or scale, which would divide by zero, and for a negligible dx.
    if (e.horizontal_scale != 0 && e.size != 0 && std::fabs(dx) > 1e-6) {
      out += "[" + number_4dp(dx * -1000 / (e.size * e.horizontal_scale)) + " ] TJ\n";
    }
  }
  return out;
}

void lock_unshapable_lines(std::vector<TextLine>& lines) {
  for (TextLine& line : lines) {
    // Lines inside an earlier edit block keep their editable state.
    if (!line.in_block && needs_shaping(decode_utf8(line.text))) line.editable = false;
  }
}

void lock_lines_of_misread_content(std::vector<TextLine>& lines, std::string_view content) {
  // No lines, or content that `content::content_derailment` does not flag, leaves every line as it
  // is.
  if (lines.empty() || !content::content_derailment(content)) return;
  for (TextLine& line : lines) {
    line.editable = false;
    line.misread = true;
  }
}

Result<RewrittenContent, TextEditError> rewrite_line_in_content(std::string_view content, std::size_t index,
                                                                std::string_view text, const content::PageFonts& fonts,
                                                                const fonts::FontCatalog* catalog,
                                                                std::string_view language) {
  const std::vector<content::ContentOperation> operations = content::parse_content_operations(content);
  std::vector<TextLine> lines = content::build_text_lines(content, operations, fonts);
  lock_unshapable_lines(lines);
  lock_lines_of_misread_content(lines, content);
  // An index past the lines, or a page without fonts, is refused as Locked before any line is
  // read.
  if (index >= lines.size() || fonts.empty()) return fail(locked());
  const TextLine& line = lines[index];
  const auto font_entry = fonts.find(line.font_resource);
  if (font_entry == fonts.end() || !line.editable) return fail(locked());
  // Guards the operation indices before their spans are read.
  if (line.first_op > line.last_op || line.last_op >= operations.size()) return fail(locked());
  const PageFont& font = font_entry->second;

  // The bytes from the start of the line's first operator to the end of its last are what the
  // block replaces.
  const std::size_t span_start = operations[line.first_op].span_start;
  const std::size_t span_end = operations[line.last_op].span_end;

  const std::u32string characters = decode_utf8(text);
  std::optional<std::vector<EncodedElement>> encoded;
  // Text that needs shaping is never encoded; it goes straight to outlines, as does text the
  // encoding fails on.
  if (!needs_shaping(characters)) encoded = encode_text(characters, reverse_code_map(font));
  LineBody body;
  if (encoded) {
    body = code_body(*encoded, font, line.start_state);
  } else {
    auto drawn = outline_body(text, font, line.start_state, line.start_matrix, catalog, language);
    // Without a catalog, an openable family or a drawable outline, the rewrite fails as NoFont.
    if (!drawn) return fail(no_font());
    body = std::move(*drawn);
  }
  const std::string block = edit_block(body.width, text, body.text);

  RewrittenContent result;
  result.outlines = body.outlines;
  std::string& out = result.content;
  out.reserve(block.size() + content.size() + 256);
  out.append(content.substr(0, span_start));
  // A line outside an earlier block gets its prefix before the new block and the state restoration
  // after it; a line inside one gets neither.
  if (!line.in_block) {
    // The prefix replays what the line's first operator did before showing text ("T*" for a
    // quote); glued to a preceding keyword it would make a different one ("12 TLT*").
    if (!line.text_prefix.empty() && !out.empty() && !pdf::is_white_space(out.back())) out.push_back('\n');
    out += line.text_prefix;
  }
  // Puts the block's marker comment at the start of its own line.
  out.push_back('\n');
  out += block;
  if (!line.in_block) out += state_restoration(line);
  // Everything after the line's span is kept byte for byte.
  out.append(content.substr(span_end));
  return result;
}

Result<Done, TextEditError> rewrite_text_line(TextEditSession& session, std::uint32_t page, std::uint64_t index,
                                              std::string_view text, std::string_view language) {
  if (!session.document) return fail(locked());
  const std::optional<std::string> content = session_page_content(session, page);
  if (!content) return fail(locked());
  const content::PageFonts* fonts = session.fonts.page_fonts(*session.document, page);
  if (fonts == nullptr) return fail(locked());
  // An index beyond size_t's range is refused instead of being cut short by the cast.
  if (index > SIZE_MAX) return fail(locked());
  auto rewritten = rewrite_line_in_content(*content, static_cast<std::size_t>(index), text, *fonts,
                                           session.catalog, language);
  if (!rewritten.ok()) return fail(rewritten.error());

  std::optional<PageEdit> previous;
  if (auto found = session.edited_pages.find(page); found != session.edited_pages.end()) previous = found->second;
  // Once a previous edit of this page needed the text font, it stays needed for later edits of the
  // page.
  const bool needs_text_font = rewritten.value().outlines || (previous && previous->needs_text_font);
  PageEdit edit{std::move(rewritten.value().content), needs_text_font};
  // The edit and its undo entry go in together or not at all: a job that fails on the way must
  // leave the earlier edits and their undo list as they were.
  session.undo_list.push_back({page, std::move(previous)});
  try {
    session.edited_pages[page] = std::move(edit);
  } catch (...) {
    // The undo entry is taken back before rethrowing, so the undo list and the edits still match.
    session.undo_list.pop_back();
    throw;
  }
  return Done{};
}

}  // namespace tarvix::text_edit
