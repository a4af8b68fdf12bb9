// The French texts the program writes for itself rather than for a catalogue: every journal line
// and the internal error details that follow a catalogue message, in the system's own vocabulary
// (French) whichever language the interface speaks. Spelled here once; tests and scripts that read
// the journal compare them byte for byte. The table sits in the bottom layer because the PDF layer
// and the platform write such texts too and may include nothing above it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvix::texts {

// Concatenates the parts in order with no separator; an empty list gives an empty string. The
// spaces and punctuation between fields live inside the literals passed in, so each caller spells
// its own separators.
inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) line += part;
  return line;
}

// ---- Internal error details -------------------------------------------------------------------

inline constexpr std::string_view kOriginalRewritten = "le document d'origine a été réécrit";
// Each constant is a string_view over a literal; where a std::string is needed it is copied, as
// describe in file_io.cpp does.
inline constexpr std::string_view kNotTheOpenedDocument = "la copie reçue ne commence pas par le document ouvert";
inline constexpr std::string_view kCopyOverOpened = "la copie remplacerait le document ouvert";
inline constexpr std::string_view kDocumentChanged = "le document a changé depuis la demande";
// A separate text from kPdfEncrypted ("document PDF chiffré"); choosing one or the other changes
// the bytes written.
inline constexpr std::string_view kEncrypted = "document chiffré";
inline constexpr std::string_view kInstalledFontsUnavailable = "polices installées inaccessibles";
// Two distinct texts, one for the event loop and one for the main loop; they are not
// interchangeable when lines are compared byte for byte.
inline constexpr std::string_view kEventLoopEnded = "boucle d'événements terminée";
inline constexpr std::string_view kMainLoopEnded = "la boucle principale est terminée";
inline constexpr std::string_view kNoViewerFrame = "lecteur PDF intégré inaccessible";
inline constexpr std::string_view kNoViewerSession = "lecteur PDF injoignable";
inline constexpr std::string_view kNoDocumentView = "vue document absente";
inline constexpr std::string_view kNoDocumentShown = "aucun document affiché";
// Says printing is unavailable on this system, whereas kPrintUnavailable says it is unavailable in
// this version.
inline constexpr std::string_view kNoPrinting = "impression indisponible sur ce système";
inline constexpr std::string_view kNoCertificatePicker = "aucun sélecteur de certificat";

// Files.
inline constexpr std::string_view kNotARegularFile = "pas un fichier ordinaire";
// describe(ReadFailure) returns this for ReadStep::TooLarge and kNotARegularFile for
// ReadStep::NotRegular.
inline constexpr std::string_view kFileTooLarge = "fichier trop grand";
// "<step> <path> : <reason>": a replaced file's write or rename that failed, `reason` from the system.
inline std::string replace_failed_text(bool renaming, std::string_view path, std::string_view reason) {
  // Example: replace_failed_text(true, "/tmp/a", "Permission denied") gives "renommage /tmp/a :
  // Permission denied"; false gives "écriture " in front instead.
  return joined({renaming ? "renommage " : "écriture ", path, " : ", reason});
}

// The built-in viewer's pilot (platform).
inline constexpr std::string_view kNoViewerPilot = "pilote du lecteur absent";
inline constexpr std::string_view kNoViewerShown = "aucun lecteur PDF affiché";
inline constexpr std::string_view kStaleViewerSession = "session du lecteur périmée";
inline constexpr std::string_view kViewerRefusedRequest = "le lecteur a refusé la demande";
inline constexpr std::string_view kViewerAnswerUnreadable = "réponse du lecteur illisible";
inline constexpr std::string_view kViewNotShown = "la vue n'est pas affichée";

// Printing (platform): the fallbacks when the toolkit gives no text of its own.
inline constexpr std::string_view kFileNotMapped = "projection du fichier impossible";
inline constexpr std::string_view kPrintDocumentUnreadable = "document illisible";
inline constexpr std::string_view kDocumentWithoutPages = "document sans page";
inline constexpr std::string_view kPrintingInterrupted = "impression interrompue";
inline constexpr std::string_view kPrintSettingsUnreadable = "réglages d'impression illisibles";
inline constexpr std::string_view kPrintingBusy = "impression déjà en cours";
inline constexpr std::string_view kPrintDialogFailed = "dialogue d'impression impossible";
inline constexpr std::string_view kPrinterNotFound = "imprimante introuvable";
inline constexpr std::string_view kPrintSurfaceFailed = "surface d'impression impossible";

// The modes, the bar, links and line editing.
inline constexpr std::string_view kUnknownError = "erreur inconnue";
inline constexpr std::string_view kFindUnavailable = "recherche indisponible dans cette version";
inline constexpr std::string_view kPrintUnavailable = "impression indisponible dans cette version";
inline constexpr std::string_view kNoProgramForLink = "aucun programme pour ce lien";
// A platform failure measured in place of a size or a position (`detail` from the platform).
inline std::string platform_error_text(std::string_view detail) { return "erreur " + std::string(detail); }
inline constexpr std::string_view kPageObjectNotDictionary = "l'objet page n'est pas un dictionnaire";
// The page number is written in decimal as given: 3 gives "la page 3 n'est pas un dictionnaire".
inline std::string page_not_dictionary_text(std::uint64_t page) {
  return "la page " + std::to_string(page) + " n'est pas un dictionnaire";
}

