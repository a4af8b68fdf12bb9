#include "cover/redact_command.h"

#include <cerrno>
#include <variant>

#include "cover/redaction.h"
#include "editor/copy_refusal.h"
#include "editor/editor_document.h"
#include "files/file_error.h"
#include "i18n/locale.h"
#include "shell/notices.h"
#include "shell/ui_state.h"
#include "viewer/document_opening.h"
#include "lib/internal_texts.h"

namespace tarvix::cover {

namespace {

using i18n::Message;
using i18n::text_of;

void show_error(const App& app, std::string_view text) { shell::show_message(app, text, shell::NoticeKind::Error); }

void redaction_failed(const App& app, std::string_view detail) {
  show_error(app, text_of(Message::RedactFailed) + "\n\n" + std::string(detail));
}

RedactFailure rewritten_original() { return RedactFailure{RedactError::Other, std::string(kOriginalRewritten)}; }

bool refuse_rewritten(const App& app) {
  redaction_failed(app, display_text(rewritten_original()));
  return false;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool redact(CommandContext& context, const RedactArgs& args) {
  App& app = context.app;
  const std::vector<Shape>& shapes = args.shapes;
  if (shapes.empty()) {
    show_error(app, text_of(Message::RedactNoZone));
    return false;
  }
  auto source = editor::current_document_path(app.state);
  if (!source.ok()) {
    show_error(app, source.error());
    return false;
  }
  const auto unreadable = [&] {
    show_error(app, files::file_error_message({files::FileErrorKind::Unreadable, source.value()}));
    return false;
  };
  auto original = editor::open_document(source.value());
  if (!original.ok()) return unreadable();
  struct stat opened {};
  if (::fstat(original->fd.get(), &opened) != 0) return unreadable();
  // The shapes were placed on the version the page showed; another document saved over it since
  // would get them at the same places, over other content. Checked on the descriptor the copy is
  // made from, before the user is asked where to save; whatever is done to the file later (while
  // the dialog is open, say) is caught once the job has copied it.
  if (!args.key || shell::document_key(source.value(), opened) != *args.key) return refuse_rewritten(app);
  auto copy = editor::choose_copy_path(app, source.value(), text_of(Message::RedactCopySuffix));
  if (std::holds_alternative<editor::Cancelled>(copy)) return false;
  if (auto* error = std::get_if<std::string>(&copy)) {
    show_error(app, *error);
    return false;
  }
  const auto copy_path = std::get<std::filesystem::path>(copy);

  // The original goes into the copy's temporary file first, and the job reads it there: that file
  // is ours alone, while the original may be cut short or rewritten by another program meanwhile.
  std::optional<CopyFailure> refused;
  std::optional<std::string> crashed;
  const auto write_copy = [&](int fd) {
    auto written = run_and_wait(app.pools.blocking,
                                [&] { return write_redaction_copy_of_version(original->fd.get(), opened, shapes, fd); });
    if (!written) {
      crashed = written.error();
    } else if (written->ok()) {
      return 0;
    } else if (written->error().step == CopyStep::WriteCopy) {
      return written->error().error;
    } else {
      refused = written->error();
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
  editor::tell_copy_saved(app, copy_path);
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

bool same_version(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
         same_time(before.st_mtim, after.st_mtim) && same_time(before.st_ctim, after.st_ctim);
}

Result<Done, CopyFailure> write_redaction_copy_of_version(int original, const struct stat& opened,
                                                          std::span<const Shape> shapes, int out_fd) {
  const auto size = static_cast<std::uint64_t>(opened.st_size < 0 ? 0 : opened.st_size);
  auto written = write_redaction_copy(original, size, shapes, out_fd);
  // A copy that could not be written says nothing of the original.
  if (!written.ok() && written.error().step == CopyStep::WriteCopy) return written;
  // Whatever the job's outcome: an original cut short, or bytes that no longer read as a PDF, are
  // the work of the rewrite, which is what the user must hear of.
  struct stat now {};
  if (::fstat(original, &now) != 0) return fail(CopyFailure{CopyStep::ReadOriginal, errno, {}});
  if (!same_version(opened, now)) return fail(CopyFailure{CopyStep::Redact, 0, rewritten_original()});
  return written;
}

void register_redact_command(CommandRegistry& registry) {
  registry.set(commands::redact_document, [](CommandContext& context, const RedactArgs& args) {
    context.reply(Json(redact(context, args)));
  });
}

}  // namespace tarvix::cover
