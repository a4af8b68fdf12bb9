// The redaction page's shape tools and the annotate page's signature frame: a layer of our own
// over each rendered PDF.js page, where shapes and the frame are drawn, chosen and removed, and
// every change is reported so that the bar shows the count of shapes or the frame.
import * as formes from "./formes.js";
import { element, in_text_field, place } from "./dom.js";
import { invoke, register_tools, show_failure, state, texts } from "./pont.js";

const kStorageKey = "tarvix.caviardage";
const kSvg = "http://www.w3.org/2000/svg";

function load_choice() {
  try {
    return formes.stored_choice(window.localStorage.getItem(kStorageKey));
  } catch {
    return formes.stored_choice(null);
  }
}

function store_choice(kind, color) {
  try {
    window.localStorage.setItem(kStorageKey, JSON.stringify({ kind, color }));
  } catch {
    // Without storage the choice lasts as long as the page.
  }
}

function toolbar_button(id, label) {
  const button = element("button", "toolbarButton");
  button.id = id;
  button.type = "button";
  button.title = label;
  button.setAttribute("aria-label", label);
  button.append(element("span", "", label));
  return button;
}

class Tools {
  constructor(app, redaction) {
    this.app = app;
    this.redaction = redaction;
    this.root = document.documentElement;
    this.layers = new Map();  // page index -> layer element
    this.shapes = [];
    this.selected = -1;
    this.selected_by_click = false;
    this.busy = false;
    const choice = load_choice();
    this.kind = choice.kind;
    this.color = choice.color;
    this.waiting_for_color = false;
    this.palette = null;
    this.kind_buttons = new Map();
    this.color_button = null;
    this.frame = null;
    this.frame_selected = false;
    this.placing = false;
    this.frame_button = null;
  }

  // --- Pages and their layers ------------------------------------------------------------

  page_view(index) {
    return this.app.pdfViewer?.getPageView(index) ?? null;
  }

  layer(index) {
    const view = this.page_view(index);
    if (!view?.div) return null;
    let layer = this.layers.get(index);
    if (!layer) {
      layer = element("div", "tarvix-zones");
      layer.dataset.page = String(index);
      layer.addEventListener("pointerdown", (event) => this.press_on_layer(event, index));
      this.layers.set(index, layer);
    }
    // PDF.js empties a page's element when it renders it again.
    if (layer.parentNode !== view.div) view.div.append(layer);
    return layer;
  }

  conversions(index) {
    const viewport = this.page_view(index)?.viewport;
    return {
      to_pdf: (x, y) => viewport.convertToPdfPoint(x, y),
      to_view: (x, y) => viewport.convertToViewportPoint(x, y),
    };
  }

  draw(index) {
    const layer = this.layer(index);
    if (!layer) return;
    const { to_view } = this.conversions(index);
    const children = [];
    this.shapes.forEach((shape, at) => {
      if (shape.page === index) children.push(this.shape_element(shape, at, to_view));
    });
    if (this.frame && this.frame.page === index) children.push(this.frame_element(to_view));
    layer.replaceChildren(...children);
  }

  draw_all() {
    for (const [index, layer] of this.layers) {
      if (layer.isConnected) this.draw(index);
    }
    if (this.frame) this.draw(this.frame.page);
  }