// Redaction.
inline constexpr std::string_view kInvalidShape = "forme invalide";
// kInvalidShape, then " : ", then the detail.
inline std::string invalid_shape_text(std::string_view detail) {
  return std::string(kInvalidShape) + " : " + std::string(detail);
}
// `shape` and `page` count from 1.
inline std::string shape_off_page_text(std::size_t shape, std::size_t page) {
  // Both numbers are written as given, so callers convert to the 1-based numbering first: (2, 5)
  // gives "la forme 2 ne touche pas la page 5".
  return "la forme " + std::to_string(shape) + " ne touche pas la page " + std::to_string(page);
}
inline std::string shape_too_far_text(std::size_t shape, std::size_t page) {
  // Same numbering as shape_off_page_text; says the shape reaches more than one page away from the
  // given page.
  return "la forme " + std::to_string(shape) + " s'étend à plus d'une page de distance de la page " +
         std::to_string(page);
}
// Fixed prefix saying the page content cannot be read without risk, then the detail.
inline std::string unsafe_content_text(std::string_view detail) {
  return "contenu de page illisible sans risque : " + std::string(detail);
}
// Fixed prefix saying the annotation cannot be covered without risk, then the detail.
inline std::string unsafe_annotation_text(std::string_view detail) {
  return "annotation impossible à recouvrir sans risque : " + std::string(detail);
}
// An annotation or a field a shape covers in part, after "page <n> : ": "<what> <box> en partie
// recouvert(e), <reason> ; recouvrez-le (la) entièrement". `box` comes already formatted.
inline std::string field_partly_covered_text(std::string_view name, std::string_view box, std::string_view reason) {
  // An empty name leaves the guillemets out entirely: ("", "[0 0 10 10]", r) gives "champ [0 0 10
  // 10] en partie recouvert, r ; recouvrez-le entièrement".
  const std::string named = name.empty() ? std::string() : joined({" « ", name, " »"});
  return joined({"champ", named, " ", box, " en partie recouvert, ", reason, " ; recouvrez-le entièrement"});
}
inline std::string annotation_partly_covered_text(std::string_view subtype, std::string_view box,
                                                  std::string_view reason) {
  // An empty subtype is written as "sans type"; the wording is feminine ("recouverte",
  // "recouvrez-la") where the field text is masculine.
  return joined({"annotation ", subtype.empty() ? "sans type" : subtype, " ", box, " en partie recouverte, ", reason,
                 " ; recouvrez-la entièrement"});
}
// These texts are worded as clauses about a single annotation or field ("son apparence ...", "sa
// valeur ..."), in the form the partly-covered texts take as `reason`.
inline constexpr std::string_view kAppearanceRedrawnByReaders = "son apparence est recalculée par les lecteurs";
inline constexpr std::string_view kShownInOptionalContent = "son affichage dépend d'un contenu optionnel";
inline constexpr std::string_view kAppearanceDoesNotTurn = "son apparence ne tourne pas avec la page";
inline constexpr std::string_view kNoStoredAppearance = "sans apparence enregistrée";
inline constexpr std::string_view kNotShownByEveryReader = "certains lecteurs l'affichent, d'autres non";
inline constexpr std::string_view kBorderDrawnByEachReader = "les lecteurs ne dessinent pas tous son cadre de la même façon";
inline constexpr std::string_view kTextPlacedByEachReader = "les lecteurs ne placent pas tous son texte au même endroit";
inline constexpr std::string_view kListBoxRedrawn = "c'est une liste que les lecteurs redessinent";
inline constexpr std::string_view kCharactersNotDrawable = "sa valeur contient des caractères que la police standard n'a pas";
inline constexpr std::string_view kAppearanceUnreadable = "son apparence est illisible";
inline constexpr std::string_view kAppearanceOutOfScale = "son apparence est hors d'échelle";
// Says there are too many annotations or fields to read.
inline constexpr std::string_view kTooManyAnnotationReads = "trop d'annotations ou de champs à lire";
inline constexpr std::string_view kPageResourcesUnreadable = "ressources de la page illisibles";
// The form's field tree is nested too deeply; the next text says the form is tangled with the
// pages or with itself.
inline constexpr std::string_view kFieldTreeTooDeep = "arbre des champs du formulaire trop profond";
inline constexpr std::string_view kFormTangled = "formulaire mêlé aux pages ou à lui-même";
// What is wrong with a page's content, after "page <n> : ".
inline std::string unopened_closing_text(std::string_view closing) {
  // The closing operator goes inside guillemets: "ET" gives "« ET » sans ouverture".
  return "« " + std::string(closing) + " » sans ouverture";
}
// Same bytes as kJsonNestedTooDeeply; they are separate constants, so changing one leaves the
// other as it is.
inline constexpr std::string_view kNestingTooDeep = "imbrication trop profonde";
inline std::string missing_operands_text(std::string_view op) {
  // The operator name is quoted: "re" gives "opérateur « re » sans ses opérandes".
  return "opérateur « " + std::string(op) + " » sans ses opérandes";
}
inline std::string non_numeric_operand_text(std::string_view op) {
  return "opérande non numérique pour « " + std::string(op) + " »";
}
// The count 33 is part of the literal; nothing here computes it.
inline constexpr std::string_view kTooManyOperands = "plus de 33 opérandes à la suite";
// `what`: one of the open tokens below.
inline std::string content_ends_inside_text(std::string_view what) {
  // `what` is placed after "dans", so the kOpen* texts that follow start with their article
  // ("une", "un").
  return "le contenu se termine dans " + std::string(what);
}
inline constexpr std::string_view kOpenString = "une chaîne non fermée";
inline constexpr std::string_view kOpenHexString = "une chaîne hexadécimale non fermée";
inline constexpr std::string_view kOpenArray = "un tableau non fermé";
inline constexpr std::string_view kOpenDictionary = "un dictionnaire non fermé";
inline constexpr std::string_view kOpenComment = "un commentaire sans fin de ligne";
inline constexpr std::string_view kOpenInlineImage = "une image en ligne sans « ID » ou sans « EI »";
inline std::string content_ends_with_word_text(std::string_view word) {
  // This and the two builders after it each spell the same ending ", que les lecteurs lisent
  // différemment" in their own literal.
  return "le contenu se termine par « " + std::string(word) + " », que les lecteurs lisent différemment";
}
inline std::string unknown_operator_text(std::string_view word) {
  return "opérateur inconnu « " + std::string(word) + " », que les lecteurs lisent différemment";
}
inline std::string odd_number_text(std::string_view word) {
  return "nombre « " + std::string(word) + " », que les lecteurs lisent différemment";
}
// `what`: one of the states below, left open where the shapes would be drawn.
inline std::string content_leaves_open_text(std::string_view what) {
  // The kOpen* state texts below carry their own operators in guillemets and parentheses, so
  // nothing is added around them.
  return "le contenu laisse ouvert " + std::string(what);
}
inline constexpr std::string_view kOpenTextObject = "un objet texte (« BT » sans « ET »)";
inline constexpr std::string_view kOpenPath = "un tracé (sans opérateur de peinture ni « n »)";
inline constexpr std::string_view kOpenClip = "un découpage (« W » sans opérateur de peinture ni « n »)";
inline constexpr std::string_view kOpenMarkedContent = "un contenu marqué (« BMC » ou « BDC » sans « EMC »)";
// A token split across two content streams; the next text covers an inline image split the same
// way.
inline constexpr std::string_view kTokenSplitBetweenStreams = "un mot ou un délimiteur coupé entre deux flux";
inline constexpr std::string_view kInlineImageSplitBetweenStreams = "une image en ligne coupée entre deux flux";
inline constexpr std::string_view kContentsItemNotStream = "un élément de /Contents n'est pas un flux";
// `cause`: what the PDF layer found (a checksum, data cut short, a filter).
inline std::string content_stream_refused_text(std::uint32_t number, std::uint32_t generation,
                                               std::string_view cause) {
  // Written as an indirect reference: number 12, generation 0 gives "le flux de contenu 12 0 R est
  // refusé : " and then the cause.
  return joined({"le flux de contenu ", std::to_string(number), " ", std::to_string(generation), " R est refusé : ",
                 cause});
}
// Limits given in bytes, written in whole mebibytes.
inline std::string page_content_too_large_text(std::uint64_t limit) {
  // The shift truncates to whole mebibytes: 33554432 gives "32", 1572864 gives "1", and any limit
  // under 1048576 gives "0".
  return "le contenu de la page est trop grand pour être décodé : plus de " + std::to_string(limit >> 20) +
         " Mio en tout";
}
inline std::string job_content_too_large_text(std::uint64_t limit) {
  // Same truncation as the page limit; this one is worded per job ("pour un même travail") rather
  // than per page.
  return "le contenu des pages est trop grand pour être décodé : plus de " + std::to_string(limit >> 20) +
         " Mio pour un même travail";
}

