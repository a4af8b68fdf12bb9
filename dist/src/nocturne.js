// Bar page of the web view that covers the whole window: title bar, mode switcher, tab row,
// actions, settings menu and status footer, all drawn from the state snapshots the program sends.
//
// Everything that comes from a file (document and tab names) is put in as text.
import "./nocturne.css";
import { invoke, listen } from "./ipc.js";
import {
  formatText, groupText, localDigits, pageLanguage, pageDirection, pageCode, pluralText, textGroup,
} from "./langue.js";
import { analyse_document } from "./analyse-formats.js";
import { DocumentReadError, choose_print_advice, format_label, formats_text, kLoadWaitMs } from "./formats-regles.js";

const kModes = ["lecture", "edition", "caviardage", "modification"];
const kEditingModes = new Set(["edition", "caviardage", "modification"]);
const kFormatCacheSize = 50;
const kAnalysisAttempts = 3;
const kRetryDelayMs = 500;
// The cache's entry for a document whose bytes PDF.js could not measure.
const kNotMeasured = Object.freeze({ not_measured: true });
const kCompactSteps = ["compacte-1", "compacte-2", "compacte-3", "compacte-4"];
const kAccentKey = "tarvix.accent";
const kTitleShare = 240;

const kTextKeys = [
  "about", "modes", "read", "annotate", "redact", "redactTitle", "redactApplyTitle", "redactHelp", "modify",
  "modifyTitle", "modifyHelp", "modifySaveTitle", "open", "newTab", "tabs", "closeTab", "unsavedTab", "find",
  "settings", "theme", "themeBlue", "themeRed", "language", "bookmarkSet", "bookmarkMove", "bookmarkRemove",
  "bookmarkGo", "bookmarkLabel", "print", "printTitle", "kbdPrint", "saveCopy", "saveCopyTitle", "kbdSave", "sign",
  "signTitle", "signing", "minimize", "maximize", "close", "noDocument", "vector", "welcome", "editing",
  "analysing", "notAnalysed", "landscape", "printFit", "printActual", "adviceFit", "adviceActualSmall",
  "adviceActual",
];

const barre = textGroup("barre");
const texts = Object.fromEntries(kTextKeys.map((key) => [key, groupText(barre, key)]));

const kInitialState = Object.freeze({
  mode: "accueil", document: null, revision: 0, zones: 0, signature: false, page: null, bookmark: null,
  tabs: [], unsaved: false, key: null,
});

const page = {
  state: kInitialState,
  analysed_key: null,
  // The advice of the analysed key: null while it runs, "failed" once every attempt failed.
  advice: null,
  advice_failed: false,
  cache: new Map(),
  running: 0,
  // While the document view loads, the analysis of a new key waits for the load's end: it would
  // take the CPU from the viewer that is reading the same document.
  document_loading: false,
  waiting_key: null,
  load_wait_timer: null,
  menu_open: false,
  chosen_language: typeof pageLanguage.code === "string" ? pageLanguage.code : pageCode,
};

const $ = (id) => document.getElementById(id);

// Fire-and-forget commands still have their failures seen, without breaking the page.
function send(command, args) {
  invoke(command, args).catch((error) => console.warn(`${command} :`, error));
}

// A snapshot is the program's word, but a malformed one must not break the bar: every field
// falls back to its initial value when it has the wrong type.
function page_number(value) {
  return Number.isInteger(value) && value >= 0 ? value : null;
}

function normalise_state(raw) {
  const state = raw !== null && typeof raw === "object" ? raw : {};
  const tabs = Array.isArray(state.tabs) ? state.tabs : [];
  return {
    mode: [...kModes, "accueil"].includes(state.mode) ? state.mode : "accueil",
    document: typeof state.document === "string" ? state.document : null,
    revision: Number.isFinite(state.revision) ? state.revision : 0,
    zones: Number.isInteger(state.zones) && state.zones > 0 ? state.zones : 0,
    signature: state.signature === true,
    page: page_number(state.page),
    bookmark: page_number(state.bookmark),
    tabs: tabs.filter((tab) => tab !== null && typeof tab === "object" && Number.isFinite(tab.id)).map((tab) => ({
      id: tab.id,
      name: typeof tab.name === "string" ? tab.name : "",
      active: tab.active === true,
    })),
    unsaved: state.unsaved === true,
    key: typeof state.key === "string" ? state.key : null,
  };
}

