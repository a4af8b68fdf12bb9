// The annotate mode's copy: the free texts with their chosen families go first, so that the
// program can redraw them, then the whole document as PDF.js saved it.
import { invoke, leave, reset_modified, show_failure, state, tool, viewer_app } from "./pont.js";

const kFreeText = 3;

// The free texts of PDF.js's serializable map: deleted ones and those without a text value are
// not sent. `family_of` gives the family chosen for an editor id, or null.
export function free_text_list(serializable_map, family_of) {
  const list = [];
  for (const [id, entry] of serializable_map ?? []) {
    if (!entry || entry.annotationType !== kFreeText || entry.deleted) continue;
    if (typeof entry.value !== "string") continue;
    list.push({
      page: entry.pageIndex,
      rect: Array.from(entry.rect ?? []),
      value: entry.value,
      font: family_of(id) ?? null,
    });
  }
  return list;
}

let ui_manager = null;

export function watch_editors(app) {
  app.eventBus.on("annotationeditoruimanager", ({ uiManager }) => { ui_manager = uiManager; });
}

// An ink stroke stays in its drawing session, outside the storage, until the tool changes: without
// this the stroke just drawn would be missing from a copy, and leaving would not know of it.
export function commit_editors() {
  ui_manager?.commitOrRemove();
  ui_manager?.currentLayer?.endDrawingSession(false);
}

// Answers once the save is over; a cancelled dialog keeps everything as it was.
export async function save_annotated_copy(family_of) {
  const document = viewer_app()?.pdfDocument;
  // A second Ctrl+S while the first save waits in its dialog would ask for a second copy.
  if (!document || state.saving) return;
  state.saving = true;
  let written = false;
  let signing = false;
  try {
    commit_editors();
    const storage = document.annotationStorage;
    await invoke("editor_free_texts", { texts: free_text_list(storage.serializable?.map, family_of) });
    const bytes = await document.saveDocument();
    signing = Boolean(tool("signature")?.());
    written = (await invoke(signing ? "sign_annotated_copy" : "save_annotated_copy", bytes)) === true;
  } catch (error) {
    state.saving = false;
    show_failure("saveFailed", error);
    return;
  }
  state.saving = false;
  if (!written) return;
  reset_modified();
  // The frame was used up by the signed copy: leaving must not ask whether to drop it.
  if (signing) tool("signed")?.();
  await leave(null).catch((error) => console.warn("leave_editor :", error));
}
