/*
 * Checks the catalogue built into the program for each language and the Locale made from it.
 * Locale::from_catalogue takes a row of kLanguages and the catalogue's JSON text, and returns a
 * Result holding either the Locale or a French error text. The tests read texts through text(), by
 * Message or by key, and through interface_texts() and interface_text(). Other tests pin the
 * wording of some French and English texts, the refusals of broken catalogues, the language object
 * and script handed to the pages, and that current_locale() is built only once.
 */
#include "i18n/locale.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace tarvix::i18n {
namespace {

// The file is read whole and in binary, so its bytes compare exactly with the embedded text; a
// file that does not open gives an empty string.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(TARVIX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// There is no null check here; RowsAreWellFormed requires an "en" row as the first row.
const Language& english() { return *find_language("en"); }

TEST(Catalogues, EveryLanguageHasAWholeCatalogue) {
  for (const Language& row : kLanguages) {
    SCOPED_TRACE(row.code);
    Result<Locale, std::string> locale = Locale::from_catalogue(row, row.catalogue());
    ASSERT_TRUE(locale.ok()) << locale.error();
    // Message values and kMessageKeys share one order, so index i puts the key of the message
    // under test into the trace.
    for (std::size_t i = 0; i < kMessageCount; ++i) {
      SCOPED_TRACE(kMessageKeys[i]);
      EXPECT_FALSE(locale->text(static_cast<Message>(i)).empty());
    }
    // The product name titles every notice, whatever the language.
    EXPECT_EQ(locale->text(Message::ErrorTitle), "Tarvix");
    EXPECT_TRUE(locale->text(Message::AboutBody).starts_with("Tarvix {version}\n"));
    // The three interface groups must be objects; "pages" and "redactZones" in barre hold plural
    // forms keyed by category, and each must have the "other" form.
    for (const char* group : {"barre", "accueil", "editeur"}) {
      ASSERT_TRUE(locale->interface_texts().contains(group)) << group;
      EXPECT_TRUE(locale->interface_texts()[group].is_object()) << group;
    }
    EXPECT_TRUE(locale->interface_texts()["barre"]["pages"].contains("other"));
    EXPECT_TRUE(locale->interface_texts()["barre"]["redactZones"].contains("other"));
  }
}

TEST(Catalogues, CompiledTextIsTheShippedFile) {
  for (const Language& row : kLanguages) {
    SCOPED_TRACE(row.code);
    const std::string file = read_source_file("dist/locales/" + std::string(row.code) + ".json");
    ASSERT_FALSE(file.empty());
    // The embedded catalogue must equal the shipped file byte for byte; an unknown code has no
    // catalogue and gives an empty text.
    EXPECT_EQ(row.catalogue(), file);
  }
  EXPECT_TRUE(embedded_catalogue("xx").empty());
}

TEST(Catalogues, FrenchKeepsTheProgramsOwnWords) {
  const Language& french = *find_language("fr");
  Result<Locale, std::string> locale = Locale::from_catalogue(french, french.catalogue());
  ASSERT_TRUE(locale.ok()) << locale.error();
  EXPECT_EQ(locale->text(Message::CopySuffix), " (annoté)");
  EXPECT_EQ(locale->text(Message::RedactCopySuffix), " (caviardé)");
  EXPECT_EQ(locale->text(Message::EditTextCopySuffix), " (modifié)");
  EXPECT_EQ(locale->text(Message::SignCopySuffix), " (signé)");
  EXPECT_EQ(locale->text(Message::NotFound), "Le fichier « {fichier} » est introuvable.");
  EXPECT_EQ(locale->text(Message::EditTextProtected),
            "Ce document est protégé par un mot de passe : Tarvix ne sait pas encore en modifier le texte.");
  EXPECT_EQ(locale->text(Message::EditTextLocked),
            "Cette ligne ne peut pas être modifiée : Tarvix ne sait pas réécrire sa police.");
  EXPECT_EQ(locale->text(Message::EditTextNoFont), "Aucune police installée ne permet d'écrire ce texte.");
}

// Redaction covers the page and leaves the text under the shapes in the file, where search and
// copying still find it. The hint, the save button's title and the count shown while there are
// shapes to save say so in every language; each line below is that statement's wording.
TEST(Catalogues, RedactionTextsSayTheCoveredTextStaysInTheFile) {
  struct Case {
    const char* code;
    const char* stays;  // a first word that starts a sentence somewhere (capitalised there) is left out
  };
  const Case cases[] = {
      {"en", "covered text stays in the file"},
      {"zh", "被遮盖的文本仍保留在文件中"},
      {"hi", "ढका हुआ पाठ फ़ाइल में बना रहता है"},
      {"es", "texto cubierto sigue en el archivo"},
      {"ar", "يبقى النص المغطى في الملف"},
      {"fr", "texte couvert reste dans le fichier"},
      {"bn", "ঢাকা পড়া লেখা ফাইলে থেকে যায়"},
      {"pt", "texto coberto continua no arquivo"},
      {"ru", "текст остаётся в файле"},
      {"id", "yang tertutup tetap ada di dalam berkas"},
      {"ur", "ڈھکا ہوا متن فائل میں موجود رہتا ہے"},
      {"de", "verdeckte Text bleibt in der Datei"},
      {"ja", "覆われたテキストはファイルに残"},
      {"mr", "झाकलेला मजकूर फाइलमध्ये तसाच राहतो"},
      {"vi", "bản bị che vẫn còn trong tệp"},
  };
  // There is one row per language, so a language added to kLanguages without its wording here
  // fails this assertion.
  ASSERT_EQ(std::size(cases), kLanguages.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Language* row = find_language(c.code);
    ASSERT_NE(row, nullptr);
    Result<Locale, std::string> locale = Locale::from_catalogue(*row, row->catalogue());
    ASSERT_TRUE(locale.ok()) << locale.error();
    const Json& bar = locale->interface_texts().at("barre");
    for (const char* key : {"redactHelp", "redactApplyTitle"}) {
      const std::string text = bar.at(key).get<std::string>();
      EXPECT_NE(text.find(c.stays), std::string::npos) << key << ": " << text;
    }
    // A non-empty redactZones makes sure the loop below checks at least one form; every plural
    // category's form must hold the statement.
    ASSERT_FALSE(bar.at("redactZones").empty());
    for (const auto& [category, form] : bar.at("redactZones").items()) {
      const std::string text = form.get<std::string>();
      EXPECT_NE(text.find(c.stays), std::string::npos) << "redactZones." << category << ": " << text;
    }
  }
}

TEST(Catalogues, EnglishBackEndTextsAreTheReferenceOnes) {
  Result<Locale, std::string> locale = Locale::from_catalogue(english(), english().catalogue());
  ASSERT_TRUE(locale.ok()) << locale.error();
  EXPECT_EQ(locale->text(Message::PdfFilter), "PDF documents");
  EXPECT_EQ(locale->text(Message::NotFound), "The file \"{fichier}\" cannot be found.");
  EXPECT_EQ(locale->text(Message::LinkBlocked),
            "This link in the document does not lead to a web page: Tarvix does not follow it.\n\n{lien}");
  EXPECT_EQ(locale->text(Message::SignStampDate), "on {annee}-{mois}-{jour} at {heure}:{minute}");
  // text() also takes a key string: a known key gives its text, and an unknown key gives the key
  // itself back.
  EXPECT_EQ(locale->text("print_failed"), "The print preview could not be opened.");
  EXPECT_EQ(locale->text("no_such_key"), "no_such_key");
}

TEST(Catalogues, InterfaceTextsNameTheDialogsActions) {
  const Language& french = *find_language("fr");
  Result<Locale, std::string> locale = Locale::from_catalogue(french, french.catalogue());
  ASSERT_TRUE(locale.ok()) << locale.error();
  const struct {
    const char* name;
    const char* page;
    const char* key;
    const char* expected;
  } cases[] = {
      {"open dialog", "accueil", "bouton", "Ouvrir un document"},
      {"save dialog", "barre", "saveCopy", "Enregistrer une copie"},
      {"no such text", "barre", "noSuchText", "noSuchText"},
      {"no such page", "nulle", "bouton", "bouton"},
      {"not a text", "barre", "pages", "pages"},
  };
  // interface_text(page, key) gives the key itself when the page is absent, when the key is
  // absent, or when the value is not a string, as with "pages", which is an object of plural
  // forms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locale->interface_text(c.page, c.key), c.expected);
  }
}

