// The French texts the program writes for itself rather than for a catalogue: every journal line
// and the internal error details that follow a catalogue message. Spelled here once; tests and
// scripts that read the journal compare them byte for byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/identity_values.h"

namespace tarvix::texts {

// ---- Internal error details -------------------------------------------------------------------

inline constexpr std::string_view kOriginalRewritten = "le document d'origine a été réécrit";
inline constexpr std::string_view kCopyOverOpened = "la copie remplacerait le document ouvert";
inline constexpr std::string_view kDocumentChanged = "le document a changé depuis la demande";
inline constexpr std::string_view kEncrypted = "document chiffré";
inline constexpr std::string_view kInstalledFontsUnavailable = "polices installées inaccessibles";
inline constexpr std::string_view kEventLoopEnded = "boucle d'événements terminée";
inline constexpr std::string_view kMainLoopEnded = "la boucle principale est terminée";
inline constexpr std::string_view kNoViewerFrame = "lecteur PDF intégré inaccessible";
inline constexpr std::string_view kNoViewerSession = "lecteur PDF injoignable";
inline constexpr std::string_view kNoDocumentView = "vue document absente";
inline constexpr std::string_view kNoDocumentShown = "aucun document affiché";
inline constexpr std::string_view kNoPrinting = "impression indisponible sur ce système";
inline constexpr std::string_view kNoCertificatePicker = "aucun sélecteur de certificat";

inline constexpr std::string_view kInvalidShape = "forme invalide";
inline std::string invalid_shape_text(std::string_view detail) {
  return std::string(kInvalidShape) + " : " + std::string(detail);
}
// `shape` and `page` count from 1.
inline std::string shape_off_page_text(std::size_t shape, std::size_t page) {
  return "la forme " + std::to_string(shape) + " ne touche pas la page " + std::to_string(page);
}
inline std::string shape_too_far_text(std::size_t shape, std::size_t page) {
  return "la forme " + std::to_string(shape) + " s'étend à plus d'une page de distance de la page " +
         std::to_string(page);
}
inline std::string unsafe_content_text(std::string_view detail) {
  return "contenu de page illisible sans risque : " + std::string(detail);
}
inline std::string unsafe_annotation_text(std::string_view detail) {
  return "annotation impossible à recouvrir sans risque : " + std::string(detail);
}
// What is wrong with a page's content, after "page <n> : ".
inline std::string unopened_closing_text(std::string_view closing) {
  return "« " + std::string(closing) + " » sans ouverture";
}
inline constexpr std::string_view kNestingTooDeep = "imbrication trop profonde";
inline std::string missing_operands_text(std::string_view op) {
  return "opérateur « " + std::string(op) + " » sans ses opérandes";
}
inline std::string non_numeric_operand_text(std::string_view op) {
  return "opérande non numérique pour « " + std::string(op) + " »";
}
inline constexpr std::string_view kTooManyOperands = "plus de 33 opérandes à la suite";
// `what`: one of the open tokens below.
inline std::string content_ends_inside_text(std::string_view what) {
  return "le contenu se termine dans " + std::string(what);
}
inline constexpr std::string_view kOpenString = "une chaîne non fermée";
inline constexpr std::string_view kOpenHexString = "une chaîne hexadécimale non fermée";
inline constexpr std::string_view kOpenArray = "un tableau non fermé";
inline constexpr std::string_view kOpenDictionary = "un dictionnaire non fermé";
inline constexpr std::string_view kOpenComment = "un commentaire sans fin de ligne";
inline constexpr std::string_view kOpenInlineImage = "une image en ligne sans « ID » ou sans « EI »";
inline std::string content_ends_with_word_text(std::string_view word) {
  return "le contenu se termine par « " + std::string(word) + " », que les lecteurs lisent différemment";
}
inline constexpr std::string_view kTokenSplitBetweenStreams = "un mot ou un délimiteur coupé entre deux flux";
inline constexpr std::string_view kInlineImageSplitBetweenStreams = "une image en ligne coupée entre deux flux";
inline constexpr std::string_view kContentsItemNotStream = "un élément de /Contents n'est pas un flux";
inline std::string content_stream_undecodable_text(std::uint32_t number, std::uint32_t generation) {
  return "le flux de contenu " + std::to_string(number) + " " + std::to_string(generation) +
         " R ne se décode pas en entier";
}
inline std::string font_not_found_text(std::string_view detail) { return "police introuvable : " + std::string(detail); }
inline std::string free_text_too_long_text(std::string_view count) {
  return "texte libre trop long : " + std::string(count) + " caractères";
}

// Replies to a page whose call is not carried out; pages read them, people rarely do, hence English.
inline std::string command_not_available_text(std::string_view command) {
  return "command `" + std::string(command) + "` is not available in this version of " +
         std::string(config::generated::kProductName);
}
inline std::string command_not_allowed_text(std::string_view command) {
  return "command " + std::string(command) + " is not allowed from this page";
}
inline std::string framework_command_not_allowed_text(std::string_view command, std::string_view window,
                                                      std::string_view web_view) {
  return std::string(command) + " not allowed on window " + std::string(window) + ", webview " + std::string(web_view);
}

// Line editing.
inline std::string unsaved_edits_open_text(std::string_view file_name) {
  return "les modifications non enregistrées de « " + std::string(file_name) + " » sont toujours ouvertes";
}

// Signing: the detail after the catalogue message, by kind, then the details the kinds carry.
inline constexpr std::string_view kNoSigningCertificate = "aucun certificat de signature dans la base NSS";
inline constexpr std::string_view kProtectedDocument = "document protégé";
inline constexpr std::string_view kFrameOutside = "cadre de signature hors du document";
inline constexpr std::string_view kFrameNotFinite = "coordonnées impossibles";
inline constexpr std::string_view kFrameTooSmall = "moins de 4 points de large ou de haut";
inline std::string frame_page_missing_text(std::uint64_t page) {
  return "le document n'a pas de page " + std::to_string(page);
}
inline std::string frame_off_page_text(std::uint64_t page) {
  return "le cadre ne touche pas la page " + std::to_string(page);
}
inline std::string frame_outside_text(std::string_view reason) {
  return std::string(kFrameOutside) + " (" + std::string(reason) + ")";
}
inline std::string unreadable_for_signing_text(std::string_view detail) {
  return "document illisible (" + std::string(detail) + ")";
}
inline std::string refused_by_nss_text(std::string_view detail) {
  return "signature refusée par NSS (" + std::string(detail) + ")";
}
// "base de certificats : <file> (<reason>)": a file of the NSS database NSS must not open.
inline std::string database_file_refused_text(std::string_view file, std::string_view reason) {
  return "base de certificats : " + std::string(file) + " (" + std::string(reason) + ")";
}
inline std::string password_refused_text(std::string_view token) {
  return "mot de passe de « " + std::string(token) + " » refusé trois fois";
}
inline constexpr std::string_view kSigningBusy = "une autre signature est en cours";
inline constexpr std::string_view kDatabaseBusy = "la base de certificats est occupée par une autre signature";
inline std::string nss_missing_text(std::string_view detail) { return "NSS introuvable : " + std::string(detail); }
inline std::string copy_unverified_text(std::string_view detail) {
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
inline std::string signature_too_long_text(std::uint64_t bytes) {
  return "signature trop longue (" + std::to_string(bytes) + " octets)";
}
// "<what> : <expected> attendu, <found> trouvé"
inline std::string wrong_type_text(std::string_view what, std::string_view expected, std::string_view found) {
  return std::string(what) + " : " + std::string(expected) + " attendu, " + std::string(found) + " trouvé";
}

// Contexts: what could not be done, journalled before the reason.
inline constexpr std::string_view kPositionContext = "Lecture de la page affichée impossible";
inline constexpr std::string_view kGoToPageContext = "Changement de page impossible";
inline constexpr std::string_view kShortcutContext = "Raccourcis clavier indisponibles";
inline constexpr std::string_view kFindFailureContext = "Ouverture de la recherche impossible";
inline constexpr std::string_view kPrintFailureContext = "Ouverture de l'aperçu avant impression impossible";

// ---- Journal lines ------------------------------------------------------------------------------

inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) line += part;
  return line;
}