// Installed fonts: what went wrong, after kInstalledFontsUnavailable or a font's name.
inline constexpr std::string_view kFontConfigurationUnavailable = "configuration des polices indisponible";
inline constexpr std::string_view kFontFolderUnreadable = "dossier de polices illisible";
inline constexpr std::string_view kFontCatalogError = "erreur du catalogue des polices";
inline constexpr std::string_view kFontPathNotRegular = "le chemin de la police n'est pas un fichier ordinaire";
inline constexpr std::string_view kFontFileUnreadable = "fichier de police illisible";
inline constexpr std::string_view kFontFaceError = "erreur de face de police";
inline constexpr std::string_view kFontFamilyNotInstalled = "famille de polices non installée";
inline constexpr std::string_view kFontFaceUnreadable = "face de police illisible";
inline constexpr std::string_view kTextTooLongToLayOut = "texte trop long pour être composé";
inline constexpr std::string_view kFontError = "erreur de police";
// "police introuvable : " followed by the detail.
inline std::string font_not_found_text(std::string_view detail) { return "police introuvable : " + std::string(detail); }
inline std::string free_text_too_long_text(std::string_view count) {
  // The count arrives already formatted, so its digits are not checked here.
  return "texte libre trop long : " + std::string(count) + " caractères";
}

