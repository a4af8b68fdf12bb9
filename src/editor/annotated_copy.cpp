/*
 * Serves three editor commands: one stores the free texts the page will add, one saves a copy of
 * the document with them drawn in, and one asks whether unsaved work may be dropped. A save runs
 * in a fixed order. The page's bytes must start with a PDF header and with the opened document's
 * bytes, the pending free texts are then taken and redrawn in a job, and save_copy writes the
 * result and answers the page through a callback. The pending free texts are state shared by the
 * first two commands.
 */
#include "editor/annotated_copy.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "editor/copy_flow.h"
#include "editor/editor_document.h"
#include "files/file_path.h"
#include "freetext/free_text_redraw.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "app/notices.h"
#include "app/main_window.h"
#include "base/internal_texts.h"

namespace tarvix::editor {

namespace {

using i18n::Message;
using Bytes = std::vector<std::uint8_t>;
using RedrawOutcome = Result<std::optional<Bytes>, freetext::FreeTextError>;

constexpr std::string_view kDefaultLocale = "fr-FR";

using i18n::text_of;

RedrawOutcome run_redraw(const FreeTextSources& sources, const Bytes& bytes,
                         const std::vector<freetext::FreeText>& texts) {
  // With no texts there is nothing to redraw: the empty optional tells the caller to keep the
  // bytes as they are, and no font catalogue is opened.
  if (texts.empty()) return std::optional<Bytes>();
  // A missing opener and a failed opening both become an Other error, which the caller turns into
  // a warning before saving without the texts. The second adds the catalogue's own description
  // after " : ".
  if (!sources.open_catalog) {
    return fail(freetext::FreeTextError{freetext::FreeTextErrorKind::Other, std::string(texts::kInstalledFontsUnavailable)});
  }
  auto catalog = sources.open_catalog();
  if (!catalog) {
    return fail(freetext::FreeTextError{freetext::FreeTextErrorKind::Other,
                                        std::string(texts::kInstalledFontsUnavailable) + " : " + std::string(fonts::describe(catalog.error()))});
  }
  // Without a preferred_languages source, the empty list falls back to the default locale.
  const std::string locale =
      free_text_locale(sources.preferred_languages ? sources.preferred_languages() : std::vector<std::string>{});
  return freetext::redraw_free_texts(*catalog, bytes, texts, locale);
}

std::string with_detail(Message message, std::string_view detail) {
  return text_of(message) + "\n\n" + std::string(detail);
}

// Answers the page once: true when the copy was written, false when the save was cancelled, or
// the failure's text.
void save_annotated_copy(CommandContext& context, const FreeTextSources& sources) {
  App& app = context.app;
  // Each check answers the page with its error text and stops. The body is accepted before the
  // redraw, so a wrong body fails without running the job.
  auto body = check_pdf_header(true, context.body);
  if (!body.ok()) return context.reply_error(body.error());
  auto source = current_document_path(app.state);
  if (!source.ok()) return context.reply_error(source.error());
  if (auto accepted = accept_page_copy(app, source.value(), body.value()); !accepted.ok()) {
    return context.reply_error(accepted.error());
  }
  Bytes bytes(body.value().begin(), body.value().end());
  auto redrawn = apply_pending_free_texts(app, sources, std::move(bytes));
  if (!redrawn.ok()) return context.reply_error(redrawn.error());
  // The page hears of a failure in the command's answer, and leaves the editor towards the copy.
  auto copy = std::make_shared<const Bytes>(std::move(redrawn).value());
  auto failure = std::make_shared<std::string>();
  CopyFlow flow{.suffix = Message::CopySuffix};
  flow.write = [copy](int fd) { return write_bytes(*copy)(fd); };
  // report only records the text, and the Failed branch below sends it, so it must be called
  // before the callback receives Failed.
  flow.report = [failure](std::string_view text) { *failure = text; };
  // Like copy and failure, the answering context is held shared, so all three live as long as
  // save_copy keeps its callbacks, however late the callback runs. It answers through the
  // command's own responder.
  auto answer = std::make_shared<CommandContext>(app, context.entry, platform::Bytes{}, context.responder());
  save_copy(app, source.value(), std::move(flow), [answer, failure](CopySaved saved) {
    // A copy that was written and one that was not shown both answer true; only a cancel answers
    // false.
    switch (saved) {
      case CopySaved::Cancelled:
        return answer->reply(Json(false));
      case CopySaved::Failed:
        return answer->reply_error(std::move(*failure));
      case CopySaved::Written:
      case CopySaved::NotShown:
        break;
    }
    answer->reply(Json(true));
  });
}

}  // namespace

std::string free_text_locale(const std::vector<std::string>& preferred_languages) {
  // The first preferred language wins, e.g. {"de-DE", "en"} gives "de-DE"; an empty list or an
  // empty first entry gives "fr-FR".
  if (preferred_languages.empty() || preferred_languages.front().empty()) return std::string(kDefaultLocale);
  return preferred_languages.front();
}

Result<Bytes, std::string> apply_pending_free_texts(App& app, const FreeTextSources& sources, Bytes bytes) {
  std::vector<freetext::FreeText> texts = app.free_texts.pending_free_texts.take();
  const auto started = std::chrono::steady_clock::now();
  auto outcome = run_job([&sources, &bytes, texts = std::move(texts)] {
    return run_redraw(sources, bytes, texts);
  });
  // The outer failure comes from run_job and fails the save with its text. The inner result is the
  // redraw's own outcome.
  if (!outcome) return fail(with_detail(Message::FreeTextFailed, outcome.error()));
  if (outcome->ok()) {
    if (!outcome->value()) return bytes;
    Bytes redrawn = std::move(*outcome->value());
    // The journal line gets the time since before the job started and the change in size, e.g.
    // 1200 bytes in and 1500 out give +300.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    app.journal.write(texts::free_texts_redrawn_line(
        elapsed, static_cast<std::int64_t>(redrawn.size()) - static_cast<std::int64_t>(bytes.size())));
    return redrawn;
  }
  const freetext::FreeTextError& error = outcome->error();
  // Encrypted and Other only bring a warning, and the save goes on with the bytes unchanged and
  // without the free texts. A missing font or a text that is too long fails the save.
  switch (error.kind) {
    case freetext::FreeTextErrorKind::Encrypted:
      show_message(app, text_of(Message::FreeTextProtected), NoticeKind::Warning);
      return bytes;
    case freetext::FreeTextErrorKind::Other:
      show_message(app, with_detail(Message::FreeTextFailed, error.detail), NoticeKind::Warning);
      return bytes;
    case freetext::FreeTextErrorKind::FontNotFound:
      return fail(i18n::format_message(text_of(Message::FreeTextMissingFont), {{"police", error.detail}}));
    case freetext::FreeTextErrorKind::TooLong:
      return fail(freetext::too_long_message(error));
  }
  return bytes;
}

