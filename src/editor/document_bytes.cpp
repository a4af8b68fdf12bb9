#include "editor/document_bytes.h"

#include <algorithm>
#include <memory>

#include "editor/editor_document.h"
#include "files/file_error.h"
#include "base/file_io.h"
#include "base/internal_texts.h"
#include "base/json.h"
#include "files/document_key.h"

namespace tarvix::editor {

namespace {

// The editing page's document, kept as given: what the page saves later must extend these very
// bytes, even if another program changes the file meanwhile.
void answer_whole(CommandContext& context, const std::filesystem::path& path) {
  auto kept = keep_document(path);
  if (!kept.ok()) return context.reply_error(kept.error());
  auto given = std::make_shared<GivenDocument>(GivenDocument{path, kept->stamp, std::move(kept->bytes)});
  platform::Bytes bytes = given->bytes.to_vector();
  context.app.state.given_document.set(std::move(given));
  context.reply_bytes(std::move(bytes));
}

// The length, or the piece, of the file the page's key names. The key holds the file's
// modification time: a file rewritten since the page saw it is refused, never mixed.
void answer_part(CommandContext& context, const std::filesystem::path& path, const EditorDocumentArgs& args) {
  if (files::document_key(path) != *args.key) return context.reply_error(std::string(texts::kDocumentChanged));
  auto file = open_pdf_for_reading(path);
  if (!file.ok()) return context.reply_error(files::file_error_message(file.error()));
  if (!args.range) {
    Json answer = Json::object();
    answer["length"] = file->size;
    return context.reply(std::move(answer));
  }
  const std::uint64_t from = std::min(args.range->from, file->size);
  const std::uint64_t length = std::min(args.range->length, file->size - from);
  auto bytes = read_at(file->fd.get(), from, static_cast<std::size_t>(length));
  if (!bytes.ok()) return context.reply_error(files::file_error_message({files::FileErrorKind::Unreadable, path}));
  context.reply_bytes(std::move(bytes.value()));
}

}  // namespace

void answer_editor_document(CommandContext& context, const EditorDocumentArgs& args) {
  auto path = current_document_path(context.app.state);
  if (!path.ok()) return context.reply_error(path.error());
  if (!args.key) return answer_whole(context, path.value());
  answer_part(context, path.value(), args);
}

}  // namespace tarvix::editor