// "<context> : <error>"
inline std::string failure_line(std::string_view context, std::string_view error) {
  return joined({context, " : ", error});
}

// Start-up, pages and windows.
inline std::string single_instance_unavailable_line(std::string_view detail) {
  return joined({"instance unique indisponible : ", detail});
}
inline std::string window_ready_line(std::int64_t ms) {
  return joined({"fenêtre prête en ", std::to_string(ms), " ms"});
}
// `what`: one of the page-load labels below.
inline std::string page_loaded_line(std::string_view what, std::int64_t ms, std::string_view url) {
  return joined({what, " en ", std::to_string(ms), " ms : ", url});
}
inline constexpr std::string_view kAnnotateLoadLabel = "mode édition";
inline constexpr std::string_view kRedactLoadLabel = "mode caviardage";
inline constexpr std::string_view kEditLinesLoadLabel = "mode modification";
inline constexpr std::string_view kOpeningLoadLabel = "ouverture";

// Commands.
inline std::string command_refused_line(std::string_view name, std::string_view origin) {
  return joined({"commande refusée : ", name, " depuis ", origin});
}
inline std::string framework_command_refused_line(std::string_view name) {
  return joined({"commande du cadre refusée : ", name});
}

// Documents.
inline std::string document_refused_line(std::string_view catalogue_key, std::string_view path) {
  return joined({"document refusé (", catalogue_key, ") : ", path});
}
inline std::string copy_not_saved_line(std::string_view reason) {
  return joined({"copie non enregistrée : ", reason});
}