// The PDF layer: what is wrong with a document, after the catalogue message. A library's own
// text (qpdf's exceptions) never stands here: the kind's text below takes its place.
inline constexpr std::string_view kPdfNotPdf = "pas un document PDF";
// Kind texts for damaged, encrypted, too large, unsupported and internal failures; they take the
// place of the library's own exception text.
inline constexpr std::string_view kPdfDamaged = "document PDF endommagé";
inline constexpr std::string_view kPdfEncrypted = "document PDF chiffré";
inline constexpr std::string_view kPdfTooLarge = "document PDF trop grand";
inline constexpr std::string_view kPdfUnsupported = "construction PDF non prise en charge";
inline constexpr std::string_view kPdfInternal = "erreur interne de lecture PDF";
inline constexpr std::string_view kOutOfMemory = "mémoire insuffisante";
// The literal contains "%PDF-", the header that was not found.
inline constexpr std::string_view kNoPdfHeader = "pas d'en-tête %PDF-";
inline constexpr std::string_view kDocumentTooLarge = "le document dépasse la taille permise";
inline constexpr std::string_view kObjectsTooLarge = "les objets du document dépassent la taille permise";
inline constexpr std::string_view kObjectStreamsTooLarge = "les flux d'objets dépassent la taille permise";
inline constexpr std::string_view kObjectPastAskedItems = "l'objet contient plus d'éléments que demandé";
// Both numbers are decimal: (7, 1000) gives "l'objet 7 contient plus de 1000 éléments".
inline std::string object_too_many_items_text(std::uint64_t number, std::uint64_t limit) {
  return "l'objet " + std::to_string(number) + " contient plus de " + std::to_string(limit) + " éléments";
}
inline std::string unreadable_real_text(std::string_view text) {
  // The unreadable number's text is appended after the colon as given.
  return "nombre réel illisible : " + std::string(text);
}
inline constexpr std::string_view kObjectsNestedTooDeeply = "objets imbriqués trop profondément";
inline constexpr std::string_view kNoCatalogue = "le trailer ne désigne aucun catalogue";
// frame_page_missing_text delegates here, so a missing page reads the same for signing as for the
// PDF layer.
inline std::string page_missing_text(std::uint64_t page) {
  return "le document n'a pas de page " + std::to_string(page);
}
inline constexpr std::string_view kTooManyObjects = "trop d'objets";
inline constexpr std::string_view kDirectPageObject = "objet page direct";
inline constexpr std::string_view kPageTreeLoop = "boucle dans l'arbre des pages";
inline constexpr std::string_view kPageTreeNeedsRepairs = "l'arbre des pages demande des réparations";
inline constexpr std::string_view kPageTreeTooDeep = "arbre des pages imbriqué trop profondément";
// One text covers both a reference loop and a chain that is too long.
inline constexpr std::string_view kReferenceChainTooLong = "boucle de références ou chaîne trop longue";
inline constexpr std::string_view kNotAStream = "l'objet n'est pas un flux";
inline constexpr std::string_view kStreamDecodedInPart = "données du flux décodées en partie seulement";
inline constexpr std::string_view kDecodedStreamTooLarge = "données du flux décodées au-delà de la taille permise";
inline constexpr std::string_view kStreamFilterUnsupported = "filtre de flux non pris en charge";
inline constexpr std::string_view kStreamUndecodable = "données du flux indécodables";
inline constexpr std::string_view kFlateChecksumMissing = "données Flate sans leur somme de contrôle";
inline constexpr std::string_view kFlateChecksumWrong = "somme de contrôle des données Flate fausse";
inline constexpr std::string_view kStreamTooLarge = "le flux dépasse la taille permise";
inline constexpr std::string_view kCompressorNotStarted = "le compresseur n'a pas pu démarrer";
inline constexpr std::string_view kCompressorNotRestarted = "le compresseur n'a pas pu redémarrer";
inline constexpr std::string_view kCompressionUnfinished = "la compression n'a pas abouti";
inline constexpr std::string_view kNoStartxref = "pas de startxref à la fin du document";
inline constexpr std::string_view kStartxrefWithoutOffset = "startxref sans position";
// The string continues on the next line as a single literal.
inline constexpr std::string_view kStartxrefMissesSection =
    "la dernière section de références croisées n'est pas là où pointe startxref";
inline constexpr std::string_view kWritingIntoEncrypted = "écriture refusée dans un document chiffré";
// Says the file reads only after repairs, so nothing is appended to it.
inline constexpr std::string_view kReadableOnlyRepaired =
    "le fichier ne se lit qu'après réparations : rien n'y est ajouté";

// Line editing.
inline std::string unsaved_edits_open_text(std::string_view file_name) {
  // The file name goes inside guillemets in a sentence saying its unsaved changes are still open.
  return "les modifications non enregistrées de « " + std::string(file_name) + " » sont toujours ouvertes";
}

