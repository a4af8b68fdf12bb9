/*
 * Reads a page's fonts and content for text work: it finds resources through the page tree, joins
 * the page's content streams, and turns each font dictionary into a PageFont with a code-to-text
 * map, widths, style and a space advance. Font analysis has two steps: analyse_font_shape reads
 * only the font's own objects, while finish_font needs the codes pages show in each font, gathered
 * by a pass over page content that tracks q/Q and Tf. make_font_environment runs that pass up
 * front. PageFontCache runs it lazily, noting a page's codes while its text lines are read and
 * noting the rest only when finished fonts are first asked for. Fonts reached by reference are
 * analysed once and shared by every page that names them.
 */
#include "content/page_content.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "content/content_operation.h"
#include "fonts/font_catalog.h"
#include "fonts/text_style.h"

namespace tarvix::content {

namespace {

using pdf::Value;

// Bounds the walk up /Parent links in page_resources: at most this many page-tree nodes are
// examined for an inherited /Resources.
constexpr int kMaxResourceLookups = 32;
// Space advance in glyph-space units, used when neither the font's own space code nor an installed
// font gives a positive finite width.
constexpr double kDefaultSpaceAdvance = 250;

// Maps each font resource name to its object id and whether it is Type0, which means two-byte
// codes. Entries given directly rather than by reference are left out, because used codes are kept
// per object id; a non-dictionary gives an empty map.
NotedFonts noted_fonts(const pdf::Document& document, const Value& font_dictionary) {
  NotedFonts noted;
  if (!font_dictionary.is(Value::Kind::Dictionary)) return noted;
  for (const auto& [name, value] : font_dictionary.entries()) {
    if (!value.is(Value::Kind::Reference)) continue;
    const Value font = resolved(document, value);
    const Value* subtype = font.find("Subtype");
    noted[name] = NotedFont{value.as_reference(), subtype != nullptr && subtype->is_name("Type0")};
  }
  return noted;
}

Value page_font_dictionary(const pdf::Document& document, pdf::ObjectRef page) {
  const std::optional<Value> resources = page_resources(document, page);
  if (!resources) return Value();
  return resolved_entry(document, *resources, "Font");
}

// Adds the codes a show operand draws: a string's codes, or for a TJ array only the codes of its
// string elements, since its numbers are spacing. two_byte selects how string_codes splits the
// bytes into codes.
void add_shown_codes(const ContentToken& token, bool two_byte, std::set<std::uint32_t>& codes) {
  if (token.is(TokenKind::String)) {
    for (std::uint32_t code : string_codes(token.bytes(), two_byte)) codes.insert(code);
  } else if (token.is(TokenKind::Array)) {
    for (const ContentToken& element : token.elements()) {
      if (element.is(TokenKind::String)) {
        for (std::uint32_t code : string_codes(element.bytes(), two_byte)) codes.insert(code);
      }
    }
  }
}

// Notes one page's shown codes; a page with no referenced fonts, or whose content cannot be read,
// adds nothing. A fresh CodeNoting for each page keeps font state from carrying over from one page
// to the next.
void note_page_codes(const pdf::Document& document, pdf::ObjectRef page, UsedCodeMap& used,
                     pdf::ContentReader& reader) {
  const NotedFonts noted = noted_fonts(document, page_font_dictionary(document, page));
  if (noted.empty()) return;
  const std::optional<std::string> content = page_content_from_document(document, page, &reader);
  if (!content) return;
  CodeNoting state;
  visit_content_operations(*content, [&](const ContentOperation& operation) {
    note_operation_codes(operation, noted, state, used);
  });
}

// A non-number, and also a NaN or infinite number, gives the fallback.
double number_or(const Value& value, double fallback) {
  if (!value.is_number()) return fallback;
  const double number = value.as_number();
  return std::isfinite(number) ? number : fallback;
}

// Converts to int64 without undefined behaviour: NaN gives 0 and anything at or beyond plus or
// minus 2^63 saturates, so 1e30 gives the int64 maximum.
std::int64_t saturating_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Converts to a code in the uint32 range: NaN and non-positive values give 0, values from 2^32−1
// up give 0xFFFFFFFF, and others truncate, so 65.9 gives 65.
std::uint32_t clamped_code(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

// Lowercases ASCII letters only; every other byte, UTF-8 included, passes through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Simple fonts: WinAnsiEncoding, then the font's /Encoding, then its ToUnicode map on top.
CodeMap simple_code_map(const pdf::Document& document, const Value& font, const CodeMap& to_unicode) {
  CodeMap map;
  // The base map holds every simple code that WinAnsi defines, each as UTF-8 text.
  for (std::uint32_t code = 0; code <= kMaxSimpleCode; ++code) {
    if (auto cp = winansi_to_unicode(code)) map[code] = [&] { std::string text; append_utf8(text, *cp); return text; }();
  }
  const Value encoding = resolved_entry(document, font, "Encoding");
  // A named encoding other than WinAnsi keeps only the printable ASCII codes 0x20 to 0x7E, less
  // 0x27 and 0x60. Codes outside that set lose their text unless ToUnicode gives them one. An
  // /Encoding dictionary instead keeps the WinAnsi base and applies its /Differences.
  if (encoding.is(Value::Kind::Name) && encoding.text() != "WinAnsiEncoding") {
    std::erase_if(map, [](const auto& entry) {
      const std::uint32_t code = entry.first;
      return code < 0x20 || code > 0x7E || code == 0x27 || code == 0x60;
    });
  } else if (encoding.is(Value::Kind::Dictionary)) {
    const Value differences = resolved_entry(document, encoding, "Differences");
    std::uint32_t code = 0;
    // /Differences alternates start codes and names: [65 /A /B 97 /a] sets codes 65, 66 and 97.
    // Each name takes the current code and then advances it. A glyph name with no known character
    // removes that code's text. Codes past kMaxSimpleCode are skipped but still advance the count.
    for (const Value& element : differences.items()) {
      if (element.is(Value::Kind::Integer)) {
        code = static_cast<std::uint32_t>(static_cast<std::uint64_t>(element.as_integer()));
      } else if (element.is(Value::Kind::Name)) {
        if (code <= kMaxSimpleCode) {
          if (auto cp = glyph_name_to_unicode(element.text())) {
            map[code] = [&] { std::string text; append_utf8(text, *cp); return text; }();
          } else {
            map.erase(code);
          }
        }
        ++code;
      }
    }
  }
  // ToUnicode entries override both the base encoding and /Differences.
  for (const auto& [code, text] : to_unicode) map[code] = text;
  return map;
}

// An element that must be a number or a small array: a reference to anything holding more than
// max_items items is not followed, so that an element naming a huge object costs nothing.
Value resolved_within(const pdf::Document& document, const Value& value, std::size_t max_items) {
  // Direct values are returned as they are. A reference that fails to resolve, or names an object
  // over the limit, gives an empty Value.
  if (!value.is(Value::Kind::Reference)) return value;
  auto result = document.resolve(value, max_items);
  return result ? std::move(result).value() : Value();
}

// Reads a CIDFont /W array, whose groups are either "c [w1 w2 ...]", giving widths to the codes
// from c on, or "cfirst clast w", giving w to every code in the range. Within the limits, [1 [500
// 600] 10 20 300] gives codes 1 and 2 widths of 500 and 600, and codes 10 to 20 a width of 300.
// Reading stops at the first malformed group. Widths for codes past kMaxTwoByteCode, and
// non-finite widths, are dropped.
WidthMap type0_widths(const pdf::Document& document, const Value& w) {
  WidthMap widths;
  const Value::Array& items = w.items();
  std::size_t i = 0;
  // Every element read counts, inner arrays' and those that assign nothing too: the widths a
  // font can need are bounded by its code space, so more reading than this is an attack.
  std::size_t read = 0;
  auto assign = [&](std::uint64_t code, double width) {
    if (code <= kMaxTwoByteCode && std::isfinite(width)) widths[static_cast<std::uint32_t>(code)] = width;
  };
  // For the example above, read goes to 2 for the first pair, 4 after the inner array, 6 for the
  // range's head and 17 after the range's eleven codes.
  while (i + 1 < items.size() && read < kMaxWidthElements) {
    read += 2;
    // With a limit of 0, a reference is followed only to an object holding no items, so a code or
    // width can be a referenced number but never a referenced array.
    const Value first = resolved_within(document, items[i], 0);
    if (!first.is_number()) break;
    const std::uint32_t c = clamped_code(first.as_number());
    Value referenced;
    const Value* second = &items[i + 1];
    if (second->is(Value::Kind::Reference)) {
      // A referenced inner array may hold only as many items as the budget still has left.
      referenced = resolved_within(document, *second, kMaxWidthElements - std::min(read, kMaxWidthElements));
      second = &referenced;
    }
    if (second->is(Value::Kind::Array)) {
      // A referenced array was built whole to be read: all of it counts.
      const bool built_here = second == &referenced;
      if (built_here) read += second->items().size();
      std::uint64_t code = c;
      for (const Value& element : second->items()) {
        if (code > kMaxTwoByteCode || (!built_here && read >= kMaxWidthElements)) break;
        if (!built_here) ++read;
        const Value width = resolved_within(document, element, 0);
        if (width.is_number()) assign(code, width.as_number());
        ++code;
      }
      i += 2;
      continue;
    }
    // The range form needs a numeric end and a third element; anything else ends the reading.
    if (!second->is_number() || i + 2 >= items.size()) break;
    const Value width = resolved_within(document, items[i + 2], 0);
    if (!width.is_number()) break;
    // The range is cut to kMaxRangeSpan codes from c, whatever end it declares.
    const std::uint64_t last =
        std::min<std::uint64_t>(std::uint64_t{c} + (kMaxRangeSpan - 1), clamped_code(second->as_number()));
    for (std::uint64_t code = c; code <= last && code <= kMaxTwoByteCode && read < kMaxWidthElements; ++code) {
      ++read;
      assign(code, width.as_number());
    }
    i += 3;
  }
  return widths;
}

// What a font's /FontDescriptor gives: whether it is a dictionary, its /Flags, and whether any
// font file stream is embedded.
struct Descriptor {
  bool present = false;
  Value value;
  std::int64_t flags = 0;
  bool embedded = false;
};

// For a Type0 font the caller passes its descendant CIDFont as holder, since the descriptor is
// read from there.
Descriptor read_descriptor(const pdf::Document& document, const Value& holder) {
  Descriptor descriptor;
  descriptor.value = resolved_entry(document, holder, "FontDescriptor");
  descriptor.present = descriptor.value.is(Value::Kind::Dictionary);
  if (!descriptor.present) return descriptor;
  const Value flags = resolved_entry(document, descriptor.value, "Flags");
  if (flags.is_number()) descriptor.flags = saturating_int(flags.as_number());
  descriptor.embedded = descriptor.value.find("FontFile") != nullptr ||
                        descriptor.value.find("FontFile2") != nullptr ||
                        descriptor.value.find("FontFile3") != nullptr;
  return descriptor;
}

// Gives one character per map entry, in map order, to measure with installed fonts. An empty text
// stands in as a space, so the result keeps the map's length and can be paired with it by
// position.
std::u32string first_characters(const CodeMap& map) {
  std::u32string characters;
  characters.reserve(map.size());
  for (const auto& [code, text] : map) {
    if (text.empty()) {
      characters.push_back(U' ');
      continue;
    }
    // The texts are valid UTF-8 built here; decode the first character.
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    // The lead byte fixes the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four. For example, "é" is C3 A9, which gives (0x03 << 6) | 0x29 = 0xE9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length && k < text.size(); ++k) cp = cp << 6 | (text[k] & 0x3F);
    characters.push_back(cp);
  }
  return characters;
}

// Advance of a space in the installed family and style. A missing, empty, non-positive or
// non-finite measure gives kDefaultSpaceAdvance.
double measured_space(const FontEnvironment& environment, const std::string& family, bool bold, bool italic) {
  const auto advances = installed_font_glyph_metrics(environment.catalog, family, bold, italic, U" ");
  if (!advances || advances->empty() || !(advances->front() > 0) || !std::isfinite(advances->front())) {
    return kDefaultSpaceAdvance;
  }
  return advances->front();
}


}  // namespace


// Follows a reference through document.resolve. A failure gives an empty Value, so callers test
// the kind of the result rather than an error.
Value resolved(const pdf::Document& document, const Value& value) {
  if (!value.is(Value::Kind::Reference)) return value;
  auto result = document.resolve(value);
  return result ? std::move(result).value() : Value();
}

// Callers cannot tell a missing key from an unresolvable reference: both give an empty Value.
Value resolved_entry(const pdf::Document& document, const Value& dictionary, std::string_view key) {
  const Value* entry = dictionary.find(key);
  return entry == nullptr ? Value() : resolved(document, *entry);
}

// Gives the decoded bytes of the stream a reference leads to, with max_bytes passed on to
// stream_data. It gives nullopt when the value is direct, when the chain reaches kMaxReferenceHops
// or ends in a non-stream, or when the data cannot be read.
std::optional<std::string> stream_bytes(const pdf::Document& document, const Value& value, std::size_t max_bytes) {
  // Streams are always indirect objects; a direct "stream" value has no data to read.
  if (!value.is(Value::Kind::Reference)) return std::nullopt;
  // Follow a chain of references to the stream object itself.
  Value current = value;
  // Each hop must land on either the stream or another reference, and current always holds the
  // reference to the last object read.
  for (int hop = 0;; ++hop) {
    if (hop >= pdf::kMaxReferenceHops) return std::nullopt;
    auto next = document.object(current.as_reference());
    if (!next) return std::nullopt;
    if (next->is(Value::Kind::Stream)) break;
    if (!next->is(Value::Kind::Reference)) return std::nullopt;
    current = std::move(next).value();
  }
  auto data = document.stream_data(current.as_reference(), max_bytes);
  if (!data) return std::nullopt;
  return std::move(data).value();
}

// Lists the stream objects of a page's /Contents, which may be one reference or an array of them,
// and that array may itself be referenced. The result is all or nothing: one part that is direct
// or does not lead to a stream gives nullopt for the whole page.
std::optional<std::vector<pdf::ObjectRef>> page_content_streams(const pdf::Document& document, pdf::ObjectRef page) {
  auto page_value = document.object(page);
  if (!page_value) return std::nullopt;
  const Value* contents = page_value->find("Contents");
  if (contents == nullptr) return std::nullopt;

  // top is resolved only to test for an array. A single entry is kept as written, so it is still a
  // reference for the loop below.
  const Value top = resolved(document, *contents);
  Value::Array parts;
  if (top.is(Value::Kind::Array)) {
    parts = top.items();
  } else {
    parts.push_back(*contents);
  }
  std::vector<pdf::ObjectRef> streams;
  streams.reserve(parts.size());
  for (const Value& part : parts) {
    // Streams are always indirect objects; a direct "stream" value has no data to read. A chain
    // of references is followed to the stream object itself.
    if (!part.is(Value::Kind::Reference)) return std::nullopt;
    Value current = part;
    for (int hop = 0;; ++hop) {
      if (hop >= pdf::kMaxReferenceHops) return std::nullopt;
      auto next = document.object(current.as_reference());
      if (!next) return std::nullopt;
      if (next->is(Value::Kind::Stream)) break;
      if (!next->is(Value::Kind::Reference)) return std::nullopt;
      current = std::move(next).value();
    }
    streams.push_back(current.as_reference());
  }
  return streams;
}

// Joins a page's decoded streams, each followed by a line feed so a token ending one stream does
// not run into one starting the next. A reader passed in shares its bounds and its decoded streams
// with other pages. Without one, a reader with the page and job bounds is built and lives only for
// this call.
std::optional<std::string> page_content_from_document(const pdf::Document& document, pdf::ObjectRef page,
                                                      pdf::ContentReader* reader) {
  const std::optional<std::vector<pdf::ObjectRef>> streams = page_content_streams(document, page);
  if (!streams) return std::nullopt;
  std::optional<pdf::ContentReader> own;
  if (reader == nullptr) {
    reader = &own.emplace(document, kMaxPageContentBytes, pdf::kMaxJobContentBytes, pdf::kMaxKeptContentBytes,
                          pdf::Decoding::AsTheLibrary);
  }
  std::string content;
  for (const pdf::ObjectRef stream : *streams) {
    // An undecodable part gives no content at all: reading its stored bytes would show garbage as
    // text, and an edit written back would lose what that part draws.
    if (!reader->append(stream, content)) return std::nullopt;
    if (content.size() >= kMaxPageContentBytes) return std::nullopt;  // no room for the line feed
    content += '\n';
  }
  return content;
}

// Finds the page's /Resources, inherited from the nearest node up the page tree that has a
// dictionary there. The visited set stops a /Parent cycle and kMaxResourceLookups caps the depth.
// Either of these gives nullopt, as does a /Parent that is missing or not a reference.
std::optional<Value> page_resources(const pdf::Document& document, pdf::ObjectRef page) {
  auto node = document.object(page);
  if (!node) return std::nullopt;
  Value current = std::move(node).value();
  std::set<pdf::ObjectRef> visited{page};
  for (int examined = 0; examined < kMaxResourceLookups; ++examined) {
    if (const Value* resources = current.find("Resources")) {
      Value dictionary = resolved(document, *resources);
      if (dictionary.is(Value::Kind::Dictionary)) return dictionary;
    }
    const Value* parent = current.find("Parent");
    if (parent == nullptr || !parent->is(Value::Kind::Reference)) return std::nullopt;
    if (!visited.insert(parent->as_reference()).second) return std::nullopt;
    auto next = document.object(parent->as_reference());
    if (!next) return std::nullopt;
    current = std::move(next).value();
  }
  return std::nullopt;
}

// A null catalog means no installed fonts: no families are listed here, and no metrics are given
// below.
std::vector<std::string> collect_family_names(const fonts::FontCatalog* catalog) {
  if (catalog == nullptr) return {};
  return catalog->family_names();
}

std::optional<std::vector<double>> installed_font_glyph_metrics(const fonts::FontCatalog* catalog,
                                                                std::string_view family, bool bold, bool italic,
                                                                std::u32string_view characters) {
  if (catalog == nullptr) return std::nullopt;
  return fonts::installed_font_glyph_metrics(*catalog, family, bold, italic, characters);
}

// Tracks the current noted font through q/Q and Tf, and adds each show operator's codes under that
// font's id. A Q with no saved state leaves the current font as it is. A Tf naming a font not in
// noted clears the current font, so text shown after it is not counted for the previous font.
void note_operation_codes(const ContentOperation& operation, const NotedFonts& noted, CodeNoting& state,
                          UsedCodeMap& used) {
  const std::string_view op = operation.operator_name;
  if (op == "q") {
    state.stack.push_back(state.current);
  } else if (op == "Q") {
    if (!state.stack.empty()) {
      state.current = state.stack.back();
      state.stack.pop_back();
    }
  } else if (op == "Tf") {
    if (operation.operands.empty() || !operation.operands[0].is(TokenKind::Name)) return;
    const auto found = noted.find(operation.operands[0].bytes());
    state.current = found == noted.end() ? std::nullopt : std::optional<NotedFont>(found->second);
  } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
    if (!state.current || operation.operands.empty()) return;
    // The text operand is the last one for every show operator; for " the two spacing numbers come
    // before it.
    add_shown_codes(operation.operands.back(), state.current->two_byte, used[state.current->id]);
  }
}

namespace {

void note_pages_codes(const pdf::Document& document, std::span<const pdf::ObjectRef> pages, UsedCodeMap& used) {
  // One reading of every page: a stream the pages share is decoded once, and what they decode
  // together is bounded as one job.
  pdf::ContentReader reader(document, kMaxPageContentBytes, pdf::kMaxJobContentBytes, pdf::kMaxKeptContentBytes,
                            pdf::Decoding::AsTheLibrary);
  // Streams of pages whose /Contents cannot be listed are not registered, and note_page_codes then
  // reads nothing for those pages.
  for (pdf::ObjectRef page : pages) {
    if (auto streams = page_content_streams(document, page)) {
      for (const pdf::ObjectRef stream : *streams) reader.expect(stream);
    }
  }
  for (pdf::ObjectRef page : pages) note_page_codes(document, page, used, reader);
}

}  // namespace

// Eager form of code noting that reads every listed page now; PageFontCache builds the same map
// lazily.
UsedCodeMap build_used_code_map(const pdf::Document& document, std::span<const pdf::ObjectRef> pages) {
  UsedCodeMap used;
  note_pages_codes(document, pages, used);
  return used;
}

// Reads what the font dictionary alone gives: subtype, base name without a subset tag, style,
// metrics, code-to-text map, widths, and whether its text can be rewritten. Nothing here depends
// on which codes pages use; finish_font adds that part.
FontShape analyse_font_shape(const pdf::Document& document, const Value& font, const FontEnvironment& environment) {
  FontShape shape;
  PageFont& result = shape.font;
  const Value subtype_value = resolved_entry(document, font, "Subtype");
  const std::string subtype = subtype_value.is(Value::Kind::Name) ? subtype_value.text() : std::string();
  const bool type0 = subtype == "Type0";
  const bool simple = subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType";

  const Value base_font = resolved_entry(document, font, "BaseFont");
  std::string name = base_font.is(Value::Kind::Name) ? valid_utf8(base_font.text()) : std::string();
  bool subset = false;
  // A subset tag is six characters and a plus sign. "ABCDEF+Times-Bold" leaves "Times-Bold" and
  // marks the font as a subset, and the style is then read from that name in lower case.
  if (name.size() >= 8 && name[6] == '+') {
    name.erase(0, 7);
    subset = true;
  }
  const std::string style_key = ascii_lower(name);

  std::optional<Value> descendant;
  if (type0) {
    const Value descendants = resolved_entry(document, font, "DescendantFonts");
    // Only the first descendant is read. If it is missing or not a dictionary, descendant stays
    // empty and the descriptor is looked for on the Type0 font itself.
    if (descendants.is(Value::Kind::Array) && !descendants.items().empty()) {
      Value first = resolved(document, descendants.items().front());
      if (first.is(Value::Kind::Dictionary)) descendant = std::move(first);
    }
  }
  const Descriptor descriptor = read_descriptor(document, descendant ? *descendant : font);

  result.italic = style_key.find("italic") != std::string::npos || style_key.find("oblique") != std::string::npos;
  result.bold = style_key.find("bold") != std::string::npos || style_key.find("black") != std::string::npos ||
                style_key.find("heavy") != std::string::npos;
  // The descriptor can turn italic or bold on but never off: an italic angle beyond one degree, or
  // a weight of 600 or more, sets them. Ascent is kept only when positive and descent only when
  // negative; otherwise the PageFont's defaults stay.
  if (descriptor.present) {
    const Value angle = resolved_entry(document, descriptor.value, "ItalicAngle");
    if (angle.is_number() && std::fabs(angle.as_number()) > 1.0) result.italic = true;
    const Value weight = resolved_entry(document, descriptor.value, "FontWeight");
    if (weight.is_number() && weight.as_number() >= 600) result.bold = true;
    const double ascent = number_or(resolved_entry(document, descriptor.value, "Ascent"), 0);
    const double descent = number_or(resolved_entry(document, descriptor.value, "Descent"), 0);
    if (ascent > 0) result.ascent = ascent;
    if (descent < 0) result.descent = descent;
  }
  // Flag value 2 is the Serif bit of the PDF descriptor flags; a name starting with "times" also
  // counts as serif.
  const bool serif = (descriptor.flags & 2) != 0 || style_key.starts_with("times");

  // ToUnicode is parsed only up to the code space of the font kind, so a simple font's map stops
  // at kMaxSimpleCode.
  const std::uint32_t max_code = type0 ? kMaxTwoByteCode : kMaxSimpleCode;
  CodeMap to_unicode;
  if (const Value* entry = font.find("ToUnicode")) {
    if (auto cmap = stream_bytes(document, *entry, kMaxToUnicodeBytes)) to_unicode = parse_to_unicode(*cmap, max_code);
  }

  shape.family = choose_family(name, serif, environment.installed_families);
  const std::string& family = shape.family;
  // The label pairs the font's own name with the family chosen to stand in for it.
  result.label = name + "|" + family;

  if (type0) {
    result.two_byte = true;
    result.code_map = std::move(to_unicode);
    // Only a Type0 font with Identity-H encoding and a readable descendant is rewritable; with
    // Identity-H, two-byte codes map one to one onto CIDs.
    result.rewritable = descendant.has_value() && resolved_entry(document, font, "Encoding").is_name("Identity-H");
    result.missing_width = 1000;
    if (descendant) {
      // /DW defaults to 1000 when it is absent or not a finite number.
      result.missing_width = number_or(resolved_entry(document, *descendant, "DW"), 1000);
      result.widths = type0_widths(document, resolved_entry(document, *descendant, "W"));
    }
  } else if (simple) {
    // Fonts whose names start with Symbol or ZapfDingbats are never rewritable. With the Symbolic
    // flag (value 4) set, a font is rewritable only if a ToUnicode map or an /Encoding entry is
    // present. All other simple fonts are rewritable.
    if (style_key.starts_with("symbol") || style_key.starts_with("zapfdingbats")) {
      result.rewritable = false;
    } else if ((descriptor.flags & 4) != 0) {
      result.rewritable = !to_unicode.empty() || font.find("Encoding") != nullptr;
    } else {
      result.rewritable = true;
    }
    result.code_map = simple_code_map(document, font, to_unicode);
    // Marks that /Encoding is absent or does not resolve, so the codes' text rests on the WinAnsi
    // base alone.
    result.guessed_high_codes = resolved_entry(document, font, "Encoding").is_null();
    // The map iterates in ascending code order, so each insert at end() lands in the right place.
    for (const auto& entry : to_unicode) result.to_unicode_codes.insert(result.to_unicode_codes.end(), entry.first);
    const Value widths = resolved_entry(document, font, "Widths");
    if (widths.is(Value::Kind::Array)) {
      result.declared_widths = true;
      // /Widths gives widths from /FirstChar on, one code per element; a missing /FirstChar starts
      // at 0, and elements past kMaxSimpleCode are ignored. With /FirstChar 32 and /Widths [250
      // 333], codes 32 and 33 get 250 and 333.
      const std::uint32_t first = clamped_code(number_or(resolved_entry(document, font, "FirstChar"), 0));
      std::uint64_t code = first;
      for (const Value& element : widths.items()) {
        if (code > kMaxSimpleCode) break;
        const Value width = resolved_within(document, element, 0);
        if (width.is_number() && std::isfinite(width.as_number())) {
          result.widths[static_cast<std::uint32_t>(code)] = width.as_number();
        }
        ++code;
      }
      result.missing_width =
          descriptor.present ? number_or(resolved_entry(document, descriptor.value, "MissingWidth"), 0) : 0;
    } else {
      // Without /Widths, each mapped code gets the installed family's advance for its first
      // character. The pairing by position is used only when one advance comes back per character;
      // otherwise widths stay empty and every code falls to missing_width 500.
      const std::u32string characters = first_characters(result.code_map);
      const auto advances =
          installed_font_glyph_metrics(environment.catalog, family, result.bold, result.italic, characters);
      if (advances && advances->size() == characters.size()) {
        std::size_t k = 0;
        for (const auto& entry : result.code_map) {
          const double advance = (*advances)[k++];
          if (std::isfinite(advance)) result.widths[entry.first] = advance;
        }
      }
      result.missing_width = 500;
    }
  }
  // Other subtypes (Type3 among them) keep no text at all: their glyphs are drawings.

  shape.embedded = descriptor.embedded;
  shape.subset = subset;
  shape.type0 = type0;
  return shape;
}

// Adds what needs the used-code map: used_codes and space_advance. An embedded subset font keeps
// only the codes pages were seen showing in it, which is an empty set when it has no id or nothing
// was noted. An embedded Type0 font that is not a subset takes every mapped code. In any other
// case used_codes is left as it was.
void finish_font(FontShape& shape, std::optional<pdf::ObjectRef> id, const FontEnvironment& environment) {
  PageFont& result = shape.font;
  if (shape.embedded && shape.subset) {
    std::set<std::uint32_t> used;
    if (id) {
      const auto found = environment.used_code_map.find(*id);
      if (found != environment.used_code_map.end()) used = found->second;
    }
    result.used_codes = std::move(used);
  } else if (shape.embedded && shape.type0) {
    std::set<std::uint32_t> codes;
    for (const auto& entry : result.code_map) codes.insert(entry.first);
    result.used_codes = std::move(codes);
  }

  // The space advance comes from the smallest code that maps to " " and, when a used_codes set
  // exists, is in it. A non-positive width for it gives kDefaultSpaceAdvance, and with no such
  // code the space is measured in the installed family.
  std::optional<std::uint32_t> space_code;
  for (const auto& [code, text] : result.code_map) {
    if (text != " ") continue;
    if (result.used_codes && !result.used_codes->contains(code)) continue;
    space_code = code;
    break;  // the map is ordered: this is the smallest
  }
  if (space_code) {
    const double width = glyph_width(result, *space_code);
    result.space_advance = width > 0 ? width : kDefaultSpaceAdvance;
  } else {
    result.space_advance = measured_space(environment, shape.family, result.bold, result.italic);
  }
}

// Runs both steps in a row; environment.used_code_map must already be built, since finish_font
// reads it.
PageFont analyse_font(const pdf::Document& document, const Value& font, std::optional<pdf::ObjectRef> id,
                      const FontEnvironment& environment) {
  FontShape shape = analyse_font_shape(document, font, environment);
  finish_font(shape, id, environment);
  return std::move(shape.font);
}

// Analyses every dictionary in the page's font resource. Entries given directly have no id, so an
// embedded subset among them gets an empty used_codes set.
PageFonts analyse_page_fonts(const pdf::Document& document, pdf::ObjectRef page, const FontEnvironment& environment) {
  PageFonts fonts;
  const std::optional<Value> resources = page_resources(document, page);
  if (!resources) return fonts;
  const Value font_dictionary = resolved_entry(document, *resources, "Font");
  if (!font_dictionary.is(Value::Kind::Dictionary)) return fonts;
  for (const auto& [key, value] : font_dictionary.entries()) {
    const Value font = resolved(document, value);
    if (!font.is(Value::Kind::Dictionary)) continue;
    std::optional<pdf::ObjectRef> id;
    if (value.is(Value::Kind::Reference)) id = value.as_reference();
    fonts.emplace(key, analyse_font(document, font, id, environment));
  }
  return fonts;
}

// Pages whose reference cannot be had are left out, so the result may be shorter than page_count.
std::vector<pdf::ObjectRef> document_pages(const pdf::Document& document) {
  std::vector<pdf::ObjectRef> pages;
  pages.reserve(document.page_count());
  for (std::size_t i = 0; i < document.page_count(); ++i) {
    if (auto ref = document.page_ref(i)) pages.push_back(*ref);
  }
  return pages;
}

// Builds the environment eagerly, noting codes from every page before any font is finished.
FontEnvironment make_font_environment(const pdf::Document& document, const fonts::FontCatalog* catalog) {
  FontEnvironment environment;
  environment.catalog = catalog;
  environment.installed_families = collect_family_names(catalog);
  const std::vector<pdf::ObjectRef> pages = document_pages(document);
  environment.used_code_map = build_used_code_map(document, pages);
  return environment;
}

// Created on first use with no used codes; complete_used_codes fills its used_code_map later.
const FontEnvironment& PageFontCache::base_environment() {
  if (!environment_) {
    environment_.emplace();
    environment_->catalog = catalog_;
    environment_->installed_families = collect_family_names(catalog_);
  }
  return *environment_;
}

// Builds, once for each page index, the table of that page's fonts. Fonts given by reference go
// into by_id_ and are analysed once however many pages name them; direct fonts are kept with the
// page. Returns nullptr only when the page reference cannot be had; a page without a font
// dictionary gets an empty index.
PageFontCache::PageIndex* PageFontCache::index_of(const pdf::Document& document, std::size_t page_index) {
  auto ref = document.page_ref(page_index);
  if (!ref) return nullptr;
  if (auto found = index_.find(page_index); found != index_.end()) return &found->second;
  const FontEnvironment& environment = base_environment();
  PageIndex& index = index_[page_index];
  const Value font_dictionary = page_font_dictionary(document, *ref);
  if (!font_dictionary.is(Value::Kind::Dictionary)) return &index;
  index.noted = noted_fonts(document, font_dictionary);
  for (const auto& [key, value] : font_dictionary.entries()) {
    const Value font = resolved(document, value);
    if (!font.is(Value::Kind::Dictionary)) continue;
    Analysis* analysis = nullptr;
    if (value.is(Value::Kind::Reference)) {
      auto [entry, inserted] = by_id_.try_emplace(value.as_reference());
      if (inserted) {
        entry->second.shape = analyse_font_shape(document, font, environment);
        entry->second.id = value.as_reference();
      }
      analysis = &entry->second;
    } else {
      analysis = &index.direct.emplace_back(Analysis{analyse_font_shape(document, font, environment), {}, false});
    }
    index.analyses.emplace(key, analysis);
    index.refs.emplace(key, &analysis->shape.font);
  }
  return &index;
}

// Notes codes on every page not already noted through wants_codes, then clears that record, since
// codes_complete_ stops any later noting.
void PageFontCache::complete_used_codes(const pdf::Document& document) {
  if (codes_complete_) return;
  base_environment();
  std::vector<pdf::ObjectRef> pages = document_pages(document);
  std::erase_if(pages, [this](pdf::ObjectRef page) { return noted_pages_.contains(page); });
  note_pages_codes(document, pages, environment_->used_code_map);
  noted_pages_.clear();
  codes_complete_ = true;
}

// Finishing has to wait until used codes are complete, because finish_font reads used_code_map.
// Each shared analysis is finished once and copied into every page's PageFonts, which is then
// cached per page index.
const PageFonts* PageFontCache::page_fonts(const pdf::Document& document, std::size_t page_index) {
  if (!document.page_ref(page_index)) return nullptr;
  if (auto found = pages_.find(page_index); found != pages_.end()) return &found->second;
  // index cannot be null here, because the page reference was checked above.
  PageIndex* index = index_of(document, page_index);
  complete_used_codes(document);
  PageFonts fonts;
  for (const auto& [key, analysis] : index->analyses) {
    if (!analysis->finished) {
      finish_font(analysis->shape, analysis->id, *environment_);
      analysis->finished = true;
    }
    fonts.emplace_hint(fonts.end(), key, analysis->shape.font);
  }
  auto [inserted, _] = pages_.emplace(page_index, std::move(fonts));
  return &inserted->second;
}

// Gives the unfinished font shapes for reading lines without waiting for used codes; the cache
// owns what the pointers refer to.
const PageFontRefs* PageFontCache::line_fonts(const pdf::Document& document, std::size_t page_index) {
  const PageIndex* index = index_of(document, page_index);
  return index == nullptr ? nullptr : &index->refs;
}

// Starts noting a page's codes only while codes are incomplete and the page has not been noted,
// and a page with no referenced fonts is marked noted at once. After a true result the caller must
// pass each operation to note_codes and then call done_noting.
bool PageFontCache::wants_codes(const pdf::Document& document, std::size_t page_index) {
  if (codes_complete_) return false;
  auto ref = document.page_ref(page_index);
  if (!ref || noted_pages_.contains(*ref)) return false;
  const PageIndex* index = index_of(document, page_index);
  if (index->noted.empty()) {
    noted_pages_.insert(*ref);
    return false;
  }
  noting_ = Noting{{}, index, *ref};
  return true;
}

// Works on the page and font state that wants_codes set up.
void PageFontCache::note_codes(const ContentOperation& operation) {
  note_operation_codes(operation, noting_.page->noted, noting_.state, environment_->used_code_map);
}

// Marks the page noted so complete_used_codes skips it, then resets the noting state.
void PageFontCache::done_noting() {
  noted_pages_.insert(noting_.ref);
  noting_ = Noting{};
}

// Edited content, when given, takes the place of the page's own streams, but the page must still
// exist.
std::optional<std::string> page_content_bytes(const pdf::Document& document, std::size_t page_index,
                                              const std::string* edited) {
  auto ref = document.page_ref(page_index);
  if (!ref) return std::nullopt;
  if (edited != nullptr) return *edited;
  return page_content_from_document(document, *ref);
}

// Reads a page's text lines with the cache's line fonts. Edited content is never noted, so the
// used-code map reflects only the document's own pages.
std::vector<TextLine> page_text_lines(const pdf::Document& document, PageFontCache& fonts, std::size_t page_index,
                                      const std::string* edited) {
  const std::optional<std::string> content = page_content_bytes(document, page_index, edited);
  if (!content) return {};
  const PageFontRefs* page_fonts = fonts.line_fonts(document, page_index);
  if (page_fonts == nullptr) return {};
  // The page's own content is read here anyway: its codes go to the map of used codes in the same pass.
  if (edited == nullptr && fonts.wants_codes(document, page_index)) {
    std::vector<TextLine> lines =
        read_text_lines(*content, *page_fonts, [&fonts](const ContentOperation& operation) { fonts.note_codes(operation); });
    fonts.done_noting();
    return lines;
  }
  return read_text_lines(*content, *page_fonts);
}

}  // namespace tarvix::content
