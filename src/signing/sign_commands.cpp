#include "signing/sign_commands.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "editor/annotated_copy.h"
#include "editor/copy_flow.h"
#include "editor/editor_document.h"
#include "i18n/locale.h"
#include "i18n/message_format.h"
#include "pdf/incremental_writer.h"
#include "app/notices.h"
#include "signing/certificate_choice.h"
#include "signing/signing_job.h"
#include "base/internal_texts.h"

namespace tarvix::signing {

namespace {

using i18n::Message;
using i18n::text_of;

void show_error(const App& app, std::string_view text) { show_message(app, text, NoticeKind::Error); }

void show_sign_error(const App& app, const SignError& error) {
  show_error(app, sign_error_message(i18n::current_locale(), error));
}

void show_task_failure(const App& app, std::string_view detail) {
  show_error(app, text_of(Message::SignFailed) + "\n\n" + std::string(detail));
}

std::string two_digits(unsigned value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

void replace_all(std::string& text, std::string_view key, std::string_view value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
}

// What can be refused without asking the user anything: a frame too small or off the pages, and
// a document we cannot sign, among them one the signature's revision could not be appended to
// (a file readable only after repairs). Nothing is worth a dialog when the answer is already no.
Result<Done, SignError> check_before_dialogs(std::span<const std::uint8_t> bytes, const Placement& frame) {
  if (auto checked = check_frame(frame); !checked) return checked;
  auto loaded = pdf::Document::load(bytes);
  if (!loaded) {
    if (loaded.error().kind == pdf::PdfErrorKind::Encrypted) return fail(sign_error(SignErrorKind::Protected));
    return fail(sign_error(SignErrorKind::Unreadable, pdf::error_text(loaded.error())));
  }
  if (loaded.value().is_protected()) return fail(sign_error(SignErrorKind::Protected));
  if (auto placed = check_frame_on_page(loaded.value(), frame); !placed) return placed;
  if (auto appendable = pdf::check_appendable(loaded.value()); !appendable) {
    return fail(sign_error(SignErrorKind::Unreadable, pdf::error_text(appendable.error())));
  }
  return Done{};
}

// The signed copy's bytes, or nothing once the user has been told why there are none.
std::optional<SignedCopy> sign(App& app, const SignCommandSources& sources, std::vector<std::uint8_t> bytes,
                               const StoreCertificate& certificate, const Placement& frame,
                               TokenPasswords& passwords) {
  SigningJob job{std::move(bytes),
                 text_of(Message::SignStampHeading),
                 {},
                 certificate,
                 local_time_with_offset(),
                 frame,
                 sources.open_fonts,
                 std::string(i18n::current_locale().language().web_language),
                 &passwords};
  job.stamp_date = stamp_date_line(text_of(Message::SignStampDate), job.time);

  const auto started = std::chrono::steady_clock::now();
  auto signed_copy = run_job([&job] { return run_signing_job(job); });
  if (!signed_copy) {
    show_task_failure(app, signed_copy.error());
    return std::nullopt;
  }
  auto& result = signed_copy.value();
  if (!result) {
    show_sign_error(app, result.error());
    return std::nullopt;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  app.journal.write(texts::signed_line(elapsed, result.value().bytes.size()));
  return std::move(result).value();
}

// What a signing keeps from the certificate's choice to the copy's end. Whatever the outcome, the
// tokens logged in for it are logged out when it ends.
struct PendingSignature {
  PendingSignature(SignCommandSources sources, std::vector<std::uint8_t> bytes, Placement frame,
                   TokenPasswords passwords)
      : sources(std::move(sources)), bytes(std::move(bytes)), frame(frame), passwords(std::move(passwords)) {}
  ~PendingSignature() { log_out_of_tokens(); }
  PendingSignature(const PendingSignature&) = delete;
  PendingSignature& operator=(const PendingSignature&) = delete;

  SignCommandSources sources;
  std::vector<std::uint8_t> bytes;
  Placement frame;
  TokenPasswords passwords;
  std::optional<StoreCertificate> certificate;
  std::optional<SignedCopy> signed_copy;
};

// False when the command ends here, its failure shown; else the save goes on and answers.
bool sign_copy(CommandContext& context, const SignCommandSources& sources, std::vector<std::uint8_t> body) {
  App& app = context.app;
  // What gets signed is the page's body with the free texts redrawn; the body itself is what is
  // judged against the document the page was given, as for an annotated copy.
  std::optional<std::vector<std::uint8_t>> redrawn_bytes;
  if (sources.apply_pending_free_texts) {
    auto redrawn = sources.apply_pending_free_texts(app, body);
    if (!redrawn) {
      show_error(app, redrawn.error());
      return false;
    }
    redrawn_bytes = std::move(redrawn.value());
  }
  const std::optional<Placement> frame = app.signing.signature_frame.get();
  if (!frame) {
    show_error(app, text_of(Message::SignFailed));
    return false;
  }
  auto source = editor::current_document_path(app.state);
  if (!source) {
    show_error(app, source.error());
    return false;
  }
  if (auto accepted = editor::accept_page_copy(app, source.value(), body); !accepted) {
    show_error(app, accepted.error());
    return false;
  }
  std::vector<std::uint8_t> bytes = redrawn_bytes ? std::move(*redrawn_bytes) : std::move(body);
  if (auto ready = run_job([&bytes, &frame] { return check_before_dialogs(bytes, *frame); });
      !ready) {
    show_task_failure(app, ready.error());
    return false;
  } else if (auto& checked = ready.value(); !checked) {
    show_sign_error(app, checked.error());
    return false;
  }

  if (!app.certificate_picker) {
    show_sign_error(app, sign_error(SignErrorKind::Refused, std::string(texts::kNoCertificatePicker)));
    return false;
  }
  const std::string parent = app.shell.window("main") ? "main" : "";
  platform::CertificatePicker* picker = app.certificate_picker;
  auto signing = std::make_shared<PendingSignature>(
      sources, std::move(bytes), *frame, TokenPasswords([picker, parent](const std::string& token, bool wrong) {
        std::string prompt = i18n::format_message(text_of(Message::SignPasswordPrompt), {{"jeton", token}});
        if (wrong) prompt = text_of(Message::SignPasswordWrong) + "\n\n" + prompt;
        return picker->ask_password({parent, text_of(Message::SignPasswordTitle), prompt});
      }));
  auto chosen = run_job([picker, &parent, &signing] {
    const platform::CertificateColumns columns{text_of(Message::SignColumnName), text_of(Message::SignColumnIssuer),
                                               text_of(Message::SignColumnValidUntil)};
    return choose_signing_certificate(*picker, parent, text_of(Message::SignChooseTitle),
                                      text_of(Message::SignChoosePrompt), columns, &signing->passwords);
  });
  if (!chosen) {
    show_task_failure(app, chosen.error());
    return false;
  }
  auto& certificate = chosen.value();
  if (!certificate) {
    show_sign_error(app, certificate.error());
    return false;
  }
  if (!certificate.value()) return false;  // the user cancelled the picker
  signing->certificate = *certificate.value();

  // The signing job runs once the user has said where the copy goes: a cancelled dialog leaves no
  // signature made for nothing.
  editor::CopyFlow flow{.suffix = Message::SignCopySuffix};
  flow.prepare = [&app, signing] {
    signing->signed_copy = sign(app, signing->sources, std::move(signing->bytes), *signing->certificate,
                                signing->frame, signing->passwords);
    return signing->signed_copy.has_value();
  };
  flow.write = [signing](int fd) { return editor::write_bytes(signing->signed_copy->bytes)(fd); };
  // Who signed is told once the copy is written; the copy itself is shown in reading.
  flow.written = [&app, signing] {
    std::string done = text_of(Message::SignDone);
    replace_all(done, "{nom}", signing->signed_copy->signer);
    show_message(app, done, NoticeKind::Information);
  };
  auto answer = std::make_shared<CommandContext>(app, context.entry, platform::Bytes{}, context.responder());
  editor::save_copy(app, source.value(), std::move(flow), [answer](editor::CopySaved saved) {
    answer->reply(Json(saved == editor::CopySaved::Written));
  });
  return true;
}

}  // namespace

std::int32_t offset_minutes_from_seconds(std::int64_t seconds) {
  const double quarters = std::round(static_cast<double>(seconds) / 900.0);  // halves away from zero
  const double limited = std::clamp(quarters, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                    static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  // Multiplying an already limited quotient by 15 may still overflow; saturate it too.
  const double minutes = limited * 15.0;
  return static_cast<std::int32_t>(std::clamp(minutes, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

SigningTime local_time_with_offset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SigningTime time;
  time.offset_minutes = offset_minutes_from_seconds(local.tm_gmtoff);
  time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  time.day = static_cast<std::uint16_t>(local.tm_mday);
  time.hour = static_cast<std::uint16_t>(local.tm_hour);
  time.minute = static_cast<std::uint16_t>(local.tm_min);
  time.second = static_cast<std::uint16_t>(std::min(local.tm_sec, 59));  // a leap second reads as :59
  return time;
}

std::string stamp_date_line(std::string_view pattern, const SigningTime& time) {
  std::string line(pattern);
  replace_all(line, "{jour}", two_digits(time.day));
  replace_all(line, "{mois}", two_digits(time.month));
  replace_all(line, "{annee}", std::to_string(time.year));
  replace_all(line, "{heure}", two_digits(time.hour));
  replace_all(line, "{minute}", two_digits(time.minute));
  return line;
}

void register_sign_commands(CommandRegistry& registry, SignCommandSources sources) {
  registry.set(commands::signature_frame, [](CommandContext& context, const SignatureFrameArgs& args) {
    context.app.signing.signature_frame.set(args.frame);
    context.app.push_ui_state();
    context.reply_null();
  });
  registry.set(commands::sign_annotated_copy, [sources = std::move(sources)](CommandContext& context) {
    auto body = editor::check_pdf_header(true, context.body);
    if (!body) return context.reply_error(body.error());
    std::vector<std::uint8_t> bytes(body.value().begin(), body.value().end());
    if (!sign_copy(context, sources, std::move(bytes))) context.reply(Json(false));
  });
}

}  // namespace tarvix::signing

namespace tarvix {

Result<SignatureFrameArgs, std::string> read_signature_frame_args(const Arguments& a) {
  auto frame = a.value("frame");
  if (!frame || frame.value().is_null()) return SignatureFrameArgs{};
  auto placement = signing::read_placement(frame.value());
  if (!placement) return fail(a.invalid("frame", placement.error()));
  return SignatureFrameArgs{std::move(placement).value()};
}

}  // namespace tarvix
