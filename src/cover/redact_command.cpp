#include "cover/redact_command.h"

#include <variant>

#include "cover/redaction.h"
#include "editor/copy_refusal.h"
#include "editor/editor_document.h"
#include "files/file_error.h"
#include "i18n/locale.h"
#include "shell/notices.h"
#include "viewer/document_opening.h"
#include "lib/internal_texts.h"

namespace tarvix::cover {

namespace {

using i18n::Message;

std::string text_of(Message message) { return i18n::current_locale().text(message); }

void show_error(const App& app, std::string_view text) { shell::show_message(app, text, shell::NoticeKind::Error); }

void redaction_failed(const App& app, std::string_view detail) {
  show_error(app, text_of(Message::RedactFailed) + "\n\n" + std::string(detail));
}

bool redact(CommandContext& context, const std::vector<Shape>& shapes) {
  App& app = context.app;
  if (shapes.empty()) {
    show_error(app, text_of(Message::RedactNoZone));
    return false;
  }
  auto source = editor::current_document_path(app.state);
  if (!source.ok()) {
    show_error(app, source.error());
    return false;
  }
  auto copy = editor::choose_copy_path(app, source.value(), text_of(Message::RedactCopySuffix));
  if (std::holds_alternative<editor::Cancelled>(copy)) return false;
  if (auto* error = std::get_if<std::string>(&copy)) {
    show_error(app, *error);
    return false;
  }
  const auto copy_path = std::get<std::filesystem::path>(copy);
  const auto unreadable = [&] {
    show_error(app, files::file_error_message({files::FileErrorKind::Unreadable, source.value()}));
    return false;
  };
  auto original = editor::open_document(source.value());
  if (!original.ok()) return unreadable();

  // The original goes into the copy's temporary file first, and the job reads it there: that file
  // is ours alone, while the original may be cut short or rewritten by another program meanwhile.
  std::optional<CopyFailure> refused;
  std::optional<std::string> crashed;
  const auto write_copy = [&](int fd) {
    std::future<Result<Done, CopyFailure>> job = app.pools.blocking.run(
        [&] { return write_redaction_copy(original->fd.get(), original->size, shapes, fd); });
    try {
      auto written = job.get();
      if (written.ok()) return 0;
      if (written.error().step == CopyStep::WriteCopy) return written.error().error;
      refused = written.error();
    } catch (const std::exception& failure) {
      crashed = failure.what();
    }
    return editor::kContentRefused;
  };
  auto committed = editor::commit_copy_with(app, copy_path, write_copy);
  if (crashed) {
    redaction_failed(app, *crashed);
    return false;
  }
  if (refused) {
    if (refused->step == CopyStep::ReadOriginal) return unreadable();
    if (refused->redaction.kind == RedactError::Encrypted) {
      show_error(app, text_of(Message::RedactPassword));
    } else {
      redaction_failed(app, display_text(refused->redaction));
    }
    return false;
  }
  if (!committed.ok()) {
    show_error(app, committed.error());
    return false;
  }
  // Written once the copy exists: a failed save incrusted nothing anywhere.
  app.journal.write(texts::redaction_line(shapes.size()));
  platform::Window* window = app.shell.window("main");
  if (window && window->web_view("document")) {
    auto current = editor::current_document_path(app.state);
    if (current.ok()) {
      if (auto shown = viewer::show_in_reader(app, current.value()); !shown.ok()) {
        show_error(app, files::file_error_message(shown.error()));
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void register_redact_command(CommandRegistry& registry) {
  registry.set(commands::redact_document, [](CommandContext& context, const RedactArgs& args) {
    context.reply(Json(redact(context, args.shapes)));
  });
}

}  // namespace tarvix::cover
