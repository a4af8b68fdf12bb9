// The line-editing page: a clickable box over every text line of every rendered page, a text
// input in the line's look when one is clicked, and the reload of the edited document at the same
// zoom and scroll. The program rewrites the line; nothing else on the page moves.
import { invoke, register_tools, show_failure, state, texts } from "./pont.js";
import { element, in_text_field, place } from "./dom.js";
import { css_family } from "./polices.js";

// PDF.js's sidebar view that stands for a closed sidebar.
const kSidebarClosed = 0;

// Where the caret goes: the share of the box left of the pointer, as a share of the text.
export function caret_position(pointer_x, box_left, box_width, length) {
  const share = box_width > 0 ? Math.min(1, Math.max(0, (pointer_x - box_left) / box_width)) : 1;
  return Math.round(share * length);
}

export function is_blank(text) {
  return typeof text !== "string" || text.trim() === "";
}

// The place PDF.js reported last ("#page=3&zoom=150,12,700"), as the bookmark that opens a
// document there: page, zoom (a factor in percent or a named zoom) and the point at the top left.
export function place_bookmark(location) {
  const params = typeof location?.pdfOpenParams === "string" ? location.pdfOpenParams : "";
  const bookmark = params.startsWith("#") ? params.slice(1) : params;
  return /^page=\d+(&|$)/.test(bookmark) ? bookmark : null;
}

class TextMode {
  constructor(app) {
    this.app = app;
    this.root = document.documentElement;
    this.text_lines = new Map();  // page index -> promise of its lines
    this.layers = new Map();  // page index -> layer element
    this.modified = false;
    this.busy = false;
    this.asking = false;  // the question on leaving is open
    this.active = null;  // { page, line, input, box }
    this.idle_waiters = [];
    this.location = null;  // the last place PDF.js reported
  }

  set_busy(on) {
    this.busy = on;
    this.root.classList.toggle("tarvix-texte-occupe", on);
    if (!on) for (const resolve of this.idle_waiters.splice(0)) resolve();
  }

  page_view(index) {
    return this.app.pdfViewer?.getPageView(index) ?? null;
  }

  lines_of(page) {
    let pending = this.text_lines.get(page);
    if (!pending) {
      pending = invoke("text_lines", { page });
      this.text_lines.set(page, pending);
      // A page that could not be read is asked again at its next render.
      pending.catch(() => {
        if (this.text_lines.get(page) === pending) this.text_lines.delete(page);
      });
    }
    return pending;
  }

  async draw_lines(page) {
    const view = this.page_view(page);
    if (!view?.div) return;
    let lines;
    try {
      lines = await this.lines_of(page);
    } catch {
      return;
    }
    if (this.page_view(page) !== view || !Array.isArray(lines)) return;
    let layer = this.layers.get(page);
    if (!layer) {
      layer = element("div", "tarvix-lignes");
      this.layers.set(page, layer);
    }
    if (layer.parentNode !== view.div) view.div.append(layer);
    const viewport = view.viewport;
    const boxes = lines.map((line) => this.line_box(page, line, viewport));
    layer.replaceChildren(...boxes);
  }

  draw_all_lines() {
    for (const page of this.layers.keys()) this.draw_lines(page);
  }

