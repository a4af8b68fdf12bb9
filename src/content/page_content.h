// A page as the line editor reads it from a loaded document: content, resources, fonts and text lines.
// Owns every look-up in the object model and the font engine, leniently, and the per-page cache of font analyses.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/family_mapping.h"
#include "content/page_fonts.h"
#include "content/text_lines.h"
#include "pdf/content_reader.h"
#include "pdf/document.h"
#include "pdf/value.h"

namespace tarvix::fonts {
class FontCatalog;
}

namespace tarvix::content {

// A page whose streams together decode to more than this has no content for the line editor:
// one crafted page must not hold gigabytes of tokens in memory. Tighter than the bound of decoded
// content alone (pdf::kMaxPageContentBytes), as the editor keeps the page's tokens too.
inline constexpr std::size_t kMaxPageContentBytes = std::size_t{64} << 20;

// The streams the page's /Contents lists, each reference followed to its stream; none when the
// page has no /Contents or a part is not a stream; an empty array lists none.
std::optional<std::vector<pdf::ObjectRef>> page_content_streams(const pdf::Document& document, pdf::ObjectRef page);

// The page's content streams, decoded, each followed by one line feed; none when the page has no
// /Contents, a part is not a stream, or the whole passes kMaxPageContentBytes. An empty array
// gives empty content. Read through `reader` when a job reads several pages, else on its own.
std::optional<std::string> page_content_from_document(const pdf::Document& document, pdf::ObjectRef page,
                                                      pdf::ContentReader* reader = nullptr);

// The /Resources dictionary that applies to the page: its own, else the nearest ancestor's, looking
// at no more than the page and 31 ancestors.
std::optional<pdf::Value> page_resources(const pdf::Document& document, pdf::ObjectRef page);

// The value with references followed; null when it cannot be resolved.
pdf::Value resolved(const pdf::Document& document, const pdf::Value& value);

// The entry of a dictionary (or stream dictionary), resolved; null when absent or unresolvable.
pdf::Value resolved_entry(const pdf::Document& document, const pdf::Value& dictionary, std::string_view key);

// Decoded data of a stream given by `value` (a reference to a stream); none when it is not one,
// cannot be decoded, or passes max_bytes.
std::optional<std::string> stream_bytes(const pdf::Document& document, const pdf::Value& value,
                                        std::size_t max_bytes);

// The English family names of the catalog in its order; empty without a catalog.
std::vector<std::string> collect_family_names(const fonts::FontCatalog* catalog);

// Advances in thousandths of an em, one per character, in the installed family; none when there
// is no catalog or the family cannot be found.
std::optional<std::vector<double>> installed_font_glyph_metrics(const fonts::FontCatalog* catalog,
                                                                std::string_view family, bool bold, bool italic,
                                                                std::u32string_view characters);

// A font object that /Font resources refer to, as the map of used codes keys it.
struct NotedFont {
  pdf::ObjectRef id;
  bool two_byte = false;
};
using NotedFonts = std::map<std::string, NotedFont, std::less<>>;

// The font a walk over content shows with, as "Tf", "q" and "Q" set it.
struct CodeNoting {
  std::optional<NotedFont> current;
  std::vector<std::optional<NotedFont>> stack;
};

// Notes the codes one operation shows with a font of `noted`.
void note_operation_codes(const ContentOperation& operation, const NotedFonts& noted, CodeNoting& state,
                          UsedCodeMap& used);

// Walks the document's own content of every page (form XObjects are not entered) and notes the
// codes each font object shows.
UsedCodeMap build_used_code_map(const pdf::Document& document, std::span<const pdf::ObjectRef> pages);

// What every font analysis of one document shares.
struct FontEnvironment {
  const fonts::FontCatalog* catalog = nullptr;  // none: no installed family can be measured
  std::vector<std::string> installed_families;
  UsedCodeMap used_code_map;
};

// The document's pages in order, as object ids (pages the library cannot name are left out).
std::vector<pdf::ObjectRef> document_pages(const pdf::Document& document);

FontEnvironment make_font_environment(const pdf::Document& document, const fonts::FontCatalog* catalog);

// One font dictionary; `id` is its object id when the page refers to it indirectly. Never fails:
// what is missing or of the wrong kind takes its default.
PageFont analyse_font(const pdf::Document& document, const pdf::Value& font, std::optional<pdf::ObjectRef> id,
                      const FontEnvironment& environment);

// Every dictionary entry of the page's /Font resources; an empty map for a page without fonts.
PageFonts analyse_page_fonts(const pdf::Document& document, pdf::ObjectRef page, const FontEnvironment& environment);

// A font analysed up to what reading lines needs: all of PageFont but used_codes and space_advance,
// which wait for the codes the whole document shows. analyse_font is analyse_font_shape then finish_font.
struct FontShape {
  PageFont font;
  std::string family;
  bool embedded = false;
  bool subset = false;
  bool type0 = false;
};

FontShape analyse_font_shape(const pdf::Document& document, const pdf::Value& font,
                             const FontEnvironment& environment);

// Fills used_codes and space_advance from environment.used_code_map.
void finish_font(FontShape& shape, std::optional<pdf::ObjectRef> id, const FontEnvironment& environment);

// Each font object analysed once per document, whichever pages share it. Reading lines needs no
// map of used codes: pages read from the document note their codes as they are read, and the map
// is completed from the pages not yet read when whole fonts are first asked for.
class PageFontCache {
 public:
  explicit PageFontCache(const fonts::FontCatalog* catalog) : catalog_(catalog) {}

