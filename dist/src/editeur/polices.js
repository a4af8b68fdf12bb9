// The font of free texts in the annotate mode: a menu in PDF.js's free-text toolbar, the family
// each free-text editor is shown in, and the family that new free texts get.
import { invoke, texts } from "./pont.js";

const kStorageKey = "tarvix.police";

function stored_family() {
  try {
    return window.localStorage.getItem(kStorageKey) || null;
  } catch {
    return null;
  }
}

function store_family(family) {
  try {
    if (family) window.localStorage.setItem(kStorageKey, family);
    else window.localStorage.removeItem(kStorageKey);
  } catch {
    // Without storage the choice lasts as long as the page.
  }
}

// A family name as a CSS value: quoted, so that no name can end the declaration.
export function css_family(family) {
  return `"${family.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

export function sorted_entries(entries, language) {
  const collator = new Intl.Collator(language, { sensitivity: "base" });
  return entries
    .filter((entry) => entry && typeof entry.name === "string" && typeof entry.family === "string")
    .sort((a, b) => collator.compare(a.name, b.name));
}

export class FreeTextFonts {
  constructor(app, free_texts) {
    this.app = app;
    this.entries = [];
    this.saved = new Map();  // annotation id of the document -> family
    this.families = new Map();  // editor id -> family or null
    this.new_family = stored_family();
    this.ui_manager = null;
    this.select = null;
    app.eventBus.on("annotationeditoruimanager", ({ uiManager }) => { this.ui_manager = uiManager; });
    app.eventBus.on("annotationeditorparamschanged", () => this.show_choice());
    window.addEventListener("pointerup", () => queueMicrotask(() => this.show_choice()), true);
    window.tarvixFonts = {
      choices: () => Object.fromEntries(this.families),
      saved: () => Object.fromEntries(this.saved),
      free_texts,
    };
  }

  family_of(editor_id) {
    return this.families.get(editor_id) ?? null;
  }

  // Adds the menu to PDF.js's free-text toolbar, then asks for the two lists.
  install() {
    const container = document.querySelector("#editorFreeTextParamsToolbar .editorParamsToolbarContainer");
    if (!container) return;
    const setter = document.createElement("div");
    setter.className = "editorParamsSetter tarvix-police";
    const label = document.createElement("label");
    label.className = "editorParamsLabel";
    label.htmlFor = "tarvixFreeTextFont";
    label.textContent = texts.fontLabel;
    const select = document.createElement("select");
    select.id = "tarvixFreeTextFont";
    select.className = "tarvix-police-liste";
    select.addEventListener("change", () => this.choose(select.value || null));
    setter.append(label, select);
    container.prepend(setter);
    this.select = select;
    this.fill();
    this.observe_editors();
    Promise.all([
      invoke("installed_fonts").catch(() => []),
      invoke("editor_saved_fonts").catch(() => []),
    ]).then(([entries, saved]) => {
      this.entries = sorted_entries(Array.isArray(entries) ? entries : [], navigator.language);
      for (const record of Array.isArray(saved) ? saved : []) {
        if (record && typeof record.id === "string" && typeof record.font === "string") {
          this.saved.set(record.id, record.font);
        }
      }
      this.fill();
      this.apply_saved_families();
    });
  }

  fill() {
    const select = this.select;
    if (!select) return;
    select.replaceChildren(new Option(texts.fontDefault, ""));
    for (const entry of this.entries) {
      const option = new Option(entry.name, entry.family);
      option.style.fontFamily = css_family(entry.family);
      select.append(option);
    }
    this.show_choice();
  }

  selected_editors() {
    if (!this.ui_manager) return [];
    return [...document.querySelectorAll("#viewerContainer .freeTextEditor.selectedEditor")]
      .map((element) => this.ui_manager.getEditor(element.id))
      .filter(Boolean);
  }

  show_choice() {
    const select = this.select;
    if (!select) return;
    const first = this.selected_editors()[0];
    const family = first ? this.family_of(first.id) : this.new_family;
    const value = family ?? "";
    if (value && ![...select.options].some((option) => option.value === value)) {
      // A family the document records but this system lacks: shown under its own name.
      select.append(new Option(value, value));
    }
    select.value = value;
  }

  show(editor) {
    const inner = editor.div?.querySelector(".internal");
    if (!inner) return;
    const family = this.family_of(editor.id);
    inner.style.fontFamily = family ? css_family(family) : "";
  }

  // An editor gets its family once: a free text of the document the one recorded for it, a new
  // one the family for new texts.
  adopt(element) {
    const editor = this.ui_manager?.getEditor(element.id);
    if (!editor || this.families.has(editor.id)) return;
    const from_document = editor.annotationElementId;
    const family = from_document ? this.saved.get(from_document) ?? null : this.new_family;
    this.families.set(editor.id, family);
    this.show(editor);
  }

  // The saved list may arrive after PDF.js made the editors of the document's free texts.
  apply_saved_families() {
    if (!this.ui_manager) return;
    for (const element of document.querySelectorAll("#viewerContainer .freeTextEditor")) {
      const editor = this.ui_manager.getEditor(element.id);
      if (!editor?.annotationElementId || !this.saved.has(editor.annotationElementId)) continue;
      if (this.families.get(editor.id) == null) {
        this.families.set(editor.id, this.saved.get(editor.annotationElementId));
        this.show(editor);
      }
    }
    this.show_choice();
  }

  observe_editors() {
    const root = document.getElementById("viewerContainer");
    if (!root) return;
    const visit = (node) => {
      if (!(node instanceof Element)) return;
      if (node.classList.contains("freeTextEditor")) this.adopt(node);
      for (const inner of node.querySelectorAll(".freeTextEditor")) this.adopt(inner);
    };
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) visit(node);
    }).observe(root, { childList: true, subtree: true });
  }

  choose(family) {
    this.new_family = family;
    store_family(family);
    const editors = this.selected_editors();
    if (editors.length === 0) return;
    const before = editors.map((editor) => this.family_of(editor.id));
    const apply = (families) => {
      editors.forEach((editor, index) => {
        this.families.set(editor.id, families[index]);
        this.show(editor);
        this.measure(editor);
      });
      this.show_choice();
    };
    const after = editors.map(() => family);
    editors[0].addCommands({ cmd: () => apply(after), undo: () => apply(before), mustExec: true });
  }

  // The text's box follows its new font.
  measure(editor) {
    const box = editor.div?.getBoundingClientRect();
    const [parent_width, parent_height] = editor.parentDimensions ?? [];
    if (!box || !parent_width || !parent_height) return;
    const turned = Math.abs((editor.rotation ?? 0) - (editor.parentRotation ?? 0)) % 180 === 90;
    const [width, height] = turned ? [box.height, box.width] : [box.width, box.height];
    editor.width = width / parent_width;
    editor.height = height / parent_height;
    editor.fixAndSetPosition();
  }
}