function fill_texts() {
  for (const node of document.querySelectorAll("[data-texte]")) node.textContent = texts[node.dataset.texte] ??
    groupText(barre, node.dataset.texte);
  for (const node of document.querySelectorAll("[data-texte-label]")) {
    const key = node.dataset.texteLabel;
    const text = texts[key] ?? groupText(barre, key);
    node.setAttribute("aria-label", text);
    if (key !== "tabs") node.title = text;
  }
  // A mode button whose label is hidden by a narrow window keeps its name.
  const labels = { lecture: texts.read, edition: texts.annotate, caviardage: texts.redact, modification: texts.modify };
  for (const mode of kModes) $(`mode-${mode}`).setAttribute("aria-label", labels[mode]);
  $("mode-lecture").title = texts.read;
  $("mode-edition").title = texts.annotate;
  $("mode-caviardage").title = texts.redactTitle;
  $("mode-modification").title = texts.modifyTitle;
}

// Catalogue texts with emphasis: only <strong> is honoured, and the values go in as text, so
// neither a damaged catalogue nor a value can bring markup into the page.
function show_emphasised(node, template, values) {
  node.replaceChildren();
  const pattern = /<strong>([\s\S]*?)<\/strong>/g;
  let last = 0;
  for (const match of template.matchAll(pattern)) {
    node.append(document.createTextNode(formatText(template.slice(last, match.index), values)));
    const strong = document.createElement("strong");
    strong.textContent = formatText(match[1], values);
    node.append(strong);
    last = match.index + match[0].length;
  }
  node.append(document.createTextNode(formatText(template.slice(last), values)));
}

function show_advice(advice) {
  show_emphasised($("conseil"), texts[advice.key], advice.values);
}

function set_conseil(text) {
  $("conseil").textContent = text;
}

// The program lays the document view out between the bars; it takes physical pixels.
let bars_reported = false;
function report_bar_metrics() {
  bars_reported = true;
  const ratio = window.devicePixelRatio || 1;
  const top = document.querySelector(".zone-document").getBoundingClientRect().top * ratio;
  const bottom = document.querySelector(".etat").getBoundingClientRect().height * ratio;
  send("chrome_metrics", { top, bottom });
}

function header_overflows(header) {
  if (header.scrollWidth > header.clientWidth) return true;
  const count = $("pages");
  if (count.textContent === "" || count.getClientRects().length === 0) return false;
  const inner = count.getBoundingClientRect();
  const outer = document.querySelector(".document").getBoundingClientRect();
  return inner.left < outer.left - 1 || inner.right > outer.right + 1;
}

// The document's name (or "no document") is shortened only once it has a fair share of the bar;
// before that the labels around it give way.
function title_cut() {
  const name = $("nom");
  if (name.getClientRects().length === 0) return false;
  return name.scrollWidth > name.clientWidth && name.clientWidth < kTitleShare;
}

function compact_header() {
  const header = document.querySelector(".barre");
  header.classList.remove(...kCompactSteps);
  for (const step of kCompactSteps) {
    if (!header_overflows(header) && !title_cut()) break;
    header.classList.add(step);
  }
}

// A copy's name ends with what tells it from its document (" (annoté).pdf", " (signé) 2.pdf"):
// that end stays whole and the beginning is cut instead, so that a document and its copies keep
// labels a user can tell apart in narrow tabs. Null when the name has no such end.
const kCopyEnding = /^(.+?)( \([^()]+\)(?: \d+)?\.pdf)$/iu;

function split_tab_name(name) {
  const parts = kCopyEnding.exec(name);
  return parts ? { start: parts[1], end: parts[2] } : null;
}

function fill_tab_label(label, name) {
  const parts = split_tab_name(name);
  if (!parts) {
    label.textContent = name;
    return;
  }
  label.classList.add("coupee");
  const start = document.createElement("span");
  start.className = "onglet-debut";
  start.textContent = parts.start;
  const end = document.createElement("span");
  end.className = "onglet-fin";
  end.textContent = parts.end;
  label.append(start, end);
}