// Signing: the detail after the catalogue message, by kind, then the details the kinds carry.
inline constexpr std::string_view kNoSigningCertificate = "aucun certificat de signature dans la base NSS";
// Signing kind texts: a protected document, a frame outside the document, impossible coordinates,
// and a frame smaller than 4 points, the number written in the literal.
inline constexpr std::string_view kProtectedDocument = "document protégé";
inline constexpr std::string_view kFrameOutside = "cadre de signature hors du document";
inline constexpr std::string_view kFrameNotFinite = "coordonnées impossibles";
inline constexpr std::string_view kFrameTooSmall = "moins de 4 points de large ou de haut";
// Identical bytes to page_missing_text for the same page.
inline std::string frame_page_missing_text(std::uint64_t page) { return page_missing_text(page); }
inline std::string frame_off_page_text(std::uint64_t page) {
  return "le cadre ne touche pas la page " + std::to_string(page);
}
inline std::string frame_outside_text(std::string_view reason) {
  // The reason goes in parentheses after kFrameOutside: "x" gives "cadre de signature hors du
  // document (x)".
  return std::string(kFrameOutside) + " (" + std::string(reason) + ")";
}
inline std::string unreadable_for_signing_text(std::string_view detail) {
  // Detail in parentheses after "document illisible".
  return "document illisible (" + std::string(detail) + ")";
}
inline std::string refused_by_nss_text(std::string_view detail) {
  // Detail in parentheses after a fixed text naming NSS.
  return "signature refusée par NSS (" + std::string(detail) + ")";
}
// "base de certificats : <file> (<reason>)": a file of the NSS database NSS must not open.
inline std::string database_file_refused_text(std::string_view file, std::string_view reason) {
  // Example: ("cert9.db", "r") gives "base de certificats : cert9.db (r)".
  return "base de certificats : " + std::string(file) + " (" + std::string(reason) + ")";
}
inline std::string password_refused_text(std::string_view token) {
  // "trois fois" is part of the literal; the token name goes inside guillemets.
  return "mot de passe de « " + std::string(token) + " » refusé trois fois";
}
inline constexpr std::string_view kSigningBusy = "une autre signature est en cours";
inline constexpr std::string_view kDatabaseBusy = "la base de certificats est occupée par une autre signature";
// Detail after "NSS introuvable : ".
inline std::string nss_missing_text(std::string_view detail) { return "NSS introuvable : " + std::string(detail); }
inline std::string copy_unverified_text(std::string_view detail) {
  // Detail after the fixed text for the copy's verification.
  return "vérification de la copie : " + std::string(detail);
}
inline constexpr std::string_view kUnsupportedKeyType = "type de clé non pris en charge";
inline constexpr std::string_view kNoSignedData = "pas de SignedData";
inline constexpr std::string_view kNoSigner = "aucun signataire";
inline constexpr std::string_view kSignerCertificateMissing = "certificat du signataire introuvable";
inline constexpr std::string_view kOtherSigner = "autre signataire";
inline constexpr std::string_view kRejectedByNss = "signature rejetée par NSS";
inline constexpr std::string_view kNewSignatureMissing = "la relecture ne trouve pas la nouvelle signature";
inline constexpr std::string_view kSignatureDictionaryChanged = "dictionnaire de signature différent à la relecture";
inline constexpr std::string_view kByteRangeChanged = "plage d'octets différente à la relecture";
// The byte count is decimal inside parentheses: 9000 gives "signature trop longue (9000 octets)".
inline std::string signature_too_long_text(std::uint64_t bytes) {
  return "signature trop longue (" + std::to_string(bytes) + " octets)";
}
inline constexpr std::string_view kCertificateUnreadable = "certificat illisible";
// NSS's own texts are English: its error's number stands in for them.
inline std::string nss_error_text(std::string_view code) { return "erreur NSS " + std::string(code); }
inline std::string cms_unreadable_text(std::string_view detail) { return "CMS illisible : " + std::string(detail); }
inline constexpr std::string_view kSignaturePlaceMissing = "place de la signature introuvable";
inline constexpr std::string_view kByteRangeMissing = "plage d'octets introuvable";
inline constexpr std::string_view kDocumentTooBigToSign = "document trop volumineux";
// The kinds of PDF values, as wrong_type_text names them.
inline constexpr std::string_view kNullValue = "null";
inline constexpr std::string_view kBooleanValue = "booléen";
inline constexpr std::string_view kIntegerValue = "entier";
inline constexpr std::string_view kRealValue = "réel";
inline constexpr std::string_view kNameValue = "nom";
inline constexpr std::string_view kStringValue = "chaîne";
inline constexpr std::string_view kArrayValue = "tableau";
inline constexpr std::string_view kDictionaryValue = "dictionnaire";
inline constexpr std::string_view kReferenceValue = "référence";
inline constexpr std::string_view kStreamValue = "flux";
inline constexpr std::string_view kObjectValue = "objet";
// "<what> : <expected> attendu, <found> trouvé"
inline std::string wrong_type_text(std::string_view what, std::string_view expected, std::string_view found) {
  // Example: ("/Type", kNameValue, kIntegerValue) gives "/Type : nom attendu, entier trouvé".
  return std::string(what) + " : " + std::string(expected) + " attendu, " + std::string(found) + " trouvé";
}

