/*
 * Builds the process's single locale from a language row's embedded JSON catalogue and answers
 * text lookups from it. from_catalogue parses the text and takes out the messages, interface and
 * installeur sections. It then pulls every message key by index, so a missing or leftover key is
 * an error. current_locale runs the language choice once over the sources given to
 * set_language_sources, reads that row's catalogue and keeps the Locale for the rest of the
 * process. The language object and its script hand the pages the row, the menu list and the
 * interface texts.
 */
#include "i18n/locale.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace tarvix::i18n {

// The order must match the Message enumeration exactly, because message_key and Locale::text index
// this array by the enumerator's value; PdfFilter is entry 0.
const std::array<std::string_view, kMessageCount> kMessageKeys{
    "pdf_filter", "error_title", "not_found", "unreadable", "not_pdf", "invalid_path",
    "display_failed", "about_title", "about_body", "annotate_title", "annotate_needs_document",
    "editor_print_blocked", "print_failed", "leave_editor_first", "link_blocked", "copy_suffix",
    "invalid_copy", "save_failed", "discard_title", "discard_body", "discard_ok", "cancel",
    "redact_title", "redact_print_blocked", "redact_copy_suffix", "redact_no_zone", "redact_failed",
    "redact_password", "discard_zones_title", "discard_zones_body", "discard_zones_ok",
    "edit_text_title", "edit_text_print_blocked", "edit_text_copy_suffix", "edit_text_failed",
    "edit_text_protected", "edit_text_locked", "edit_text_no_font", "discard_edits_title",
    "discard_edits_body", "discard_edits_ok", "sign_choose_title", "sign_choose_prompt",
    "sign_copy_suffix", "sign_stamp_heading", "sign_stamp_date", "sign_done", "sign_no_certificate",
    "sign_failed", "sign_protected", "sign_engine_missing", "sign_unverified",
    "discard_signature_title", "discard_signature_body", "discard_signature_ok",
    "discard_close_body", "discard_zones_close_body", "discard_edits_close_body",
    "discard_signature_close_body", "discard_close_ok", "discard_signature_close_ok",
    "free_text_protected", "free_text_missing_font", "free_text_failed", "free_text_too_long",
    "language_title", "language_restart", "language_restart_ok", "language_later", "language_next_launch",
    "language_failed", "original_changed", "sign_password_title", "sign_password_prompt",
    "sign_password_wrong", "sign_column_name", "sign_column_issuer",
    "sign_column_valid_until",
};

std::string_view message_key(Message message) { return kMessageKeys[static_cast<std::size_t>(message)]; }

Result<std::string, std::string> catalogue_text(Json& section, std::string_view key) {
  auto found = section.find(key);
  if (found == section.end() || !found->is_string()) {
    return fail("texte " + std::string(key) + " absent");
  }
  std::string text = found->get<std::string>();
  // Erasing the found key is what lets from_catalogue detect leftovers: once every known key has
  // been taken, anything still in the section is unknown.
  section.erase(found);
  return text;
}

namespace {

// nlohmann throws on malformed input; its message is what the stop message carries.
Result<Json, std::string> parse_catalogue(std::string_view json) {
  try {
    return Json::parse(json.begin(), json.end());
  } catch (const Json::exception& error) {
    return fail(std::string(error.what()));
  }
}

Result<Json, std::string> take_object_section(Json& document, std::string_view name) {
  auto found = document.find(name);
  if (found == document.end()) return fail("section " + std::string(name) + " absente");
  if (!found->is_object()) return fail("section " + std::string(name) + " : objet attendu");
  return std::move(*found);
}

}  // namespace