function tab_element(tab, unsaved) {
  const node = document.createElement("div");
  node.className = "onglet";
  node.dataset.id = String(tab.id);
  node.setAttribute("role", "presentation");
  if (tab.active) node.classList.add("actif");
  const modified = tab.active && unsaved;
  if (modified) node.classList.add("modifie");

  const name_button = document.createElement("button");
  name_button.type = "button";
  name_button.className = "onglet-nom";
  name_button.setAttribute("role", "tab");
  name_button.setAttribute("aria-selected", String(tab.active));
  name_button.tabIndex = tab.active ? 0 : -1;
  name_button.title = tab.name;
  name_button.innerHTML =
    '<svg viewBox="0 0 20 20" aria-hidden="true"><path d="M5 2.5h6.5L15 6v11.5H5zM11.5 2.5V6H15" /></svg>';
  const label = document.createElement("span");
  label.className = "onglet-texte";
  label.dir = "auto";
  fill_tab_label(label, tab.name);
  name_button.append(label);
  name_button.addEventListener("click", () => {
    if (!tab.active) send("select_tab", { id: tab.id });
  });
  node.append(name_button);

  if (modified) {
    const dot = document.createElement("span");
    dot.className = "onglet-modifie";
    dot.title = texts.unsavedTab;
    node.append(dot);
  }

  const close = document.createElement("button");
  close.type = "button";
  close.className = "onglet-fermer";
  const close_text = formatText(texts.closeTab, { nom: tab.name });
  close.title = close_text;
  close.setAttribute("aria-label", close_text);
  close.innerHTML = '<svg viewBox="0 0 10 10" aria-hidden="true"><path d="M1.5 1.5l7 7M8.5 1.5l-7 7" /></svg>';
  close.addEventListener("click", () => send("close_tab_request", { id: tab.id }));
  node.append(close);

  // The middle button closes the tab; its default (auto-scrolling) must not start.
  node.addEventListener("mousedown", (event) => {
    if (event.button === 1) event.preventDefault();
  });
  node.addEventListener("auxclick", (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    send("close_tab_request", { id: tab.id });
  });
  return node;
}

function render_tab_row(state) {
  const row = $("rangee-onglets");
  const was_hidden = row.hidden;
  row.hidden = state.tabs.length === 0;
  const list = $("onglets");
  list.replaceChildren(...state.tabs.map((tab) => tab_element(tab, state.unsaved)));
  list.querySelector(".onglet.actif")?.scrollIntoView({ block: "nearest", inline: "nearest" });
  if (row.hidden !== was_hidden) report_bar_metrics();
}

function render_bookmarks(state) {
  const here = state.bookmark !== null && state.bookmark === state.page;
  $("marques").hidden = state.mode !== "lecture";
  const toggle = $("marque-page");
  toggle.disabled = state.page === null;
  toggle.setAttribute("aria-pressed", String(here));
  const toggle_text = here ? texts.bookmarkRemove :
    state.bookmark === null ? texts.bookmarkSet : formatText(texts.bookmarkMove, { n: state.bookmark });
  toggle.setAttribute("aria-label", toggle_text);
  toggle.title = toggle_text;
  const go = $("aller-marque-page");
  go.hidden = state.bookmark === null;
  if (state.bookmark !== null) {
    $("marque-page-numero").textContent = formatText(texts.bookmarkLabel, { n: state.bookmark });
    const go_text = formatText(texts.bookmarkGo, { n: state.bookmark });
    go.setAttribute("aria-label", go_text);
    go.title = go_text;
  }
}

function render_main_button(state, active) {
  const editing_e = state.mode === "edition";
  const signing = editing_e && state.signature;
  const redacting = state.mode === "caviardage";
  const modifying = state.mode === "modification";
  const editing = kEditingModes.has(state.mode);
  // Icons are SVG elements, which have no hidden property: the attribute is what hides them.
  $("icone-imprimer").toggleAttribute("hidden", editing);
  $("icone-enregistrer").toggleAttribute("hidden", !(editing_e && !signing));
  $("icone-signer").toggleAttribute("hidden", !signing);
  $("icone-caviarder").toggleAttribute("hidden", !redacting);
  $("icone-modifier").toggleAttribute("hidden", !modifying);
  $("principal-libelle").textContent = signing ? texts.sign : editing ? texts.saveCopy : texts.print;
  $("principal-raccourci").textContent = editing ? texts.kbdSave : texts.kbdPrint;
  $("principal").title = signing ? texts.signTitle : editing_e ? texts.saveCopyTitle :
    redacting ? texts.redactApplyTitle : modifying ? texts.modifySaveTitle : texts.printTitle;
  $("principal").disabled = !active || (redacting && state.zones === 0) || (modifying && !state.unsaved);
}

