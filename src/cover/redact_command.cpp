#include "cover/redact_command.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "cover/redaction.h"
#include "editor/copy_flow.h"
#include "editor/copy_refusal.h"
#include "editor/editor_document.h"
#include "files/file_error.h"
#include "i18n/locale.h"
#include "app/notices.h"
#include "files/document_key.h"
#include "base/internal_texts.h"

namespace tarvix::cover {

namespace {

using i18n::Message;
using i18n::text_of;

void show_error(const App& app, std::string_view text) { show_message(app, text, NoticeKind::Error); }

void redaction_failed(const App& app, std::string_view detail) {
  show_error(app, text_of(Message::RedactFailed) + "\n\n" + std::string(detail));
}

RedactFailure rewritten_original() { return RedactFailure{RedactError::Other, std::string(kOriginalRewritten)}; }

bool refuse_rewritten(const App& app) {
  redaction_failed(app, display_text(rewritten_original()));
  return false;
}

void show_unreadable(const App& app, const std::filesystem::path& source) {
  show_error(app, files::file_error_message({files::FileErrorKind::Unreadable, source}));
}

// Why the job made no copy: the original could not be read, or the redaction was refused.
void tell_refusal(const App& app, const std::filesystem::path& source, const CopyFailure& refused) {
  if (refused.step == CopyStep::ReadOriginal) return show_unreadable(app, source);
  if (refused.redaction.kind == RedactError::Encrypted) return show_error(app, text_of(Message::RedactPassword));
  redaction_failed(app, display_text(refused.redaction));
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What the copy is made from, kept by the save until it has written it.
struct RedactionSource {
  std::filesystem::path path;
  RegularFile original;
  struct stat opened {};
  std::vector<Shape> shapes;
};

// False when the command ends here, a failure shown; else the save goes on and answers.
bool redact(CommandContext& context, const RedactArgs& args) {
  App& app = context.app;
  if (args.shapes.empty()) {
    show_error(app, text_of(Message::RedactNoZone));
    return false;
  }
  auto source = editor::current_document_path(app.state);
  if (!source.ok()) {
    show_error(app, source.error());
    return false;
  }
  const auto unreadable = [&] {
    show_unreadable(app, source.value());
    return false;
  };
  auto original = editor::open_pdf_for_reading(source.value());
  if (!original.ok()) return unreadable();
  auto job = std::make_shared<RedactionSource>(
      RedactionSource{source.value(), std::move(original).value(), {}, args.shapes});
  if (::fstat(job->original.fd.get(), &job->opened) != 0) return unreadable();
  // The shapes were placed on the version the page showed; another document saved over it since
  // would get them at the same places, over other content. Checked on the descriptor the copy is
  // made from, before the user is asked where to save; whatever is done to the file later (while
  // the dialog is open, say) is caught once the job has copied it.
  if (!args.key || files::document_key(job->path, job->opened) != *args.key) return refuse_rewritten(app);
  // The original goes into the copy's temporary file first, and the job reads it there: that file
  // is ours alone, while the original may be cut short or rewritten by another program meanwhile.
  const auto write_copy = [&app, job](int fd) {
    auto written = run_job([&] {
      return write_redaction_copy_of_version(job->original.fd.get(), job->opened, job->shapes, fd);
    });
    if (!written) {
      redaction_failed(app, written.error());
    } else if (written->ok()) {
      return 0;
    } else if (written->error().step == CopyStep::WriteCopy) {
      return written->error().error;
    } else {
      tell_refusal(app, job->path, written->error());
    }
    return editor::kContentRefused;
  };
  editor::CopyFlow flow{.suffix = Message::RedactCopySuffix, .write = write_copy, .show_copy = true};
  // Written once the copy exists: a failed save incrusted nothing anywhere.
  flow.written = [&app, job] { app.journal.write(texts::redaction_line(job->shapes.size())); };
  auto answer = std::make_shared<CommandContext>(app, context.entry, platform::Bytes{}, context.responder());
  editor::save_copy(app, job->path, std::move(flow), [answer](editor::CopySaved saved) {
    answer->reply(Json(saved == editor::CopySaved::Written));
  });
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
    if (!redact(context, args)) context.reply(Json(false));
  });
}

}  // namespace tarvix::cover

namespace tarvix {

Result<RedactArgs, std::string> read_redact_args(const Arguments& a) {
  auto shapes = a.value("shapes");
  if (!shapes) return fail(shapes.error());
  auto parsed = cover::shapes_from_json(shapes.value());
  if (!parsed) return fail(a.invalid("shapes", parsed.error()));
  auto key = a.optional_string("key");
  if (!key) return fail(key.error());
  return RedactArgs{std::move(parsed).value(), std::move(key).value()};
}

}  // namespace tarvix
