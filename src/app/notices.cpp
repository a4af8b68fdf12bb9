/*
 * Wraps lines in direction marks for right-to-left languages, shows titled notices through the
 * app's notice service, and journals failures, also showing them when a heading is given.
 */
#include "app/notices.h"

#include <cassert>

#include "i18n/locale.h"
#include "base/internal_texts.h"

namespace tarvix {

namespace {

constexpr std::string_view kRightToLeftEmbedding = "\xE2\x80\xAB";
constexpr std::string_view kPopDirectionalFormatting = "\xE2\x80\xAC";

}  // namespace

std::string bidi_wrap_lines(std::string_view text, bool rtl) {
  if (!rtl) return std::string(text);
  std::string wrapped;
  wrapped.reserve(text.size() + 16);
  // Splits on '\n' and keeps each newline, so "a\n\nb" becomes the marks around a, two newlines,
  // then the marks around b; empty lines stay bare.
  for (;;) {
    const auto end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    if (!piece.empty()) {
      wrapped.append(kRightToLeftEmbedding).append(piece).append(kPopDirectionalFormatting);
    }
    if (end == std::string_view::npos) break;
    wrapped.push_back('\n');
    text.remove_prefix(end + 1);
  }
  return wrapped;
}

std::string bidi_wrap_lines(std::string_view text) {
  return bidi_wrap_lines(text, i18n::current_locale().language().rtl);
}

void show_message(const App& app, std::string_view text, NoticeKind kind) {
  // The notice service must be set before any message is shown; only debug builds check this.
  assert(app.notices != nullptr);
  const i18n::Locale& locale = i18n::current_locale();
  app.notices->show(kind, locale.text(i18n::Message::ErrorTitle), bidi_wrap_lines(text, locale.language().rtl));
}

void log_failure(const App& app, std::string_view context, std::optional<std::string_view> heading,
                 std::string_view error) {
  app.journal.write(texts::failure_line(context, error));
  // The journal always gets the failure; when shown, the error sits below a blank line under the
  // heading.
  if (heading) show_message(app, std::string(*heading) + "\n\n" + std::string(error), NoticeKind::Error);
}

}  // namespace tarvix