function render_conseil(state) {
  switch (state.mode) {
    case "edition":
      set_conseil(state.signature ? texts.signing : texts.editing);
      break;
    case "caviardage":
      set_conseil(state.zones > 0 ? pluralText(barre, "redactZones", state.zones) : texts.redactHelp);
      break;
    case "modification":
      set_conseil(texts.modifyHelp);
      break;
    case "lecture":
      // Coming back from an editing mode, the footer must not keep the editing help.
      if (state.key !== null && state.key === page.analysed_key) {
        if (page.advice) show_advice(page.advice);
        else set_conseil(page.advice_failed ? texts.notAnalysed : texts.analysing);
      }
      break;
    default:
      $("pages").textContent = "";
      $("formats").textContent = "";
      set_conseil(texts.welcome);
      page.analysed_key = null;
  }
}

function render_ui_state(raw) {
  if (raw === null || typeof raw !== "object") return;
  const state = normalise_state(raw);
  page.state = state;
  const active = state.mode !== "accueil";

  const nom = $("nom");
  nom.textContent = state.document ?? texts.noDocument;
  nom.title = state.document ?? "";
  nom.hidden = state.tabs.length > 0;

  render_tab_row(state);
  for (const mode of kModes) {
    const button = $(`mode-${mode}`);
    button.disabled = !active;
    button.setAttribute("aria-pressed", String(state.mode === mode));
  }
  $("rechercher").disabled = !active;
  render_bookmarks(state);
  render_main_button(state, active);
  $("vectoriel").hidden = state.mode !== "lecture";
  render_conseil(state);

  if (active && state.key !== null && state.key !== page.analysed_key) {
    page.analysed_key = state.key;
    page.advice_failed = false;
    const cached = page.cache.get(state.key);
    if (cached === kNotMeasured) {
      $("pages").textContent = "";
      $("formats").textContent = "";
      show_format_failure();
    } else if (cached) {
      show_format_analysis(cached);
    } else {
      page.advice = null;
      $("pages").textContent = "";
      $("formats").textContent = "";
      begin_analysis(state.key);
    }
  }
  compact_header();
}

function show_format_analysis(result) {
  $("pages").textContent = result.pages;
  $("formats").textContent = result.formats;
  page.advice = result.advice;
  if (page.state.mode === "lecture") show_advice(result.advice);
  compact_header();
}

function summarise({ page_count, sizes }) {
  const labels = sizes.map((size) => format_label(size, texts.landscape, localDigits));
  return {
    pages: pluralText(barre, "pages", page_count),
    formats: formats_text(labels),
    advice: choose_print_advice(sizes, labels, texts),
  };
}

function remember(key, result) {
  if (!page.cache.has(key) && page.cache.size >= kFormatCacheSize) {
    page.cache.delete(page.cache.keys().next().value);
  }
  page.cache.set(key, result);
}

// Analyses under way (fetching or measuring), on the footer for whoever waits for them to end.
function count_running(change) {
  page.running += change;
  document.querySelector(".etat").dataset.analyses = String(page.running);
}

function show_format_failure() {
  page.advice = null;
  page.advice_failed = true;
  if (page.state.mode === "lecture") set_conseil(texts.notAnalysed);
}

// Only reading the document is tried again: bytes that PDF.js could not measure would fail the
// same way, and a large file costs its whole transfer at every attempt. Such a failure is kept
// in the cache like a result, so the same revision is not read again either.
function retry_or_report(key, attempt, error) {
  console.warn(`Analyse des formats, essai ${attempt} :`, error);
  if (key !== page.state.key) return;
  if (attempt < kAnalysisAttempts) {
    setTimeout(() => {
      if (key === page.state.key) analyse_page_formats(key, attempt + 1);
    }, kRetryDelayMs * attempt);
  } else if (key === page.analysed_key) {
    show_format_failure();
  }
}