// Catalogues derived from the English one by one change each.
TEST(Catalogues, BrokenCataloguesAreRefusedWithTheirReason) {
  // Each case is the English catalogue with one change, re-serialised by changed with an indent of
  // 2, so any error can only come from that change.
  const Json good = Json::parse(english().catalogue());
  auto changed = [&](auto change) {
    Json copy = good;
    change(copy);
    return copy.dump(2);
  };
  const struct {
    const char* name;
    std::string text;
    std::string expected_error;  // empty: only "fails" is checked, the JSON reader words it
  } cases[] = {
      {"not JSON", "{\"messages\": ", ""},
      {"text after the object", good.dump(2) + " x", ""},
      {"not an object", "[]", "catalogue : objet attendu"},
      {"messages missing", changed([](Json& j) { j.erase("messages"); }), "section messages absente"},
      {"interface missing", changed([](Json& j) { j.erase("interface"); }), "section interface absente"},
      {"installer missing", changed([](Json& j) { j.erase("installeur"); }), "section installeur absente"},
      {"interface of the wrong type", changed([](Json& j) { j["interface"] = Json::array(); }),
       "section interface : objet attendu"},
      {"a text missing", changed([](Json& j) { j["messages"].erase("cancel"); }), "texte cancel absent"},
      {"a text that is not a string", changed([](Json& j) { j["messages"]["cancel"] = 1; }), "texte cancel absent"},
      {"the first missing text is reported",
       changed([](Json& j) { j["messages"].erase("language_failed"); j["messages"].erase("not_found"); }),
       "texte not_found absent"},
      {"unknown texts, first in sorted order",
       changed([](Json& j) { j["messages"]["zz_extra"] = "z"; j["messages"]["aa_extra"] = "a"; }),
       "texte inconnu : aa_extra"},
  };
  // Errors are compared word for word wherever the program words them. This covers a missing
  // section or one of the wrong type, a text that is absent or not a string (both reported as
  // "absent"), and unknown texts, where the first in sorted order is named, aa_extra before
  // zz_extra.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Locale, std::string> locale = Locale::from_catalogue(english(), c.text);
    ASSERT_FALSE(locale.ok());
    if (!c.expected_error.empty()) EXPECT_EQ(locale.error(), c.expected_error);
    else EXPECT_FALSE(locale.error().empty());
  }
  // Blanks after the object are accepted, unlike the trailing "x" above.
  EXPECT_TRUE(Locale::from_catalogue(english(), good.dump(2) + " \n\t").ok());
}

