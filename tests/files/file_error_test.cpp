/*
 * Checks how file errors become user text: the catalogue sentence for each kind in a given locale,
 * with only the shown file name filled in; the fixed mapping from kind to key; and reporting,
 * which raises an error notice and writes the whole path to the journal. Message tests build their
 * own locales. The reporting fixture sets the process language to French once and routes notices
 * into a fake that records them.
 */
#include "files/file_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "i18n/language.h"
#include "platform/fake/fake_services.h"
#include "support/app_fixture.h"
#include "support/process_language.h"

namespace tarvix::files {
namespace {

const i18n::Locale& locale_of(std::string_view code) {
  // Locales are kept in a static vector of unique pointers, so each returned reference stays valid
  // for the whole run. Every call adds a new one, and the code must name a known language, because
  // the lookup result is dereferenced directly.
  static std::vector<std::unique_ptr<i18n::Locale>> made;
  const i18n::Language* language = i18n::find_language(code);
  auto locale = i18n::Locale::from_catalogue(*language, language->catalogue());
  EXPECT_TRUE(locale.ok());
  made.push_back(std::make_unique<i18n::Locale>(std::move(locale.value())));
  return *made.back();
}

TEST(FileErrorMessage, FillsInTheFileNameOnly) {
  const i18n::Locale& french = locale_of("fr");
  const i18n::Locale& english = locale_of("en");
  const i18n::Locale& arabic = locale_of("ar");
  struct Case {
    const char* name;
    FileError error;
    const i18n::Locale* locale;
    std::string expected;
  };
  const Case cases[] = {
      {"not found, French", {FileErrorKind::NotFound, "/home/marie/Documents/rapport.pdf"}, &french,
       "Le fichier « rapport.pdf » est introuvable."},
      {"unreadable, French", {FileErrorKind::Unreadable, "dossier.pdf"}, &french,
       "Le fichier « dossier.pdf » ne peut pas être lu."},
      {"not a PDF, English", {FileErrorKind::NotPdf, "/tmp/notes.txt"}, &english, "\"notes.txt\" is not a PDF document."},
      {"invalid path, English", {FileErrorKind::InvalidPath, "/a/b.pdf"}, &english, "The path of \"b.pdf\" is not valid."},
      {"display failed, French", {FileErrorKind::DisplayFailed, "/a/b.pdf"}, &french, "Impossible d'afficher « b.pdf »."},
      {"root shows the whole path", {FileErrorKind::NotFound, "/"}, &english, "The file \"/\" cannot be found."},
      {"a name that looks like a placeholder stays plain text", {FileErrorKind::NotPdf, "/a/{fichier}.pdf"}, &english,
       "\"{fichier}.pdf\" is not a PDF document."},
      {"invalid bytes become U+FFFD", {FileErrorKind::NotPdf, "/a/caf\xE9.txt"}, &english,
       "\"caf\xEF\xBF\xBD.txt\" is not a PDF document."},
      // In Arabic the name is isolated (U+2068 ... U+2069) from the sentence's direction.
      {"not found, Arabic", {FileErrorKind::NotFound, "/home/user/docs/report.pdf"}, &arabic,
       "تعذّر العثور على الملف «\u2068report.pdf\u2069»."},
      {"root, Arabic", {FileErrorKind::NotFound, "/"}, &arabic, "تعذّر العثور على الملف «\u2068/\u2069»."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_error_message(c.error, *c.locale), c.expected);
  }
}

TEST(FileErrorMessage, EveryKindHasItsOwnCatalogueKey) {
  struct Case {
    FileErrorKind kind;
    int number;
    const char* key;
  };
  const Case cases[] = {
      {FileErrorKind::NotFound, 0, "not_found"},         {FileErrorKind::Unreadable, 1, "unreadable"},
      {FileErrorKind::NotPdf, 2, "not_pdf"},             {FileErrorKind::InvalidPath, 3, "invalid_path"},
      {FileErrorKind::DisplayFailed, 4, "display_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(static_cast<int>(c.kind), c.number);
    EXPECT_EQ(catalogue_key(c.kind), c.key);
  }
}

// The process's language is chosen once; these tests speak French.
class ReportFileError : public testing::AppFixture {
 protected:
  static void SetUpTestSuite() {
    testing::speak_language("fr");
  }
  // The app is pointed at the fake before any test body runs, so the notice from each report can
  // be read back.
  ReportFileError() { app_.notices = &notices_; }
  fake::FakeNotices notices_;
};

TEST_F(ReportFileError, ShowsAnErrorNoticeAndJournalsTheWholePath) {
  ASSERT_EQ(i18n::current_locale().language().code, "fr");
  struct Case {
    const char* name;
    FileError error;
    std::string notice;
    std::string journal;
  };
  const Case cases[] = {
      {"missing file", {FileErrorKind::NotFound, "/home/marie/Documents/rapport.pdf"},
       "Le fichier « rapport.pdf » est introuvable.", "document refusé (not_found) : /home/marie/Documents/rapport.pdf"},
      {"dropped text file", {FileErrorKind::NotPdf, "/x/notes.txt"}, "« notes.txt » n'est pas un document PDF.",
       "document refusé (not_pdf) : /x/notes.txt"},
  };
  // The fake keeps every notice across cases, so the count grows by one per report instead of
  // resetting.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report_file_error(app_, c.error);
    const auto shown = notices_.shown();
    ASSERT_EQ(shown.size(), ++seen);
    EXPECT_EQ(shown.back().kind, platform::NoticeKind::Error);
    EXPECT_EQ(shown.back().title, "Tarvix");
    EXPECT_EQ(shown.back().text, c.notice);
    // The journal line holds the full path and the catalogue key, unlike the notice, which shows
    // only the file name.
    EXPECT_EQ(journal_lines().back(), c.journal);
  }
  EXPECT_EQ(pushes_, 0);
}

}  // namespace
}  // namespace tarvix::files