function begin_analysis(key) {
  if (!page.document_loading) {
    analyse_page_formats(key, 1);
    return;
  }
  page.waiting_key = key;
  if (page.state.mode === "lecture") set_conseil(texts.analysing);
}

function set_document_loading(loading) {
  clearTimeout(page.load_wait_timer);
  page.load_wait_timer = null;
  page.document_loading = loading;
  if (loading) {
    page.load_wait_timer = setTimeout(() => set_document_loading(false), kLoadWaitMs);
    return;
  }
  const key = page.waiting_key;
  page.waiting_key = null;
  // Only the document still shown: one left meanwhile is analysed if it comes back.
  if (key !== null && key === page.state.key && key === page.analysed_key) analyse_page_formats(key, 1);
}

async function analyse_page_formats(key, attempt) {
  if (page.state.mode === "lecture") set_conseil(texts.analysing);
  count_running(1);
  try {
    let result;
    try {
      result = summarise(await analyse_document(key, (args) => invoke("editor_document", args)));
    } catch (error) {
      if (error instanceof DocumentReadError) {
        retry_or_report(key, attempt, error);
        return;
      }
      console.warn(`Analyse des formats, essai ${attempt} :`, error);
      remember(key, kNotMeasured);
      if (key === page.state.key && key === page.analysed_key) show_format_failure();
      return;
    }
    remember(key, result);
    if (key !== page.state.key) return;
    show_format_analysis(result);
  } finally {
    count_running(-1);
  }
}

function current_accent() {
  return document.documentElement.dataset.accent === "rouge" ? "rouge" : "bleu";
}

function set_accent(value) {
  try {
    window.localStorage.setItem(kAccentKey, value);
  } catch {
    // Without storage the choice lasts as long as the page.
  }
  if (value === "rouge") document.documentElement.dataset.accent = "rouge";
  else delete document.documentElement.dataset.accent;
}

function language_entries() {
  const list = Array.isArray(pageLanguage.langues) ? pageLanguage.langues : [];
  return list.filter((entry) => entry && typeof entry.code === "string" && typeof entry.nom === "string");
}

// The menu is drawn by the desktop, over the document view too; it answers with the id of the
// chosen item, and the page carries the choice out.
function settings_items() {
  return [
    {
      text: texts.theme,
      items: [
        { id: "theme:bleu", text: texts.themeBlue, checked: current_accent() === "bleu" },
        { id: "theme:rouge", text: texts.themeRed, checked: current_accent() === "rouge" },
      ],
    },
    {
      text: texts.language,
      items: language_entries().map((entry) => ({
        id: `langue:${entry.code}`,
        text: entry.nom,
        checked: page.chosen_language === entry.code,
      })),
    },
  ];
}

// The button's box in physical pixels, which is what the desktop places menus by.
function physical_box(node) {
  const box = node.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const x = Math.round(box.left * ratio);
  const y = Math.round(box.top * ratio);
  return { x, y, width: Math.round(box.right * ratio) - x, height: Math.round(box.bottom * ratio) - y };
}

// The language is ticked once the program has stored it, never before.
async function choose_language(code) {
  try {
    await invoke("set_language", { code });
    page.chosen_language = code;
  } catch (error) {
    console.warn("set_language :", error);
  }
}

function carry_out_setting(chosen) {
  if (typeof chosen !== "string") return;
  if (chosen === "theme:bleu" || chosen === "theme:rouge") {
    set_accent(chosen.slice("theme:".length));
    return;
  }
  const code = chosen.startsWith("langue:") ? chosen.slice("langue:".length) : null;
  if (code !== null && language_entries().some((entry) => entry.code === code)) choose_language(code);
}

async function open_settings_menu() {
  const button = $("parametres");
  if (page.menu_open) return;
  page.menu_open = true;
  button.setAttribute("aria-expanded", "true");
  let chosen = null;
  try {
    chosen = await invoke("plugin:menu|popup", {
      items: settings_items(),
      at: physical_box(button),
      rtl: getComputedStyle(button).direction === "rtl",
    });
  } catch (error) {
    console.warn("plugin:menu|popup :", error);
  } finally {
    page.menu_open = false;
    button.setAttribute("aria-expanded", "false");
  }
  carry_out_setting(chosen);
}