  remove_button(title, on_click) {
    const button = element("button", "tarvix-zone-retirer", "×");
    button.type = "button";
    button.title = title;
    button.addEventListener("pointerdown", (event) => event.stopPropagation());
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      on_click();
    });
    return button;
  }

  shape_element(shape, at, to_view) {
    const node = element("div", `tarvix-zone tarvix-forme${at === this.selected ? " choisie" : ""}`);
    const rect = formes.view_rect(shape, to_view);
    place(node, rect);
    if (shape.kind === "freehand") {
      const points = [];
      for (let i = 0; i + 1 < shape.points.length; i += 2) {
        const [x, y] = to_view(shape.points[i], shape.points[i + 1]);
        points.push({ x, y });
      }
      node.append(this.trace(rect.width, rect.height, points, { x: rect.left, y: rect.top }, shape.color, false));
    } else {
      node.style.background = shape.color;
      node.style.borderRadius = formes.corner_radius(shape.kind, rect.width, rect.height);
    }
    node.addEventListener("pointerdown", (event) => {
      if (this.waiting_for_color) return;
      event.stopPropagation();
      this.selected = at;
      this.selected_by_click = true;
      this.draw_all();
    });
    node.append(this.remove_button(texts.removeZone, () => this.remove_shape(at)));
    return node;
  }

  frame_element(to_view) {
    const node = element("div", `tarvix-zone tarvix-signature${this.frame_selected ? " choisie" : ""}`);
    place(node, formes.view_rect(this.frame, to_view));
    node.append(element("span", "tarvix-signature-libelle", texts.signatureLabel));
    node.addEventListener("pointerdown", (event) => {
      event.stopPropagation();
      this.frame_selected = true;
      this.draw(this.frame.page);
    });
    node.append(this.remove_button(texts.removeSignature, () => this.set_frame(null)));
    return node;
  }

  trace(width, height, points, origin, color, draft) {
    const svg = document.createElementNS(kSvg, "svg");
    svg.setAttribute("class", draft ? "tarvix-trace tarvix-trace-brouillon" : "tarvix-trace");
    svg.setAttribute("width", String(width));
    svg.setAttribute("height", String(height));
    const path = document.createElementNS(kSvg, "path");
    path.setAttribute("d", formes.stroke_path(points, origin));
    path.setAttribute("fill", color);
    svg.append(path);
    return svg;
  }

  // --- Drawing ---------------------------------------------------------------------------

  clear_selection() {
    this.selected = -1;
    this.selected_by_click = false;
    this.frame_selected = false;
    this.draw_all();
  }

  press_on_layer(event, index) {
    if (event.button !== 0 || this.busy || this.waiting_for_color) return;
    if (!this.redaction && !this.placing) return;
    event.preventDefault();
    this.close_palette();
    const layer = event.currentTarget;
    const box = layer.getBoundingClientRect();
    const width = layer.clientWidth;
    const height = layer.clientHeight;
    const at = (e) => formes.clamp_point({ x: e.clientX - box.left, y: e.clientY - box.top }, width, height);
    const start = at(event);
    const freehand = this.redaction && this.kind === "freehand";
    const points = [start];
    let preview;
    if (freehand) {
      preview = this.trace(width, height, points, { x: 0, y: 0 }, this.color, true);
    } else {
      preview = element("div", this.redaction ? "tarvix-zone tarvix-forme brouillon" : "tarvix-zone tarvix-signature brouillon");
      if (this.redaction) preview.style.background = this.color;
    }
    layer.append(preview);
    const show = (e) => {
      if (freehand) {
        const point = at(e);
        if (formes.keeps_point(points[points.length - 1], point)) points.push(point);
        preview.querySelector("path").setAttribute("d", formes.stroke_path(points, { x: 0, y: 0 }));
        return;
      }
      const end = formes.drag_corner(start, at(e), width, height, e.shiftKey);
      const rect = { left: Math.min(start.x, end.x), top: Math.min(start.y, end.y),
        width: Math.abs(end.x - start.x), height: Math.abs(end.y - start.y) };
      place(preview, rect);
      if (this.redaction) preview.style.borderRadius = formes.corner_radius(this.kind, rect.width, rect.height);
    };
    const finish = (e, cancelled) => {
      layer.removeEventListener("pointermove", show);
      layer.removeEventListener("pointerup", on_up);
      layer.removeEventListener("pointercancel", on_cancel);
      preview.remove();
      if (cancelled) {
        this.clear_selection();
        return;
      }
      const { to_pdf } = this.conversions(index);
      if (freehand) {
        if (!formes.stroke_accepted(points)) return this.clear_selection();
        return this.add_shape(formes.freehand_shape(index, points, this.color, to_pdf));
      }
      const end = formes.drag_corner(start, at(e), width, height, e.shiftKey);
      if (!formes.big_enough(start, end)) return this.clear_selection();
      const rect = formes.pdf_rect(start, end, to_pdf);
      if (this.redaction) return this.add_shape({ page: index, ...rect, kind: this.kind, color: this.color, points: [] });
      this.set_placing(false);
      return this.set_frame({ page: index, ...rect });
    };
    const on_up = (e) => finish(e, false);
    const on_cancel = (e) => finish(e, true);
    try {
      layer.setPointerCapture(event.pointerId);
    } catch {
      // A synthetic press has no pointer to capture; the layer still gets its events.
    }
    layer.addEventListener("pointermove", show);
    layer.addEventListener("pointerup", on_up);
    layer.addEventListener("pointercancel", on_cancel);
    show(event);
  }

  report_count() {
    invoke("redaction_zones", { count: this.shapes.length }).catch(() => {});
  }

  add_shape(shape) {
    this.shapes.push(shape);
    this.selected = this.shapes.length - 1;
    this.selected_by_click = false;
    this.draw_all();
    this.report_count();
  }

  remove_shape(at) {
    if (at < 0 || at >= this.shapes.length) return;
    this.shapes.splice(at, 1);
    this.selected = -1;
    this.selected_by_click = false;
    this.draw_all();
    this.report_count();
  }

  // Ctrl+Z: the last shape drawn goes, whatever else is selected.
  undo_last() {
    const last = this.shapes.length - 1;
    this.shapes.pop();
    if (this.selected === last) {
      this.selected = -1;
      this.selected_by_click = false;
    }
    this.draw_all();
    this.report_count();
  }

  // --- Kinds and colours -----------------------------------------------------------------

  choose_kind(kind) {
    if (!formes.is_kind(kind)) return;
    this.kind = kind;
    store_choice(this.kind, this.color);
    for (const [name, button] of this.kind_buttons) {
      button.classList.toggle("toggled", name === kind);
      button.setAttribute("aria-pressed", String(name === kind));
    }
  }

  choose_color(value) {
    const color = formes.normalise_color(value);
    if (!color) return;
    this.color = color;
    store_choice(this.kind, this.color);
    this.color_button?.style.setProperty("--tarvix-couleur", color);
    // A shape that was only just drawn keeps its colour; one the user clicked takes the new one.
    if (this.selected >= 0 && this.selected_by_click) {
      this.shapes[this.selected].color = color;
      this.draw_all();
    }
  }

  toggle_palette() {
    if (this.palette) this.close_palette();
    else this.open_palette();
  }

  open_palette() {
    const palette = element("div", "tarvix-palette");
    palette.setAttribute("role", "dialog");
    palette.setAttribute("aria-label", texts.color);
    const grid = element("div", "tarvix-palette-couleurs");
    for (const value of formes.kPalette) {
      const swatch = element("button", `tarvix-pastille${value === this.color ? " choisie" : ""}`);
      swatch.type = "button";
      swatch.title = value;
      swatch.setAttribute("aria-label", value);
      swatch.style.background = value;
      swatch.addEventListener("click", () => {
        this.choose_color(value);
        this.close_palette();
      });
      grid.append(swatch);
    }
    const other = element("button", "tarvix-palette-autre", texts.otherColor);
    other.type = "button";
    const picker = element("input", "tarvix-palette-selecteur");
    picker.type = "color";
    picker.value = this.color;
    picker.addEventListener("input", () => this.choose_color(picker.value));
    picker.addEventListener("change", () => {
      this.choose_color(picker.value);
      this.close_palette();
    });
    other.addEventListener("click", () => picker.click());
    palette.append(grid, other, picker);
    document.body.append(palette);
    this.palette = palette;
    const button = this.color_button.getBoundingClientRect();
    palette.style.top = `${button.bottom + 4}px`;
    palette.style.left = `${formes.palette_left(button.right, palette.offsetWidth, window.innerWidth)}px`;
  }

  close_palette() {
    this.palette?.remove();
    this.palette = null;
  }

  start_eyedropper() {
    this.close_palette();
    if (typeof window.EyeDropper === "function") {
      new window.EyeDropper().open().then((picked) => this.choose_color(picked?.sRGBHex), () => {});
      return;
    }
    this.waiting_for_color = true;
    this.root.classList.add("tarvix-pipette");
  }

  end_eyedropper() {
    this.waiting_for_color = false;
    this.root.classList.remove("tarvix-pipette");
  }

  // The colour under a point: the pixel of the first canvas there, PDF.js's drawing of the page.
  sample_color(x, y) {
    const canvas = document.elementsFromPoint(x, y).find((node) => node instanceof HTMLCanvasElement);
    if (!canvas) return null;
    const box = canvas.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return null;
    const px = Math.min(canvas.width - 1, Math.max(0, Math.floor((x - box.left) * canvas.width / box.width)));
    const py = Math.min(canvas.height - 1, Math.max(0, Math.floor((y - box.top) * canvas.height / box.height)));
    try {
      const [r, g, b] = canvas.getContext("2d").getImageData(px, py, 1, 1).data;
      return formes.normalise_color(`rgb(${r}, ${g}, ${b})`);
    } catch {
      return null;
    }
  }

  // Presses anywhere: the eyedropper's click, and closing what a press outside closes.
  press_anywhere(event) {
    if (this.waiting_for_color) {
      event.preventDefault();
      event.stopImmediatePropagation();
      const color = this.sample_color(event.clientX, event.clientY);
      if (color) this.choose_color(color);
      this.end_eyedropper();
      return;
    }
    const target = event.target instanceof Node ? event.target : null;
    if (this.palette && !this.palette.contains(target) && !this.color_button?.contains(target)) this.close_palette();
    if (!this.redaction && this.frame_selected && !target?.closest?.(".tarvix-signature")) {
      this.frame_selected = false;
      if (this.frame) this.draw(this.frame.page);
    }
  }

  // --- The signature frame ---------------------------------------------------------------

  set_placing(on) {
    this.placing = on;
    this.root.classList.toggle("tarvix-pose-signature", on);
    if (this.frame_button) {
      this.frame_button.classList.toggle("toggled", on);
      this.frame_button.setAttribute("aria-pressed", String(on));
    }
    if (on) this.app.eventBus.dispatch("switchannotationeditormode", { source: this, mode: 0 });
    this.draw_all();
  }

  // One frame per copy: a new one replaces the old.
  set_frame(frame) {
    const old_page = this.frame?.page;
    this.frame = frame;
    this.frame_selected = frame !== null;
    if (old_page !== undefined) this.draw(old_page);
    this.draw_all();
    invoke("signature_frame", { frame }).catch(() => {});
  }

  // --- Keys and saving -------------------------------------------------------------------

  keydown(event) {
    if (in_text_field(event.target)) return false;
    const key = event.key;
    if (this.redaction) {
      if (key === "Escape" && (this.waiting_for_color || this.palette)) {
        this.end_eyedropper();
        this.close_palette();
        return true;
      }
      if ((key === "Delete" || key === "Backspace") && this.selected >= 0) {
        this.remove_shape(this.selected);
        return true;
      }
      if (key === "Escape" && this.selected >= 0) {
        this.clear_selection();
        return true;
      }
      if ((event.ctrlKey || event.metaKey) && typeof key === "string" && key.toLowerCase() === "z" && this.shapes.length) {
        event.preventDefault();
        event.stopPropagation();
        this.undo_last();
        return true;
      }
      return false;
    }
    if (key === "Escape" && (this.placing || this.frame_selected)) {
      this.set_placing(false);
      this.clear_selection();
      return true;
    }
    if ((key === "Delete" || key === "Backspace") && this.frame_selected && this.frame) {
      event.preventDefault();
      event.stopPropagation();
      this.set_frame(null);
      return true;
    }
    return false;
  }

  // The redaction page's save: the back end writes the copy, shows its notices and the copy.
  async apply() {
    if (this.busy) return;
    this.busy = true;
    this.close_palette();
    this.root.classList.add("tarvix-occupe");
    try {
      await invoke("redact_document", { shapes: this.shapes, key: state.document_key });
    } catch (error) {
      show_failure("redactFailed", error);
    } finally {
      this.busy = false;
      this.root.classList.remove("tarvix-occupe");
    }
  }

  // --- Set-up ----------------------------------------------------------------------------

  follow_pages() {
    const bus = this.app.eventBus;
    bus.on("pagerendered", ({ pageNumber }) => this.draw(pageNumber - 1));
    bus.on("scalechanging", () => this.draw_all());
    bus.on("rotationchanging", () => this.draw_all());
    window.addEventListener("pointerdown", (event) => this.press_anywhere(event), true);
  }

  add_redaction_toolbar() {
    const group = element("div", "toolbarHorizontalGroup");
    group.id = "tarvixCaviardageOutils";
    group.setAttribute("role", "toolbar");
    group.setAttribute("aria-label", texts.shapes);
    const labels = { rectangle: texts.shapeRectangle, rounded: texts.shapeRounded, ellipse: texts.shapeEllipse,
      freehand: texts.shapeFreehand };
    for (const kind of formes.kKinds) {
      const button = toolbar_button(`tarvixForme-${kind}`, labels[kind]);
      button.addEventListener("click", () => this.choose_kind(kind));
      this.kind_buttons.set(kind, button);
      group.append(button);
    }
    this.color_button = toolbar_button("tarvixCouleur", texts.color);
    this.color_button.style.setProperty("--tarvix-couleur", this.color);
    this.color_button.addEventListener("click", () => this.toggle_palette());
    const eyedropper = toolbar_button("tarvixPipette", texts.eyedropper);
    eyedropper.addEventListener("click", () => this.start_eyedropper());
    group.append(this.color_button, eyedropper);
    const modes = document.getElementById("editorModeButtons");
    if (modes?.parentNode) modes.parentNode.insertBefore(group, modes);
    else document.getElementById("toolbarViewerRight")?.prepend(group);
    document.body.append(element("div", "tarvix-bandeau", texts.working),
      element("div", "tarvix-bandeau tarvix-bandeau-pipette", texts.eyedropperPage));
    this.choose_kind(this.kind);
  }

  add_signature_button() {
    const holder = element("div", "toolbarButtonWithContainer");
    const button = element("button", "toolbarButton");
    button.id = "tarvixSignatureButton";
    button.type = "button";
    button.title = texts.signatureButton;
    button.setAttribute("aria-pressed", "false");
    button.append(element("span", "", texts.signatureButton));
    button.addEventListener("click", () => this.set_placing(!this.placing));
    holder.append(button);
    document.getElementById("editorModeButtons")?.append(holder);
    this.frame_button = button;
    this.app.eventBus.on("annotationeditormodechanged", ({ mode }) => {
      if (mode !== 0 && this.placing) this.set_placing(false);
    });
  }
}

export function install_redaction_tools(app) {
  const tools = new Tools(app, true);
  document.documentElement.classList.add("tarvix-caviardage");
  tools.add_redaction_toolbar();
  tools.follow_pages();
  register_tools({
    save: () => tools.apply(),
    busy: () => tools.busy,
    zones: () => tools.shapes.length > 0,
    keydown: (event) => tools.keydown(event),
  });
  window.tarvixRedaction = {
    get zones() { return tools.shapes; },
    get kind() { return tools.kind; },
    get color() { return tools.color; },
  };
  return tools;
}

export function install_signature_tool(app) {
  const tools = new Tools(app, false);
  tools.add_signature_button();
  tools.follow_pages();
  register_tools({
    signature: () => tools.frame !== null,
    signed: () => tools.set_frame(null),
    keydown: (event) => tools.keydown(event),
  });
  window.tarvixSignature = {
    get frame() { return tools.frame; },
  };
  return tools;
}
