// What every editing page shares: the mode its address asks for, its texts, the unsaved and
// leaving flags, and the hooks through which the tools of a mode (redaction shapes, the signature
// frame, line editing) take part in opening, saving, leaving and the keys. Tool scripts import
// this module; the general part of the page (tarvix-editeur.js) drives it.
import catalogue_fr from "../../locales/fr.json" with { type: "json" };
import { invoke, listen } from "../ipc.js";

export { invoke, listen };

export const kAnnotate = "edition";
export const kRedact = "caviardage";
export const kTextEdit = "modification";

// Any other value of `tarvix`, or none, is the annotate mode.
export function mode_from_search(search) {
  const asked = new URLSearchParams(search ?? "").get("tarvix");
  return asked === kRedact || asked === kTextEdit ? asked : kAnnotate;
}

function is_record(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// The French texts, replaced key by key by the injected language's; only own string members
// count, so nothing from a prototype or of another type can stand in for a text.
export function bridge_texts(langue) {
  const texts = { ...catalogue_fr.interface.editeur };
  const own = is_record(langue) && is_record(langue.textes) && is_record(langue.textes.editeur)
    ? langue.textes.editeur : null;
  if (own) {
    for (const key of Object.keys(texts)) {
      if (Object.hasOwn(own, key) && typeof own[key] === "string") texts[key] = own[key];
    }
  }
  return Object.freeze(texts);
}

function injected_language() {
  try {
    return is_record(window.tarvixLangue) ? window.tarvixLangue : null;
  } catch {
    return null;
  }
}

export const langue = injected_language();
export const mode = mode_from_search(window.location.search);
export const texts = bridge_texts(langue);

export const state = {
  unsaved: false,
  leaving: false,
  // PDF.js's save resets the storage's modified state whether or not a copy gets written; the
  // page decides itself once the program has answered.
  saving: false,
  // The program navigates away as its answer to `leave_editor`, or to show a copy just written;
  // the request then ends as a failed load, which is no failure at all. An alert shown then would
  // hold the navigation until the user closes it.
  unloading: false,
  // The redaction page's version of the document (the key `ui_state` gives for it), null when it
  // could not be told: the program refuses to redact any other version.
  document_key: null,
};

// The hooks a mode's tools may fill in; each is optional.
//   open(app)           opens the document itself (line editing) instead of `editor_document`
//   save()              saves the copy of this mode (redaction, line editing)
//   settle()            settles unsaved work in place of the general flow (line editing);
//                       true when the page may be left
//   commit()            ends the editing in progress, so that the storage holds all of it
//   busy()              true while a copy is being written: leave requests are ignored
//   zones()             true while redaction shapes exist
//   signature()         true while a signature frame is placed
//   signed()            the copy was signed with the frame placed, which is now spent
//   keydown(event)      the tool's own keys; returns true when it took the key
const tools = {};

export function register_tools(hooks) {
  Object.assign(tools, hooks);
}

export function tool(name) {
  return typeof tools[name] === "function" ? tools[name] : null;
}

export function viewer_app() {
  return window.PDFViewerApplication ?? null;
}

// A failure shown under the page's own heading: the heading, an empty line, the detail.
export function show_failure(key, error) {
  if (state.unloading) return;
  window.alert(`${texts[key]}\n\n${error instanceof Error ? error.message : String(error)}`);
}

// PDF.js puts its own hooks on the storage only once the first page is loaded, after `open`
// has answered; whichever hook it sets, ours runs first.
export function track_modified(storage) {
  const report = (modified) => invoke("editor_modified", { modified }).catch(() => {});
  for (const [name, modified] of [["onSetModified", true], ["onResetModified", false]]) {
    let theirs = storage[name];
    const ours = () => {
      if (!modified && state.saving) return;
      state.unsaved = modified;
      report(modified);
      theirs?.call(storage);
    };
    Object.defineProperty(storage, name, {
      configurable: true,
      get: () => ours,
      set: (hook) => { theirs = hook; },
    });
  }
}

// The storage may already count as unmodified (a save reset it): the page's own flag decides.
export function reset_modified() {
  const storage = viewer_app()?.pdfDocument?.annotationStorage;
  if (!storage) return;
  storage.resetModified();
  if (state.unsaved) storage.onResetModified?.();
}

// The leave flow in progress: a request that arrives meanwhile (the window's close while the
// question about reading is up, say) only changes where the flow goes once settled, so the user
// is asked once and the program hears one answer, to its latest request.
let flow = null;

// The page's half of leaving: settle unsaved work with the user, then ask the program to go on
// with `next` (another mode, a tab, closing a tab, closing the window, or reading when null).
export async function leave(next) {
  if (flow) {
    flow.next = next;
    return;
  }
  const current = { next };
  flow = current;
  try {
    if (await settle()) await request_leave(current.next);
  } finally {
    flow = null;
  }
}

// True when nothing unsaved stands in the way, or the user agreed to give it up.
async function settle() {
  const own = tool("settle");
  if (own) return own();
  if (tool("busy")?.()) return false;
  tool("commit")?.();
  const zones = Boolean(tool("zones")?.());
  const signature = Boolean(tool("signature")?.());
  if (state.unsaved || zones || signature) {
    const discard = await invoke("confirm_discard_changes", { zones, signature });
    if (discard !== true) return false;
    reset_modified();
  }
  return true;
}

// Asks the program to go on with `next`; the page's own leave prompt stays silent meanwhile. The
// program answers by navigating away, so the request may end with the page.
export async function request_leave(next) {
  state.leaving = true;
  try {
    await invoke("leave_editor", { next: typeof next === "string" ? next : null });
  } catch (error) {
    if (state.unloading) return;
    state.leaving = false;
    throw error;
  }
}
