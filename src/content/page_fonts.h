// The fonts of a page as the line editor needs them: text of each code, widths, rewritability, style.
// Owns the reading of font dictionaries, ToUnicode maps and width arrays, and the per-page cache of that work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/family_mapping.h"
#include "pdf/document.h"
#include "pdf/value.h"

namespace tarvix::fonts {
class FontCatalog;
}

namespace tarvix::content {

// Bounds on what a font declares. Codes beyond the byte width of the font can never be shown or
// written back, so they are not kept; the rest bound the work a crafted map or array can cause.
inline constexpr std::uint32_t kMaxSimpleCode = 0xFF;
inline constexpr std::uint32_t kMaxTwoByteCode = 0xFFFF;
inline constexpr std::size_t kMaxToUnicodeBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxRangeSpan = 65536;
inline constexpr std::size_t kMaxDestinationBytes = 512;  // one mapped text, UTF-16 bytes
inline constexpr std::size_t kMaxWidthElements = 1u << 20;

using CodeMap = std::map<std::uint32_t, std::string>;  // code → UTF-8 text
using WidthMap = std::map<std::uint32_t, double>;      // code → thousandths of an em

struct PageFont {
  std::string label;  // "Name|Family"
  CodeMap code_map;
  WidthMap widths;
  double missing_width = 0;
  std::optional<std::set<std::uint32_t>> used_codes;
  double space_advance = 250;
  double ascent = 800;
  double descent = -200;
  bool two_byte = false;
  bool rewritable = false;
  bool bold = false;
  bool italic = false;
};

// Keyed by the raw bytes of the /Font dictionary key, as "Tf" names it.
using PageFonts = std::map<std::string, PageFont, std::less<>>;

double glyph_width(const PageFont& font, std::uint32_t code);

// What every font analysis of one document shares.
struct FontEnvironment {
  const fonts::FontCatalog* catalog = nullptr;  // none: no installed family can be measured
  std::vector<std::string> installed_families;
  UsedCodeMap used_code_map;
};

// The document's pages in order, as object ids (pages the library cannot name are left out).
std::vector<pdf::ObjectRef> document_pages(const pdf::Document& document);

FontEnvironment make_font_environment(const pdf::Document& document, const fonts::FontCatalog* catalog);

// One font dictionary; `id` is its object id when the page refers to it indirectly.
PageFont analyse_font(const pdf::Document& document, const pdf::Value& font, std::optional<pdf::ObjectRef> id,
                      const FontEnvironment& environment);

// Every dictionary entry of the page's /Font resources; an empty map for a page without fonts.
PageFonts analyse_page_fonts(const pdf::Document& document, pdf::ObjectRef page, const FontEnvironment& environment);

// The text each code of a ToUnicode map stands for; codes above max_code are dropped.
CodeMap parse_to_unicode(std::string_view cmap, std::uint32_t max_code);

// Windows-1252 text of a code; none for control codes and the five undefined ones.
std::optional<char32_t> winansi_to_unicode(std::uint32_t code);

// The character a glyph name stands for: the WinAnsi names, fi, fl, dotlessi, uniXXXX and uXXXX.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);

// Each page analysed once; the environment is built on the first analysis and shared.
class PageFontCache {
 public:
  explicit PageFontCache(const fonts::FontCatalog* catalog) : catalog_(catalog) {}

  // The page's fonts, or nullptr when the document has no such page.
  const PageFonts* page_fonts(const pdf::Document& document, std::size_t page_index);

  const FontEnvironment* environment() const { return environment_ ? &*environment_ : nullptr; }

 private:
  const fonts::FontCatalog* catalog_;
  std::optional<FontEnvironment> environment_;
  std::map<std::size_t, PageFonts> pages_;
};

}  // namespace tarvix::content
