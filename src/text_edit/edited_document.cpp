/*
 * Builds the bytes of an edited document from a text-edit session, and takes back the last line
 * rewrite. `build_edited_pdf` loads the session's original bytes into a fresh document. For each
 * entry of `edited_pages` it appends one compressed content stream, adds the invisible text font
 * at most once when an edit needs it, and replaces the page object so that its Contents, and
 * Resources when needed, point at the new data. `undo_last_edit` pops the undo list and restores
 * or erases the matching `edited_pages` entry, which is exactly what `build_edited_pdf` reads.
 */
#include "text_edit/edited_document.h"

#include <optional>
#include <string>

#include "content/page_content.h"
#include "editor/editor_document.h"
#include "fonts/invisible_text_font.h"
#include "base/internal_texts.h"
#include "pdf/incremental_writer.h"

namespace tarvix::text_edit {

namespace {

using pdf::Value;

TextEditError other(std::string detail) { return TextEditError{TextEditErrorKind::Other, std::move(detail)}; }

// The page's resources with the text-layer font added under its resource name. Read from the
// document being updated, whose object ids are the session's.
Value resources_with_text_font(const pdf::Document& document, pdf::ObjectRef page, pdf::ObjectRef font) {
  // No resources, or resources that are not a dictionary, start from an empty dictionary so the
  // text font can still be set.
  std::optional<Value> inherited = content::page_resources(document, page);
  Value resources = inherited && inherited->is(Value::Kind::Dictionary) ? *inherited : Value::dictionary();
  // The Font entry is resolved first and its entries are copied into a new dictionary, so the
  // page's Resources carry the existing fonts inline with the text font set beside them.
  const Value fonts = content::resolved_entry(document, resources, "Font");
  Value font_dictionary = fonts.is(Value::Kind::Dictionary) ? Value::dictionary(fonts.entries()) : Value::dictionary();
  font_dictionary.set(std::string(fonts::kInvisibleFontName), Value::reference(font));
  resources.set("Font", std::move(font_dictionary));
  return resources;
}

}  // namespace

bool undo_last_edit(TextEditSession& session) {
  if (session.undo_list.empty()) return false;
  // The entry leaves the list only once the page is back: a failure on the way loses no step.
  TextUndoEntry& entry = session.undo_list.back();
  // The page's previous edit comes back when there was one; without one the entry is erased, so
  // the page is built from the original again.
  if (entry.previous) {
    session.edited_pages[entry.page] = std::move(*entry.previous);
  } else {
    session.edited_pages.erase(entry.page);
  }
  session.undo_list.pop_back();
  return true;
}

Result<std::vector<std::uint8_t>, TextEditError> build_edited_pdf(const TextEditSession& session) {
  // With nothing edited, no revision is written: the original bytes are returned as a vector.
  if (session.edited_pages.empty()) return session.original_bytes.to_vector();
  // A fresh document for the update: the session's own is only ever read.
  auto loaded = pdf::Document::load_borrowed(session.original_bytes);
  if (!loaded.ok()) return fail(other(pdf::error_text(loaded.error())));
  const pdf::Document& document = loaded.value();
  pdf::IncrementalUpdate update(document);
  // Shared by every edited page of this build, so the font objects are added to the update only
  // once.
  std::optional<pdf::ObjectRef> text_font;

  for (const auto& [page, edit] : session.edited_pages) {
    const auto id = session.page_map.find(page);
    // `page` is zero-based; the message shows it one-based, so page 0 reads as page 1.
    if (id == session.page_map.end()) return fail(other(texts::page_missing_text(page + 1)));
    auto stream = update.add_compressed_stream(Value::dictionary(), edit.content);
    if (!stream.ok()) return fail(other(pdf::error_text(stream.error())));

    std::optional<Value> resources;
    if (edit.needs_text_font) {
      if (!text_font) {
        auto added = fonts::add_invisible_text_font(update);
        if (!added.ok()) return fail(other(pdf::error_text(added.error())));
        text_font = added.value();
      }
      // The merged resources are read from the loaded original, not from the update, and each
      // edited page gets its own copy.
      resources = resources_with_text_font(document, id->second, *text_font);
    }

    // The page object comes from the original document; a changed copy of it replaces the object
    // in the update.
    auto page_object = document.object(id->second);
    if (!page_object.ok()) return fail(other(pdf::error_text(page_object.error())));
    Value dictionary = std::move(page_object).value();
    if (!dictionary.is(Value::Kind::Dictionary)) {
      return fail(other(texts::page_not_dictionary_text(page + 1)));
    }
    dictionary.set("Contents", Value::reference(stream.value()));
    if (resources) dictionary.set("Resources", std::move(*resources));
    update.replace_object(id->second, std::move(dictionary));
  }

  auto written = update.write(16384);
  if (!written.ok()) return fail(other(pdf::error_text(written.error())));
  // Any failure that `editor::check_original_prefix` reports on the original and written bytes
  // fails the build with its text, so unchecked output is never returned.
  if (auto prefix = editor::check_original_prefix(session.original_bytes, written.value()); !prefix.ok()) {
    return fail(other(prefix.error()));
  }
  return std::move(written).value();
}

}  // namespace tarvix::text_edit