// The settings, the single instance and the restart (platform). "<path> : <what>" names the place.
inline std::string at_path_text(std::string_view path, std::string_view what) { return joined({path, " : ", what}); }
// Texts that follow a path through at_path_text: no folder, not a folder, value too long, folder
// not private to this user, path too long for a socket.
inline constexpr std::string_view kNoFolder = "aucun dossier";
inline constexpr std::string_view kNotAFolder = "pas un dossier";
inline constexpr std::string_view kValueTooLong = "valeur trop longue";
inline constexpr std::string_view kNotAPrivateFolder = "pas un dossier réservé à cet utilisateur";
inline constexpr std::string_view kPathTooLongForSocket = "chemin trop long pour une socket";
inline constexpr std::string_view kTooManyArguments = "trop d'arguments";
inline std::string launch_too_large_text(std::uint64_t bytes) {
  // The byte count is decimal: 4096 gives "lancement de 4096 octets".
  return "lancement de " + std::to_string(bytes) + " octets";
}
inline constexpr std::string_view kListenerOfAnotherUser = "à l'écoute d'un autre utilisateur";
inline constexpr std::string_view kLaunchNotAcknowledged = "l'instance en cours n'a pas accusé réception du lancement";
// A single past participle ("supprimé").
inline constexpr std::string_view kExecutableRemoved = "supprimé";

// Language and restart.
inline constexpr std::string_view kNoProcessStarter = "aucun moyen de lancer un processus";
// Says there is no settings folder.
inline constexpr std::string_view kNoSettingsFolder = "aucun dossier de réglages";

// Contexts: what could not be done, journalled before the reason.
inline constexpr std::string_view kPositionContext = "Lecture de la page affichée impossible";
// Context texts meant for failure_line's first argument.
inline constexpr std::string_view kGoToPageContext = "Changement de page impossible";
inline constexpr std::string_view kShortcutContext = "Raccourcis clavier indisponibles";
inline constexpr std::string_view kFindFailureContext = "Ouverture de la recherche impossible";
inline constexpr std::string_view kPrintFailureContext = "Ouverture de l'aperçu avant impression impossible";

// ---- Journal lines ------------------------------------------------------------------------------

// "<context> : <error>"
inline std::string failure_line(std::string_view context, std::string_view error) {
  // Example: (kGoToPageContext, "x") gives "Changement de page impossible : x".
  return joined({context, " : ", error});
}

// Start-up, pages and windows.
inline std::string single_instance_unavailable_line(std::string_view detail) {
  // The detail follows "instance unique indisponible : ".
  return joined({"instance unique indisponible : ", detail});
}
inline std::string window_ready_line(std::int64_t ms) {
  // Milliseconds as a signed decimal: 120 gives "fenêtre prête en 120 ms".
  return joined({"fenêtre prête en ", std::to_string(ms), " ms"});
}
// `what`: one of the page-load labels below.
inline std::string page_loaded_line(std::string_view what, std::int64_t ms, std::string_view url) {
  // Example: (kOpeningLoadLabel, 85, url) gives "ouverture en 85 ms : " followed by the url.
  return joined({what, " en ", std::to_string(ms), " ms : ", url});
}
// Labels for the annotate, redact and text-edit modes and for opening.
inline constexpr std::string_view kAnnotateLoadLabel = "mode édition";
inline constexpr std::string_view kRedactLoadLabel = "mode caviardage";
inline constexpr std::string_view kTextEditLoadLabel = "mode modification";
inline constexpr std::string_view kOpeningLoadLabel = "ouverture";

// Commands.
inline std::string command_refused_line(std::string_view name, std::string_view origin) {
  // Example: ("save", "page") gives "commande refusée : save depuis page".
  return joined({"commande refusée : ", name, " depuis ", origin});
}
inline std::string framework_command_refused_line(std::string_view name) {
  // Only the name, after a fixed prefix for framework commands.
  return joined({"commande du cadre refusée : ", name});
}

// Documents.
inline std::string document_refused_line(std::string_view catalogue_key, std::string_view path) {
  // The catalogue key sits in parentheses before the path.
  return joined({"document refusé (", catalogue_key, ") : ", path});
}
inline std::string copy_not_saved_line(std::string_view reason) {
  // The reason follows "copie non enregistrée : ".
  return joined({"copie non enregistrée : ", reason});
}

// Links.
inline std::string link_to_pdf_in_editor_line(std::string_view path) {
  // The line names pdf.js and ends with the path.
  return joined({"lien vers un PDF en mode pdf.js : ", path});
}
// Each link line is a fixed prefix followed by its url or reason.
inline std::string link_blocked_line(std::string_view url) { return joined({"lien bloqué : ", url}); }
inline std::string external_link_line(std::string_view url) { return joined({"lien externe : ", url}); }
inline std::string external_link_not_opened_line(std::string_view reason) {
  return joined({"lien externe non ouvert : ", reason});
}
// Reasons an external link was not opened: no user gesture, no program to open it.
inline constexpr std::string_view kNoUserGesture = "aucun geste de l'utilisateur";
inline constexpr std::string_view kNoOpeningProgram = "aucun programme pour l'ouvrir";