function attach_settings() {
  const button = $("parametres");
  button.addEventListener("click", () => open_settings_menu());
  button.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowDown") return;
    event.preventDefault();
    open_settings_menu();
  });
}

function attach_window_buttons() {
  const commands = {
    reduire: "plugin:window|minimize",
    agrandir: "plugin:window|toggle_maximize",
    fermer: "plugin:window|close",
  };
  for (const [id, command] of Object.entries(commands)) $(id).addEventListener("click", () => send(command));
  // The title bar moves the window; its controls keep their own clicks.
  const barre_node = document.querySelector(".barre");
  const on_control = (event) => event.target.closest("button, a, input, [role=menu]");
  barre_node.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || on_control(event)) return;
    send("plugin:window|start_dragging");
  });
  barre_node.addEventListener("dblclick", (event) => {
    if (on_control(event)) return;
    send("plugin:window|toggle_maximize");
  });
}

function attach_actions() {
  for (const mode of kModes) $(`mode-${mode}`).addEventListener("click", () => send("switch_mode", { mode }));
  $("ouvrir").addEventListener("click", () => send("open_file_dialog"));
  $("nouvel-onglet").addEventListener("click", () => send("open_file_dialog"));
  $("rechercher").addEventListener("click", () => send("find_in_document"));
  $("logo").addEventListener("click", () => send("show_about"));
  $("marque-page").addEventListener("click", () => send("toggle_bookmark"));
  $("aller-marque-page").addEventListener("click", () => send("go_to_bookmark"));
  $("principal").addEventListener("click", () => {
    send(kEditingModes.has(page.state.mode) ? "save_copy_request" : "print_document");
  });
  const list = $("onglets");
  list.addEventListener("wheel", (event) => {
    if (list.scrollWidth <= list.clientWidth) return;
    list.scrollLeft += event.deltaY + event.deltaX;
    event.preventDefault();
  }, { passive: false });
}

// The command a key leads to in the current state, or null.
function key_command(event, state) {
  if (event.key === "F11") return ["toggle_fullscreen"];
  if (!event.ctrlKey || event.altKey) return null;
  const active_tab = state.tabs.find((tab) => tab.active);
  switch (event.key.toLowerCase()) {
    case "o":
      return ["open_file_dialog"];
    case "f":
      return state.mode !== "accueil" ? ["find_in_document"] : null;
    case "p":
      return state.mode === "lecture" ? ["print_document"] : null;
    case "s":
      return kEditingModes.has(state.mode) ? ["save_copy_request"] : null;
    case "e":
      if (state.mode === "lecture") return ["switch_mode", { mode: "edition" }];
      return state.mode === "edition" ? ["switch_mode", { mode: "lecture" }] : null;
    case "tab":
      return state.tabs.length > 1 ? ["next_tab", { step: event.shiftKey ? -1 : 1 }] : null;
    case "w":
      return active_tab ? ["close_tab_request", { id: active_tab.id }] : null;
    default:
      return null;
  }
}

function attach_keyboard() {
  document.addEventListener("keydown", (event) => {
    const command = key_command(event, page.state);
    if (!command) return;
    event.preventDefault();
    send(...command);
  });
}

function start() {
  document.documentElement.lang = pageCode;
  document.documentElement.dir = pageDirection;
  fill_texts();
  render_ui_state(kInitialState);
  attach_window_buttons();
  attach_actions();
  attach_settings();
  attach_keyboard();
  compact_header();
  window.addEventListener("resize", () => {
    report_bar_metrics();
    compact_header();
  });
  // Listening before the states: whoever waits for the state listener finds this one too.
  listen("tarvix://document-loading", (message) => set_document_loading(message?.payload === true)).catch((error) =>
    console.warn("tarvix://document-loading :", error),
  );
  listen("tarvix://ui-state", (message) => render_ui_state(message?.payload)).catch((error) =>
    console.warn("tarvix://ui-state :", error),
  );
  // The first heights are measured with the program's own state shown (its tab row among them):
  // heights of the placeholder state would have the document view placed twice.
  const first_heights = () => {
    if (!bars_reported) report_bar_metrics();
  };
  invoke("ui_state").then(
    (state) => {
      try {
        render_ui_state(state);
      } finally {
        first_heights();
      }
    },
    (error) => {
      console.warn("ui_state :", error);
      first_heights();
    },
  );
}

start();
