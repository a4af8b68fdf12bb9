// The process's interface language: its row, the back end's messages and the pages' texts,
// read from the compiled-in catalogue once and never changed while the process runs.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "i18n/language.h"
#include "i18n/language_choice.h"
#include "base/json.h"
#include "base/result.h"

namespace tarvix::i18n {

// The back end's messages, in catalogue order.
enum class Message {
  PdfFilter, ErrorTitle, NotFound, Unreadable, NotPdf, InvalidPath, DisplayFailed, AboutTitle,
  AboutBody, AnnotateTitle, AnnotateNeedsDocument, EditorPrintBlocked, PrintFailed,
  LeaveEditorFirst, LinkBlocked, CopySuffix, InvalidCopy, SaveFailed, DiscardTitle, DiscardBody,
  DiscardOk, Cancel, RedactTitle, RedactPrintBlocked, RedactCopySuffix, RedactNoZone, RedactFailed,
  RedactPassword, DiscardZonesTitle, DiscardZonesBody, DiscardZonesOk, EditTextTitle,
  EditTextPrintBlocked, EditTextCopySuffix, EditTextFailed, EditTextProtected, EditTextLocked,
  EditTextNoFont, DiscardEditsTitle, DiscardEditsBody, DiscardEditsOk, SignChooseTitle,
  SignChoosePrompt, SignCopySuffix, SignStampHeading, SignStampDate, SignDone, SignNoCertificate,
  SignFailed, SignProtected, SignEngineMissing, SignUnverified, DiscardSignatureTitle,
  DiscardSignatureBody, DiscardSignatureOk, DiscardCloseBody, DiscardZonesCloseBody,
  DiscardEditsCloseBody, DiscardSignatureCloseBody, DiscardCloseOk, DiscardSignatureCloseOk,
  FreeTextProtected, FreeTextMissingFont, FreeTextFailed, FreeTextTooLong, LanguageTitle,
  LanguageRestart, LanguageRestartOk, LanguageLater, LanguageNextLaunch, LanguageFailed,
  OriginalChanged, SignPasswordTitle, SignPasswordPrompt, SignPasswordWrong,
  SignColumnName, SignColumnIssuer, SignColumnValidUntil,
};

inline constexpr std::size_t kMessageCount = 78;

// Catalogue keys of the messages, indexed by `Message`.
extern const std::array<std::string_view, kMessageCount> kMessageKeys;

std::string_view message_key(Message message);

// Name of the catalogue section that holds the back end's messages.
inline constexpr std::string_view kMessagesSection = "messages";

// Takes `key` out of `section` and returns its text; "texte {key} absent" when the key is missing
// or its value is not a string.
Result<std::string, std::string> catalogue_text(Json& section, std::string_view key);

class Locale {
 public:
  // Reads a catalogue: exactly the back end's messages, an `interface` object and an `installeur` object.
  // The error is the text the program stops with after "locales/<code>.json : ".
  static Result<Locale, std::string> from_catalogue(const Language& language, std::string_view json);

  const Language& language() const { return *language_; }
  const Json& interface_texts() const { return interface_; }
  const std::string& text(Message message) const { return texts_[static_cast<std::size_t>(message)]; }
  // A key that names no message gives the key itself, so a wrong key shows rather than crashes.
  std::string_view text(std::string_view key) const;
  // A text of the pages' catalogue section (`interface`), e.g. ("accueil", "bouton"), for the
  // native dialogs that name the same action; the key itself when there is no such text.
  std::string interface_text(std::string_view page, std::string_view key) const;

 private:
  Locale(const Language& language, Json interface, std::array<std::string, kMessageCount> texts)
      : language_(&language), interface_(std::move(interface)), texts_(std::move(texts)) {}

  const Language* language_;
  Json interface_;
  std::array<std::string, kMessageCount> texts_;
};

// The object the pages read as window.tarvixLangue: code, dir, langues, pdfjs, textes.
Json language_object(const Locale& locale);

// "window.tarvixLangue = Object.freeze(<compact JSON, sorted keys>);"
std::string language_object_script(const Locale& locale);

// Start-up tells the process where its language sources come from before anything speaks.
void set_language_sources(std::function<LanguageSources()> provider);

// The process-wide locale, chosen and read on first use under a one-time guard. A catalogue that
// cannot be read stops the program with "locales/<code>.json : <error>"; the build validates the
// shipped catalogues so this cannot happen with them.
const Locale& current_locale();

// The text of `message` in the current locale.
inline const std::string& text_of(Message message) { return current_locale().text(message); }

}  // namespace tarvix::i18n