// Links.
inline std::string link_to_pdf_in_editor_line(std::string_view path) {
  return joined({"lien vers un PDF en mode pdf.js : ", path});
}
inline std::string link_blocked_line(std::string_view url) { return joined({"lien bloqué : ", url}); }
inline std::string external_link_line(std::string_view url) { return joined({"lien externe : ", url}); }
inline std::string external_link_not_opened_line(std::string_view reason) {
  return joined({"lien externe non ouvert : ", reason});
}
inline constexpr std::string_view kNoUserGesture = "aucun geste de l'utilisateur";
inline constexpr std::string_view kNoOpeningProgram = "aucun programme pour l'ouvrir";

// Modes and editing.
inline std::string editor_page_silent_line(std::int64_t ms) {
  return joined({"la page d'édition n'a pas répondu en ", std::to_string(ms), " ms : retour à la lecture"});
}
inline std::string editor_page_silent_closing_line(std::int64_t ms) {
  return joined({"la page d'édition n'a pas répondu en ", std::to_string(ms), " ms : fermeture de la fenêtre"});
}
inline std::string editor_page_silent_unsaved_line(std::int64_t ms) {
  return joined({"la page d'édition n'a pas répondu en ", std::to_string(ms),
                 " ms : travail non enregistré, question à l'utilisateur"});
}
inline constexpr std::string_view kUnsavedWorkKeptLine = "travail non enregistré gardé";
inline std::string unsaved_work_discarded_line(bool closing) {
  return joined({"travail non enregistré abandonné : ", closing ? "fermeture de la fenêtre" : "retour à la lecture"});
}
inline std::string back_to_reading_failed_line(std::string_view detail) {
  return joined({"retour à la lecture impossible : ", detail});
}
inline std::string free_texts_redrawn_line(std::int64_t ms, std::int64_t added_bytes) {
  return joined({"textes libres redessinés en ", std::to_string(ms), " ms : ", std::to_string(added_bytes),
                       " octets ajoutés"});
}
inline std::string signed_line(std::int64_t ms, std::uint64_t bytes) {
  return joined({"signature en ", std::to_string(ms), " ms : ", std::to_string(bytes), " octets"});
}
inline std::string line_edited_line(std::int64_t ms) {
  return joined({"ligne modifiée en ", std::to_string(ms), " ms"});
}
inline std::string redaction_line(std::uint64_t shapes) {
  return joined({"caviardage : ", std::to_string(shapes), " forme(s) incrustée(s)"});
}

// The bars: sizes and positions come already formatted.
inline std::string bars_measured_line(std::string_view top, std::string_view bottom, std::string_view window,
                                      std::string_view document_size, std::string_view document_position,
                                      std::string_view applied_size, std::string_view applied_position) {
  return joined({"barres mesurées : ", top, " et ", bottom, " px physiques ; fenêtre ", window, ", document ",
                       document_size, " à ", document_position, " ; appliqué : ", applied_size, " à ",
                       applied_position});
}

// Printing.
// `code`: "S_OK" or the failure's code in hexadecimal.
inline std::string print_dialog_line(std::string_view code) { return joined({"ShowPrintUI : ", code}); }
inline std::string waiting_for_print_preview_line(std::string_view path) {
  return joined({"en attente de l'aperçu d'impression : ", path});
}
inline constexpr std::string_view kPrintPreviewClosedLine = "aperçu d'impression fermé : ouverture du fichier en attente";

// The built-in viewer.
inline constexpr std::string_view kViewerAttachedLine = "lecteur PDF rattaché";
inline constexpr std::string_view kBookmarkViewerUnreachableLine = "marque-page : lecteur injoignable";
inline std::string devtools_failed_line(std::string_view request, std::string_view detail) {
  return joined({"DevTools ", request, " : ", detail});
}
inline std::string viewer_request_no_effect_line(std::string_view request) {
  return joined({"lecteur PDF : ", request, " sans effet"});
}

// The reading memory.
inline std::string memory_set_aside_line(std::string_view aside, std::string_view reason) {
  return joined({"mémoire de lecture illisible, mise de côté : ", aside, " (", reason, ")"});
}
inline std::string memory_left_alone_line(std::string_view file, std::string_view reason, std::string_view error) {
  return joined(
      {"mémoire de lecture illisible, laissée en place et non réécrite : ", file, " (", reason, "; ", error, ")"});
}
inline std::string memory_not_saved_line(std::string_view detail) {
  return joined({"mémoire de lecture non enregistrée : ", detail});
}
inline std::string memory_path_left_out_line(std::string_view path) {
  return joined({"mémoire de lecture : chemin non UTF-8 laissé hors du fichier : ", path});
}
inline std::string page_shown_line(std::uint64_t page) { return joined({"page affichée : ", std::to_string(page)}); }
// `zoom` and `bookmark` as the memory prints them ("null" when there is none).
inline std::string zoom_kept_line(std::string_view zoom) { return joined({"zoom retenu : ", zoom}); }
inline std::string bookmark_line(std::string_view bookmark) { return joined({"marque-page : ", bookmark}); }

// Language and restart.
inline std::string restart_failed_line(std::string_view detail) {
  return joined({"redémarrage impossible : ", detail});
}
inline std::string language_not_saved_line(std::string_view detail) {
  return joined({"langue non enregistrée : ", detail});
}

}  // namespace tarvix::texts
