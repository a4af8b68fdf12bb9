// The general part of the editing page, loaded by PDF.js's viewer page before PDF.js itself:
// PDF.js's options, the document from the program, unsaved tracking, saving, leaving, the keys,
// blocked printing and downloading, and the font of free texts in the annotate mode.
import { commit_editors, free_text_list, save_annotated_copy, watch_editors } from "./annotation.js";
import {
  invoke, kAnnotate, kTextEdit, kRedact, langue, leave, listen, mode, register_tools, show_failure, state,
  texts, tool, track_modified, viewer_app,
} from "./pont.js";
import { FreeTextFonts } from "./polices.js";
import { install_redaction_tools, install_signature_tool } from "./outils.js";
import { install_text_mode } from "./texte.js";

let fonts = null;

const family_of = (editor_id) => fonts?.family_of(editor_id) ?? null;

function set_options(options) {
  options.set("disablePreferences", true);
  options.set("defaultUrl", "");
  options.set("enableScripting", false);
  options.set("enableSignatureEditor", mode === kAnnotate);
  options.set("enableAltTextModelDownload", false);
  options.set("enableGuessAltText", false);
  if (typeof langue?.pdfjs === "string") options.set("localeProperties", { lang: langue.pdfjs });
  if (mode !== kAnnotate) options.set("annotationEditorMode", -1);
  // Line editing opens on the first page, not where PDF.js last was; the other modes leave the
  // page to PDF.js's own history of the document.
  if (mode === kTextEdit) options.set("viewOnLoad", 1);
}

// Printing happens in reading, where it stays vector: this page only says so.
function block_printing() {
  window.alert(texts[mode === kRedact ? "redactPrintBlocked" : "printBlocked"]);
}

function save() {
  const own = tool("save");
  if (own) return own();
  if (mode === kAnnotate) return save_annotated_copy(family_of);
  return undefined;
}

// No alert here: the program answers `leave_editor` by navigating away, which can end the request
// as a failed load, and a dialog open then would hold the navigation.
function leave_asked(next) {
  leave(typeof next === "string" ? next : null).catch((error) => console.warn("leave_editor :", error));
}

function on_keydown(event) {
  if ((event.ctrlKey || event.metaKey) && !event.altKey) {
    const key = typeof event.key === "string" ? event.key.toLowerCase() : "";
    if (key === "s" || key === "p" || key === "o") {
      event.preventDefault();
      // PDF.js's print service listens on the window too, in the capture phase.
      event.stopImmediatePropagation();
      if (key === "s") save();
      else if (key === "p") block_printing();
      return;
    }
  }
  tool("keydown")?.(event);
}

// How often the redaction page reads the document again while another program keeps writing it.
const kKeyedReads = 3;

async function current_key() {
  const shown = await invoke("ui_state");
  return typeof shown?.key === "string" ? shown.key : null;
}

// The document's bytes with the key of the version they are: the key read before and after the
// bytes, and the bytes read again while the two differ. Shapes are placed by position, so the
// program must know which version they were drawn on; a version never told apart stays null.
async function keyed_document() {
  let before = await current_key();
  for (let read = 1; ; read += 1) {
    const bytes = await invoke("editor_document");
    const after = await current_key();
    if (after === before) return { bytes, key: after };
    if (read === kKeyedReads) return { bytes, key: null };
    before = after;
  }
}

async function open_document(app) {
  try {
    const { bytes, key } = mode === kRedact ? await keyed_document()
      : { bytes: await invoke("editor_document"), key: null };
    state.document_key = key;
    await app.open({ data: bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes });
    track_modified(app.pdfDocument.annotationStorage);
  } catch (error) {
    show_failure("openFailed", error);
  }
}

async function start() {
  // The bar may ask to save or leave while the document still loads.
  await Promise.all([
    listen("tarvix://save-copy", () => save()),
    listen("tarvix://leave-editor", (message) => leave_asked(message?.payload)),
    listen("tarvix://find", () => viewer_app()?.findBar?.open()),
  ]).catch((error) => console.error("tarvix-editeur :", error));
  const app = viewer_app();
  if (!app) return;
  await app.initializedPromise;
  window.print = block_printing;
  // The viewer's own download path would write a file behind the program's back.
  app.downloadOrSave = () => save();
  const own_open = tool("open");
  if (mode === kTextEdit && own_open) {
    own_open(app);
    return;
  }
  if (mode === kRedact) install_redaction_tools(app);
  if (mode === kAnnotate) {
    install_signature_tool(app);
    watch_editors(app);
    register_tools({ commit: commit_editors });
    fonts = new FreeTextFonts(app, () => free_text_list(app.pdfDocument?.annotationStorage.serializable?.map, family_of));
    fonts.install();
  }
  await open_document(app);
}

// Line editing takes over opening, saving and leaving; its hooks must be in place before the
// first event from the bar.
if (mode === kTextEdit) install_text_mode();
if (mode !== kAnnotate) document.documentElement.classList.add(`tarvix-${mode}`);

document.addEventListener("webviewerloaded", () => {
  const options = window.PDFViewerApplicationOptions;
  if (options) set_options(options);
});

// Ahead of PDF.js's own listeners: its shortcuts for printing, saving and opening never run,
// and its question on leaving the page never comes when the program navigates away itself.
window.addEventListener("keydown", on_keydown, true);
window.addEventListener("beforeunload", (event) => {
  // The program shows a written copy by navigating away while the save's request is still
  // answering: that request then ends as a failed load too.
  if (state.saving || tool("busy")?.()) state.unloading = true;
  if (!state.leaving) return;
  state.unloading = true;
  event.stopImmediatePropagation();
}, true);

// This module runs before PDF.js's own (readyState is already "interactive" then), so only
// DOMContentLoaded says that PDF.js's application object exists.
if (document.readyState === "complete") start();
else document.addEventListener("DOMContentLoaded", start, { once: true });