namespace {

// The page's work does not start with the document's bytes: another document, or one cut short.
// The original is not what changed, whatever the file holds now.
std::string not_the_opened_document() {
  return with_detail(Message::InvalidCopy, std::string(texts::kNotTheOpenedDocument));
}

}  // namespace

Result<Done, std::string> accept_page_copy(App& app, const std::filesystem::path& source,
                                           std::span<const std::uint8_t> body) {
  const std::shared_ptr<const GivenDocument> given = app.state.given_document.get();
  // When the held document is not the one at source, the file on disk is read, and the body must
  // start with its bytes.
  if (!given || !files::same_path(given->path, source)) {
    auto opened = read_document(source);
    if (!opened.ok()) return fail(opened.error());
    if (!check_original_prefix(opened.value(), body)) return fail(not_the_opened_document());
    return Done{};
  }
  if (!check_original_prefix(given->bytes, body)) return fail(not_the_opened_document());
  // The body was checked against the bytes held since opening, so a file changed on disk since
  // then only brings a warning, and the copy still goes on.
  if (file_stamp(source) != given->stamp) {
    show_message(app,
                        i18n::format_message(text_of(Message::OriginalChanged),
                                             {{"fichier", i18n::isolated_name(files::display_file_name(source))}}),
                        NoticeKind::Warning);
  }
  return Done{};
}