// Modes and editing.
inline std::string editor_page_silent_line(std::int64_t ms) {
  // This and the next two lines start with the same silence-and-milliseconds text and differ only
  // in the outcome after the colon.
  return joined({"la page d'édition n'a pas répondu en ", std::to_string(ms), " ms : retour à la lecture"});
}
inline std::string editor_page_silent_closing_line(std::int64_t ms) {
  return joined({"la page d'édition n'a pas répondu en ", std::to_string(ms), " ms : fermeture de la fenêtre"});
}
inline std::string editor_page_silent_unsaved_line(std::int64_t ms) {
  return joined({"la page d'édition n'a pas répondu en ", std::to_string(ms),
                 " ms : travail non enregistré, question à l'utilisateur"});
}
// Says the unsaved work was kept.
inline constexpr std::string_view kUnsavedWorkKeptLine = "travail non enregistré gardé";
inline std::string unsaved_work_discarded_line(bool closing) {
  // true gives the window-closing ending, false the back-to-reading ending.
  return joined({"travail non enregistré abandonné : ", closing ? "fermeture de la fenêtre" : "retour à la lecture"});
}
inline std::string back_to_reading_failed_line(std::string_view detail) {
  // The detail follows "retour à la lecture impossible : ".
  return joined({"retour à la lecture impossible : ", detail});
}
inline std::string free_texts_redrawn_line(std::int64_t ms, std::int64_t added_bytes) {
  // Both numbers are signed decimals: (40, 512) gives "textes libres redessinés en 40 ms : 512
  // octets ajoutés".
  return joined({"textes libres redessinés en ", std::to_string(ms), " ms : ", std::to_string(added_bytes),
                       " octets ajoutés"});
}
inline std::string signed_line(std::int64_t ms, std::uint64_t bytes) {
  // Example: (300, 1024) gives "signature en 300 ms : 1024 octets".
  return joined({"signature en ", std::to_string(ms), " ms : ", std::to_string(bytes), " octets"});
}
inline std::string line_edited_line(std::int64_t ms) {
  // Milliseconds only.
  return joined({"ligne modifiée en ", std::to_string(ms), " ms"});
}
inline std::string redaction_line(std::uint64_t shapes) {
  // "forme(s)" stays bracketed whatever the count: 1 gives "caviardage : 1 forme(s) incrustée(s)".
  return joined({"caviardage : ", std::to_string(shapes), " forme(s) incrustée(s)"});
}

// The end of the program, its window gone.
inline std::string jobs_abandoned_line(std::size_t jobs) {
  // "travail(s)" stays bracketed whatever the count, 0 included.
  return joined({"fin du programme : ", std::to_string(jobs), " travail(s) en cours abandonné(s)"});
}

// The web processes of the main window. `how`: one of the ends below.
inline std::string web_process_ended_line(std::string_view web_view, std::string_view how, std::string_view url) {
  // Example: ("main", kProcessCrashed, url) gives "processus web terminé (main, plantage) : " and
  // then the url.
  return joined({"processus web terminé (", web_view, ", ", how, ") : ", url});
}
// Values for `how`: a crash, memory over its limit, a stop.
inline constexpr std::string_view kProcessCrashed = "plantage";
inline constexpr std::string_view kProcessPastMemoryLimit = "mémoire dépassée";
inline constexpr std::string_view kProcessStopped = "arrêt";

// The bars: sizes and positions come already formatted.
inline std::string bars_measured_line(std::string_view top, std::string_view bottom, std::string_view window,
                                      std::string_view document_size, std::string_view document_position,
                                      std::string_view applied_size, std::string_view applied_position) {
  // Seven preformatted fields joined in one line; the text says the two bar sizes are physical
  // pixels.
  return joined({"barres mesurées : ", top, " et ", bottom, " px physiques ; fenêtre ", window, ", document ",
                       document_size, " à ", document_position, " ; appliqué : ", applied_size, " à ",
                       applied_position});
}

// Printing.
// `code`: "S_OK" or the failure's code in hexadecimal.
inline std::string print_dialog_line(std::string_view code) { return joined({"ShowPrintUI : ", code}); }
// The path follows the fixed text for waiting on the print preview.
inline std::string waiting_for_print_preview_line(std::string_view path) {
  return joined({"en attente de l'aperçu d'impression : ", path});
}
// Says the print preview closed and the file opening is waiting.
inline constexpr std::string_view kPrintPreviewClosedLine = "aperçu d'impression fermé : ouverture du fichier en attente";

