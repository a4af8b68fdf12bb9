// The open line-editing session: the document edited in memory, its edited pages and undo list.
// Owns the session record, how one is opened from a file's bytes, and the errors of line editing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/page_content.h"
#include "base/file_copy.h"
#include "base/result.h"
#include "pdf/document.h"
#include "pdf/value.h"

namespace tarvix::fonts {
class FontCatalog;
}

namespace tarvix::text_edit {

struct PageEdit {
  std::string content;  // the page's whole content after every edit so far, unencoded
  bool needs_text_font = false;
  friend bool operator==(const PageEdit&, const PageEdit&) = default;
};

struct TextUndoEntry {
  std::uint32_t page = 0;
  std::optional<PageEdit> previous;  // none: the page had no edit before
};

enum class TextEditErrorKind : std::uint8_t { Protected, Locked, NoFont, Other };

struct TextEditError {
  TextEditErrorKind kind = TextEditErrorKind::Other;
  std::string detail;  // Other only
};

// The catalogue text of the error; for Other, the heading, a blank line and the detail.
std::string text_edit_error_message(const TextEditError& error);

// The opened document's bytes for the whole session: a private mapped copy of the file, or the
// bytes held in memory where no copy could be made.
using OriginalBytes = KeptBytes;

struct TextEditSession {
  explicit TextEditSession(const fonts::FontCatalog* catalog) : fonts(catalog), catalog(catalog) {}
  TextEditSession(const TextEditSession&) = delete;
  TextEditSession& operator=(const TextEditSession&) = delete;

  std::filesystem::path path;
  // Never changed: the document reads it in place, and every edited document begins with it.
  OriginalBytes original_bytes;
  std::optional<pdf::Document> document;
  std::map<std::uint32_t, pdf::ObjectRef> page_map;
  std::map<std::uint32_t, PageEdit> edited_pages;  // ascending: the order pages are written in
  std::vector<TextUndoEntry> undo_list;            // oldest first
  // Page fonts, installed families and used codes, each analysed once per session.
  content::PageFontCache fonts;
  const fonts::FontCatalog* catalog;  // none: nothing can be drawn as outlines
};

// Loads the bytes; an encrypted document is Protected, a load failure Other with the reason, and so
// is a document no revision can be appended to (one readable only after repairs): its edits could
// never be saved.
Result<std::unique_ptr<TextEditSession>, TextEditError> open_text_session(OriginalBytes bytes,
                                                                         const fonts::FontCatalog* catalog);

// The content the page's lines are read from: its edit when it has one, else its own streams.
std::optional<std::string> session_page_content(const TextEditSession& session, std::uint32_t page);

// The lines of the page as the editing page sees them; empty for a page without content or fonts.
std::vector<content::TextLine> session_text_lines(TextEditSession& session, std::uint32_t page);

}  // namespace tarvix::text_edit