  // The page's fonts, whole, or nullptr when the document has no such page.
  const PageFonts* page_fonts(const pdf::Document& document, std::size_t page_index);

  // The page's fonts for reading its lines (used_codes and space_advance not final), or nullptr
  // when the document has no such page.
  const PageFontRefs* line_fonts(const pdf::Document& document, std::size_t page_index);

  // Whether the codes the page's own content shows are still wanted for the map of used codes.
  bool wants_codes(const pdf::Document& document, std::size_t page_index);

  // Notes what one operation of the page's own content shows; page by page, in content order,
  // after wants_codes and before done_noting.
  void note_codes(const ContentOperation& operation);
  void done_noting();

  // Built when whole fonts are first asked for.
  const FontEnvironment* environment() const { return codes_complete_ ? &*environment_ : nullptr; }

 private:
  struct Analysis {
    FontShape shape;
    std::optional<pdf::ObjectRef> id;
    bool finished = false;
  };
  struct PageIndex {
    std::map<std::string, Analysis*, std::less<>> analyses;
    PageFontRefs refs;
    NotedFonts noted;
    std::deque<Analysis> direct;  // fonts written into the page's resources, not shared
  };
  struct Noting {
    CodeNoting state;
    const PageIndex* page = nullptr;
    pdf::ObjectRef ref;
  };

  const FontEnvironment& base_environment();
  PageIndex* index_of(const pdf::Document& document, std::size_t page_index);
  void complete_used_codes(const pdf::Document& document);

  const fonts::FontCatalog* catalog_;
  std::optional<FontEnvironment> environment_;
  bool codes_complete_ = false;
  std::map<pdf::ObjectRef, Analysis> by_id_;
  std::map<std::size_t, PageIndex> index_;
  std::set<pdf::ObjectRef> noted_pages_;
  Noting noting_;
  std::map<std::size_t, PageFonts> pages_;
};

// The content the lines of a page refer to: `edited` when the page has been rewritten, else the
// page's own streams; none when the document has no such page or it has no content.
std::optional<std::string> page_content_bytes(const pdf::Document& document, std::size_t page_index,
                                              const std::string* edited = nullptr);

// The lines of a page, its fonts taken from (and kept in) the cache; empty when it has no content.
std::vector<TextLine> page_text_lines(const pdf::Document& document, PageFontCache& fonts, std::size_t page_index,
                                      const std::string* edited = nullptr);

}  // namespace tarvix::content