  line_box(page, line, viewport) {
    const [x1, y1] = viewport.convertToViewportPoint(line.left, line.bottom);
    const [x2, y2] = viewport.convertToViewportPoint(line.right, line.top);
    const [sx, sy] = viewport.convertToViewportPoint(line.left, line.bottom + line.size);
    const font_px = Math.hypot(sx - x1, sy - y1);
    const rect = { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
    // A line rewritten to nothing keeps somewhere to click.
    if (is_blank(line.text)) rect.width = Math.max(rect.width, font_px);
    const classes = ["tarvix-ligne"];
    if (!line.editable) classes.push("bloquee");
    if (line.edited) classes.push("modifiee");
    const box = element("div", classes.join(" "));
    place(box, rect);
    box.title = line.editable ? texts.editLine : line.misread ? texts.lineMisread : texts.lineLocked;
    if (line.editable) {
      box.addEventListener("pointerdown", (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        this.start_edit(page, line, box, rect, font_px, event.clientX);
      });
    }
    return box;
  }

  start_edit(page, line, box, rect, font_px, pointer_x) {
    if (this.busy) return;
    // The first click elsewhere only validates the edit in progress.
    if (this.active) {
      this.commit();
      return;
    }
    const input = element("input", "tarvix-saisie");
    input.type = "text";
    input.dir = "auto";
    input.spellcheck = false;
    input.value = typeof line.text === "string" ? line.text : "";
    input.style.left = `${rect.left}px`;
    input.style.top = `${rect.top}px`;
    input.style.minWidth = `${rect.width}px`;
    input.style.height = `${rect.height}px`;
    input.style.lineHeight = `${rect.height}px`;
    input.style.fontFamily = line.family ? `${css_family(String(line.family))}, sans-serif` : "sans-serif";
    input.style.fontSize = `${font_px}px`;
    input.style.fontWeight = line.bold ? "bold" : "normal";
    input.style.fontStyle = line.italic ? "italic" : "normal";
    input.size = Math.max(1, input.value.length);
    input.addEventListener("input", () => { input.size = Math.max(1, input.value.length); });
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter") {
        event.preventDefault();
        this.commit();
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.close_edit();
      }
    });
    input.addEventListener("pointerdown", (event) => event.stopPropagation());
    // The question on leaving takes the focus away: the text typed is the user's to keep or drop.
    input.addEventListener("blur", () => {
      if (this.active?.input === input && !this.asking) this.commit();
    });
    const on_screen = box.getBoundingClientRect();
    this.active = { page, line, input, box };
    box.hidden = true;
    box.parentNode.append(input);
    input.focus();
    const caret = caret_position(pointer_x, on_screen.left, on_screen.width, input.value.length);
    input.setSelectionRange(caret, caret);
  }

  // Closing drops the input; the boxes hidden for it show again.
  close_edit() {
    const active = this.active;
    this.active = null;
    if (!active) return null;
    active.input.remove();
    for (const layer of this.layers.values()) {
      for (const box of layer.querySelectorAll(".tarvix-ligne[hidden]")) box.hidden = false;
    }
    return active;
  }

  async commit() {
    const active = this.close_edit();
    if (!active || this.busy) return;
    const text = active.input.value;
    if (text === active.line.text) return;
    this.set_busy(true);
    try {
      await invoke("edit_text_line", { page: active.page, index: active.line.index, text });
      this.set_modified(true);
      await this.reload();
    } catch (error) {
      show_failure("editFailed", error);
    } finally {
      this.set_busy(false);
    }
  }

  set_modified(on) {
    this.modified = on;
  }

  async undo() {
    if (this.busy || this.active) return;
    this.set_busy(true);
    try {
      const answer = await invoke("undo_text_edit");
      if (typeof answer === "boolean") {
        this.set_modified(answer);
        await this.reload();
      }
    } catch (error) {
      show_failure("editFailed", error);
    } finally {
      this.set_busy(false);
    }
  }

  async open_bytes() {
    const bytes = await invoke("text_document");
    await this.app.open({ data: bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes });
  }

  // Opens the edited document again where the user was: the same point at the top left of the
  // view, the same zoom, the sidebar as it was. PDF.js applies all three itself while it sets its
  // initial view, from the bookmark and the options it reads then; "documentinit" follows at once.
  // Anything set after that would first show the page elsewhere and then jump.
  async reload() {
    const app = this.app;
    const bookmark = place_bookmark(this.location);
    const views = app.viewsManager ?? app.pdfSidebar;
    const options = window.PDFViewerApplicationOptions;
    // Without this the document's own page mode opens a sidebar the user had closed.
    if (views && options) options.set("sidebarViewOnLoad", views.isOpen ? views.visibleView : kSidebarClosed);
    const initialized = new Promise((resolve) => app.eventBus.on("documentinit", resolve, { once: true }));
    this.text_lines.clear();
    if (bookmark) app.initialBookmark = bookmark;
    await this.open_bytes();
    // A document whose first page cannot be read never gets its initial view.
    await app.pdfViewer?.firstPagePromise;
    await initialized;
  }

  async save() {
    if (this.active) await this.commit();
    if (this.busy || !this.modified) return;
    this.set_busy(true);
    this.root.classList.add("tarvix-occupe");
    try {
      // On success the program already shows the copy in reading.
      if ((await invoke("save_edited_copy")) === true) state.leaving = true;
    } catch (error) {
      show_failure("saveFailed", error);
    } finally {
      this.set_busy(false);
      this.root.classList.remove("tarvix-occupe");
    }
  }

  // A rewrite, undo or reload in progress ends first: a leave request that came meanwhile (the
  // user leaving right after an edit) then asks about the edit, instead of being lost with it.
  // The open input stays while the question is asked: staying keeps what was typed in it.
  async settle() {
    while (this.busy) await this.idle();
    // A saved copy ends the page: the program is already showing it.
    if (state.leaving || this.asking) return false;
    const active = this.active;
    const pending = active !== null && active.input.value !== active.line.text;
    if (this.modified || pending) {
      this.asking = true;
      let discard = false;
      try {
        discard = (await invoke("confirm_discard_changes", { edits: true })) === true;
      } finally {
        this.asking = false;
      }
      if (!discard) {
        if (active !== null && this.active === active) active.input.focus();
        return false;
      }
    }
    this.close_edit();
    return true;
  }

  idle() {
    return new Promise((resolve) => this.idle_waiters.push(resolve));
  }

  keydown(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return false;
    if (typeof event.key !== "string" || event.key.toLowerCase() !== "z") return false;
    // While typing, Ctrl+Z is the input's own undo.
    if (in_text_field(event.target)) return false;
    event.preventDefault();
    event.stopPropagation();
    this.undo();
    return true;
  }

  async start() {
    document.body.append(element("div", "tarvix-bandeau", texts.working));
    const bus = this.app.eventBus;
    bus.on("pagerendered", ({ pageNumber }) => this.draw_lines(pageNumber - 1));
    bus.on("updateviewarea", ({ location }) => { this.location = location; });
    const settle_then_redraw = () => {
      if (this.active) this.commit();
      this.draw_all_lines();
    };
    bus.on("scalechanging", settle_then_redraw);
    bus.on("rotationchanging", settle_then_redraw);
    try {
      await this.open_bytes();
    } catch (error) {
      show_failure("openFailed", error);
    }
  }
}

export function install_text_mode() {
  document.documentElement.classList.add("tarvix-modification");
  let mode = null;
  register_tools({
    open: (app) => {
      mode = new TextMode(app);
      window.tarvixText = {
        get busy() { return mode.busy; },
        get modified() { return mode.modified; },
        lines: (page) => mode.lines_of(page),
      };
      return mode.start();
    },
    save: () => mode?.save(),
    settle: () => (mode ? mode.settle() : true),
    busy: () => Boolean(mode?.busy),
    keydown: (event) => Boolean(mode?.keydown(event)),
  });
}