// catalogue_text removes the key from the section it reads, so asking for "a" a second time
// reports it absent; a value that is not a string, like the 2 held by "b", is reported the same
// way.
TEST(Catalogues, CatalogueTextTakesTheKeyOut) {
  Json section = {{"a", "x"}, {"b", 2}};
  Result<std::string, std::string> a = catalogue_text(section, "a");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, "x");
  EXPECT_FALSE(section.contains("a"));
  EXPECT_EQ(catalogue_text(section, "a").error(), "texte a absent");
  EXPECT_EQ(catalogue_text(section, "b").error(), "texte b absent");
}

// The object carries the row's code, dir ("rtl" for a right-to-left row, "ltr" otherwise), the
// PDF.js locale, the interface texts whole, and in "langues" the code and nom of every row in
// table order.
TEST(LanguageObject, CarriesTheLanguageItsTextsAndAllRows) {
  for (const char* code : {"ar", "es", "en"}) {
    SCOPED_TRACE(code);
    const Language& row = *find_language(code);
    Result<Locale, std::string> locale = Locale::from_catalogue(row, row.catalogue());
    ASSERT_TRUE(locale.ok());
    const Json object = language_object(*locale);
    EXPECT_EQ(object["code"], code);
    EXPECT_EQ(object["dir"], row.rtl ? "rtl" : "ltr");
    EXPECT_EQ(object["pdfjs"], row.pdfjs_locale);
    EXPECT_EQ(object["textes"], locale->interface_texts());
    ASSERT_EQ(object["langues"].size(), kLanguages.size());
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
      EXPECT_EQ(object["langues"][i], (Json{{"code", kLanguages[i].code}, {"nom", kLanguages[i].nom}}));
    }
  }
}

// The script wraps the object's JSON in Object.freeze and assigns it to window.tarvixLangue. The
// JSON is compact with sorted keys, so code, dir and langues come first, and its non-ASCII text is
// written as UTF-8.
TEST(LanguageObject, ScriptIsCompactSortedUtf8) {
  const Language& arabic = *find_language("ar");
  Result<Locale, std::string> locale = Locale::from_catalogue(arabic, arabic.catalogue());
  ASSERT_TRUE(locale.ok());
  const std::string script = language_object_script(*locale);
  const std::string_view prefix = "window.tarvixLangue = Object.freeze(";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  EXPECT_TRUE(script.starts_with(std::string(prefix) +
                                 R"({"code":"ar","dir":"rtl","langues":[{"code":"en","nom":"English"},)"));
  // This drops the prefix and the two closing characters ");", leaving only the JSON, which must
  // parse back to language_object.
  const std::string json = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  EXPECT_EQ(Json::parse(json), language_object(*locale));
  // Groups and their keys come sorted; non-ASCII names are written as UTF-8, not escaped.
  EXPECT_LT(json.find(R"("pdfjs":"ar","textes":{"accueil":{"astuce":)"), std::string::npos);
  EXPECT_LT(json.find(R"("barre":{"about":)"), json.find(R"("editeur":{"color":)"));
  EXPECT_NE(json.find("\"nom\":\"العربية\""), std::string::npos);
  EXPECT_EQ(json.find("\\u"), std::string::npos);
  EXPECT_EQ(json.find('\n'), std::string::npos);
}

// set_language_sources registers a function that gives the sources. Four threads then ask for
// current_locale() at once, and all must get the same address: the one Locale made from the
// "--tarvix-langue=de" option.
TEST(CurrentLocale, IsMadeOnceFromTheRegisteredSources) {
  set_language_sources([] {
    LanguageSources sources;
    sources.arguments = {"/usr/bin/tarvix", "--tarvix-langue=de"};
    return sources;
  });
  const Locale* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, captured by reference; the joins below make those writes
  // visible before they are read.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &current_locale(); });
  for (auto& thread : threads) thread.join();
  for (const Locale* locale : seen) EXPECT_EQ(locale, &current_locale());
  EXPECT_EQ(current_locale().language().code, "de");
}

}  // namespace
}  // namespace tarvix::i18n