platform::Question discard_question(bool zones, bool signature, bool edits, bool closing) {
  struct Group {
    Message title, body, ok, close_body, close_ok;
  };
  Group group{Message::DiscardTitle, Message::DiscardBody, Message::DiscardOk, Message::DiscardCloseBody,
              Message::DiscardCloseOk};
  // Edits take precedence over zones, and zones over signature; with none set, the general texts
  // are used. Only the signature group has its own label for the close button.
  if (edits) {
    group = {Message::DiscardEditsTitle, Message::DiscardEditsBody, Message::DiscardEditsOk,
             Message::DiscardEditsCloseBody, Message::DiscardCloseOk};
  } else if (zones) {
    group = {Message::DiscardZonesTitle, Message::DiscardZonesBody, Message::DiscardZonesOk,
             Message::DiscardZonesCloseBody, Message::DiscardCloseOk};
  } else if (signature) {
    group = {Message::DiscardSignatureTitle, Message::DiscardSignatureBody, Message::DiscardSignatureOk,
             Message::DiscardSignatureCloseBody, Message::DiscardSignatureCloseOk};
  }
  // Owned by no window, like the notices.
  platform::Question question{text_of(group.title), bidi_wrap_lines(text_of(group.body)), text_of(group.ok),
                              text_of(Message::Cancel), false, ""};
  // A yes to a close ends the program with every tab, not only the mode: the question says so.
  if (closing) {
    question.message = bidi_wrap_lines(text_of(group.close_body));
    question.ok_label = text_of(group.close_ok);
  }
  return question;
}

void register_annotated_copy_commands(CommandRegistry& registry, FreeTextSources sources) {
  // Every call of the save command shares this one copy of the sources through the lambda's
  // capture.
  auto shared = std::make_shared<const FreeTextSources>(std::move(sources));

  registry.set(commands::editor_free_texts, [](CommandContext& context, const FreeTextsArgs& args) {
    // Each call replaces the pending texts with the page's current list.
    context.app.free_texts.pending_free_texts.set(args.texts);
    context.reply_null();
  });

  registry.set(commands::save_annotated_copy,
               [shared](CommandContext& context) { save_annotated_copy(context, *shared); });

  registry.set(commands::confirm_discard_changes, [](CommandContext& context, const DiscardArgs& args) {
    const platform::Question question =
        discard_question(args.zones, args.signature, args.edits, args.closing);
    platform::QuestionDialogs* questions = context.app.questions;
    // Without a way to ask, nothing is given up.
    const bool discard = questions != nullptr && questions->confirm(question);
    // The work is kept and the user goes on in the page: the keys go back to it, not to the bar's
    // button that led to the question.
    if (!discard) context.app.post_to_main_loop([&app = context.app] { give_document_the_keys(app); });
    context.reply(Json(discard));
  });
}

}  // namespace tarvix::editor

namespace tarvix {

Result<FreeTextsArgs, std::string> read_free_texts_args(const Arguments& a) {
  // texts is required, and a list that fails to read is reported as an invalid texts argument.
  auto texts = a.value("texts");
  if (!texts) return fail(texts.error());
  auto list = freetext::read_free_texts(texts.value());
  if (!list) return fail(a.invalid("texts", list.error()));
  return FreeTextsArgs{std::move(list).value()};
}

Result<DiscardArgs, std::string> read_discard_args(const Arguments& a) {
  DiscardArgs record;
  for (auto [key, flag] : {std::pair<std::string_view, bool*>{"zones", &record.zones},
                           {"signature", &record.signature},
                           {"edits", &record.edits}}) {
    // Each of these flags is optional, and an absent one counts as false.
    auto value = a.optional_boolean(key);
    if (!value) return fail(value.error());
    *flag = value.value().value_or(false);
  }
  return record;
}

}  // namespace tarvix