// The built-in viewer.
inline constexpr std::string_view kViewerAttachedLine = "lecteur PDF rattaché";
// Bookmark line for an unreachable viewer.
inline constexpr std::string_view kBookmarkViewerUnreachableLine = "marque-page : lecteur injoignable";
inline std::string devtools_failed_line(std::string_view request, std::string_view detail) {
  // Example: ("Page.reload", "x") gives "DevTools Page.reload : x".
  return joined({"DevTools ", request, " : ", detail});
}
inline std::string viewer_request_no_effect_line(std::string_view request) {
  // The request name sits between "lecteur PDF : " and " sans effet".
  return joined({"lecteur PDF : ", request, " sans effet"});
}

// The reading memory.
// Why a reading-memory file is set aside: its JSON, then each entry's shape.
inline constexpr std::string_view kJsonSyntax = "JSON invalide à l'octet ";
// kJsonSyntax ends with a space, so 17 gives "JSON invalide à l'octet 17".
inline std::string json_syntax_text(std::size_t byte) { return joined({kJsonSyntax, std::to_string(byte)}); }
// Same bytes as kNestingTooDeep, kept as its own constant.
inline constexpr std::string_view kJsonNestedTooDeeply = "imbrication trop profonde";
// Texts about the `documents` key: repeated, missing, or a top level that is neither an object
// with it nor a one-element array.
inline constexpr std::string_view kDocumentsKeyRepeated = "clé `documents` en double";
inline constexpr std::string_view kDocumentsKeyMissing = "clé `documents` absente";
inline constexpr std::string_view kMemoryWrongShape = "un objet avec `documents` ou un tableau d'un élément attendu";
inline constexpr std::string_view kEntriesNotAnArray = "les entrées ne forment pas un tableau";
inline constexpr std::string_view kEntryNotObjectOrArray = "ni objet ni tableau";
// "2 à 4" is part of the literal.
inline constexpr std::string_view kEntryValueCount = "2 à 4 valeurs attendues";
inline constexpr std::string_view kNotUnsigned32 = "n'est pas un entier non signé de 32 bits";
inline std::string entry_text(std::size_t index, std::string_view what) {
  // The index is written as given: (3, kEntryNotObjectOrArray) gives "entrée 3 : ni objet ni
  // tableau".
  return joined({"entrée ", std::to_string(index), " : ", what});
}
// The field name goes between backticks.
inline std::string field_missing_text(std::string_view field) { return joined({"champ `", field, "` absent"}); }
inline std::string field_repeated_text(std::string_view field) { return joined({"champ `", field, "` en double"}); }
inline std::string field_not_text(std::string_view field, std::string_view what) {
  // Example: ("page", kNotANumber) gives "`page` n'est pas un nombre".
  return joined({"`", field, "` ", what});
}
inline constexpr std::string_view kNotAString = "n'est pas une chaîne";
inline constexpr std::string_view kNotANumber = "n'est pas un nombre";
inline std::string memory_set_aside_line(std::string_view aside, std::string_view reason) {
  // The reason sits in parentheses after the name of the set-aside file.
  return joined({"mémoire de lecture illisible, mise de côté : ", aside, " (", reason, ")"});
}
inline std::string memory_left_alone_line(std::string_view file, std::string_view reason, std::string_view error) {
  // The reason and the error share one pair of parentheses after the file name.
  return joined(
      {"mémoire de lecture illisible, laissée en place et non réécrite : ", file, " (", reason, "; ", error, ")"});
}
inline std::string memory_not_saved_line(std::string_view detail) {
  // The detail follows "mémoire de lecture non enregistrée : ".
  return joined({"mémoire de lecture non enregistrée : ", detail});
}
inline std::string memory_path_left_out_line(std::string_view path) {
  // The path follows a fixed text saying a non-UTF-8 path was left out of the file.
  return joined({"mémoire de lecture : chemin non UTF-8 laissé hors du fichier : ", path});
}
// Page number in decimal as given.
inline std::string page_shown_line(std::uint64_t page) { return joined({"page affichée : ", std::to_string(page)}); }
// `zoom` and `bookmark` as the memory prints them ("null" when there is none).
inline std::string zoom_kept_line(std::string_view zoom) { return joined({"zoom retenu : ", zoom}); }
// The bookmark is written as the memory prints it, "null" included.
inline std::string bookmark_line(std::string_view bookmark) { return joined({"marque-page : ", bookmark}); }

// Language and restart.
inline std::string restart_failed_line(std::string_view detail) {
  // The detail follows "redémarrage impossible : ".
  return joined({"redémarrage impossible : ", detail});
}
inline std::string language_not_saved_line(std::string_view detail) {
  // The detail follows "langue non enregistrée : ".
  return joined({"langue non enregistrée : ", detail});
}

// Replies to a page whose call is not carried out; pages read them, people rarely do, hence English.
inline std::string command_not_allowed_text(std::string_view command) {
  // Example: "save" gives "command save is not allowed from this page".
  return "command " + std::string(command) + " is not allowed from this page";
}
inline std::string framework_command_not_allowed_text(std::string_view command, std::string_view window,
                                                      std::string_view web_view) {
  // Command, window and webview are joined without quotes.
  return std::string(command) + " not allowed on window " + std::string(window) + ", webview " + std::string(web_view);
}

}  // namespace tarvix::texts