Result<Locale, std::string> Locale::from_catalogue(const Language& language, std::string_view json) {
  Result<Json, std::string> document = parse_catalogue(json);
  if (!document) return fail(std::move(document.error()));
  // A valid JSON text that is an array or a scalar is refused here, before any section lookup.
  if (!document->is_object()) return fail(std::string("catalogue : objet attendu"));

  Result<Json, std::string> messages = take_object_section(*document, kMessagesSection);
  if (!messages) return fail(std::move(messages.error()));
  Result<Json, std::string> interface = take_object_section(*document, "interface");
  if (!interface) return fail(std::move(interface.error()));
  // The installer's texts must be there for the catalogue to be whole; the program never shows them.
  Result<Json, std::string> installer = take_object_section(*document, "installeur");
  if (!installer) return fail(std::move(installer.error()));

  std::array<std::string, kMessageCount> texts;
  // Keys are taken in kMessageKeys order, so the first missing one is the one reported; an empty
  // messages object fails on pdf_filter.
  for (std::size_t i = 0; i < kMessageCount; ++i) {
    Result<std::string, std::string> text = catalogue_text(*messages, kMessageKeys[i]);
    if (!text) return fail(std::move(text.error()));
    texts[i] = std::move(*text);
  }
  // Only the first leftover key is named, after "texte inconnu : ", even when several extra keys
  // remain.
  if (!messages->empty()) return fail("texte inconnu : " + messages->begin().key());

  return Locale(language, std::move(*interface), std::move(texts));
}

std::string_view Locale::text(std::string_view key) const {
  // A linear scan over the key table; a match returns the stored text, so the view stays valid as
  // long as the Locale does.
  for (std::size_t i = 0; i < kMessageCount; ++i) {
    if (kMessageKeys[i] == key) return texts_[i];
  }
  return key;
}

std::string Locale::interface_text(std::string_view page, std::string_view key) const {
  const auto section = interface_.find(page);
  // A missing page, a page that is not an object, a missing key and a non-string value all give
  // back the key itself.
  if (section == interface_.end() || !section->is_object()) return std::string(key);
  const auto found = section->find(key);
  if (found == section->end() || !found->is_string()) return std::string(key);
  return found->get<std::string>();
}

Json language_object(const Locale& locale) {
  Json languages = Json::array();
  for (const Language& row : kLanguages) {
    // Every row is listed in table order, which is the menu order, whatever the current language
    // is.
    languages.push_back(Json{{"code", row.code}, {"nom", row.nom}});
  }
  const Language& language = locale.language();
  // Json objects keep their members sorted, which is the order the pages are given.
  return Json{{"code", language.code},
              {"dir", language.rtl ? "rtl" : "ltr"},
              {"langues", std::move(languages)},
              {"pdfjs", language.pdfjs_locale},
              {"textes", locale.interface_texts()}};
}

std::string language_object_script(const Locale& locale) {
  return "window.tarvixLangue = Object.freeze(" + to_json_text(language_object(locale)) + ");";
}

namespace {

std::mutex& sources_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<LanguageSources()>& sources_provider() {
  static std::function<LanguageSources()> provider;
  return provider;
}

LanguageSources read_sources() {
  std::function<LanguageSources()> provider;
  {
    std::lock_guard lock(sources_mutex());
    provider = sources_provider();
  }
  // The provider is copied under the lock and called after the lock is released, so the call
  // itself does not hold the mutex.
  if (provider) return provider();
  // Without a provider only the environment variable is read, and arguments, stored choice and
  // preferred languages stay empty; when the variable is unset or unknown, choose_language then
  // ends on the no-preference row, "fr".
  LanguageSources sources;
  if (const char* value = std::getenv(std::string(kLanguageVariable).c_str())) sources.environment = value;
  return sources;
}

[[noreturn]] void stop_program(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

void set_language_sources(std::function<LanguageSources()> provider) {
  std::lock_guard lock(sources_mutex());
  sources_provider() = std::move(provider);
}

const Locale& current_locale() {
  static std::once_flag once;
  static std::optional<Locale> locale;
  // call_once makes concurrent first callers wait until this lambda ends, and stop_program aborts
  // on failure, so whenever the lambda returns the optional holds a value and the dereference
  // below is valid.
  std::call_once(once, [] {
    const Language& language = choose_language(read_sources());
    Result<Locale, std::string> made = Locale::from_catalogue(language, language.catalogue());
    if (!made) stop_program("locales/" + std::string(language.code) + ".json : " + made.error());
    locale.emplace(std::move(*made));
  });
  return *locale;
}

}  // namespace tarvix::i18n
