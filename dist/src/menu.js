// Popup menus drawn inside the page: a menu of submenus holding check items, opened under a
// button, used with the mouse or the keyboard alone.
//
// Texts are put in as text: a language name or any other label is data, never markup.

let next_menu_id = 0;

function element(tag, attributes = {}) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
}

function is_rtl(node) {
  return getComputedStyle(node).direction === "rtl";
}

function clamp(value, low, high) {
  return Math.max(low, Math.min(value, Math.max(low, high)));
}

// layout: { label, submenus: [{ text, items: [{ text, lang?, checked: () => bool, activate }] }] }
export class PopupMenu {
  constructor(layout, { on_close } = {}) {
    this.on_close_ = on_close ?? (() => {});
    this.anchor_ = null;
    this.root_ = element("div", { role: "menu", class: "menu", id: `menu-${++next_menu_id}` });
    if (layout.label) this.root_.setAttribute("aria-label", layout.label);
    this.root_.hidden = true;
    this.submenus_ = layout.submenus.map((submenu) => this.build_submenu_(submenu));
    this.root_.addEventListener("keydown", (event) => this.on_key_(event));
    document.body.append(this.root_);
    this.outside_ = (event) => {
      if (this.root_.contains(event.target) || this.anchor_?.contains(event.target)) return;
      this.close({ restore_focus: false });
    };
  }

  get id() {
    return this.root_.id;
  }

  get element() {
    return this.root_;
  }

  is_open() {
    return !this.root_.hidden;
  }

  build_submenu_(layout) {
    const holder = element("div", { role: "none", class: "menu-groupe" });
    const opener = element("button", { type: "button", role: "menuitem", class: "menu-entree menu-ouvrant",
                                       "aria-haspopup": "menu", "aria-expanded": "false", tabindex: "-1" });
    const label = element("span", { class: "menu-texte" });
    label.textContent = layout.text;
    const arrow = element("span", { class: "menu-fleche", "aria-hidden": "true" });
    opener.append(label, arrow);
    const list = element("div", { role: "menu", class: "menu sous-menu" });
    list.setAttribute("aria-label", layout.text);
    list.hidden = true;
    const items = layout.items.map((item) => this.build_item_(item));
    list.append(...items.map((entry) => entry.button));
    holder.append(opener, list);
    this.root_.append(holder);

    const submenu = { opener, list, items };
    opener.addEventListener("click", () => this.open_submenu_(submenu, { focus: "checked" }));
    opener.addEventListener("pointerenter", () => {
      if (submenu.list.hidden) this.open_submenu_(submenu, { focus: null });
      opener.focus();
    });
    return submenu;
  }

  build_item_(item) {
    const button = element("button", { type: "button", role: "menuitemradio", class: "menu-entree",
                                       "aria-checked": "false", tabindex: "-1" });
    const mark = element("span", { class: "menu-coche", "aria-hidden": "true" });
    const label = element("span", { class: "menu-texte" });
    label.textContent = item.text;
    // Each language's name is written in its own script and direction.
    label.dir = "auto";
    if (item.lang) label.lang = item.lang;
    button.append(mark, label);
    button.addEventListener("click", () => this.activate_(item));
    button.addEventListener("pointerenter", () => button.focus());
    return { button, item };
  }

  activate_(item) {
    this.close({ restore_focus: true });
    item.activate();
  }

  refresh_checks_() {
    for (const submenu of this.submenus_) {
      for (const { button, item } of submenu.items) button.setAttribute("aria-checked", String(Boolean(item.checked())));
    }
  }

  // anchor: the button the menu belongs to; focus_first: keyboard opening puts focus inside.
  show(anchor, { focus_first = true } = {}) {
    this.anchor_ = anchor;
    this.refresh_checks_();
    for (const submenu of this.submenus_) this.close_submenu_(submenu);
    this.root_.hidden = false;
    anchor.setAttribute("aria-expanded", "true");
    anchor.setAttribute("aria-controls", this.root_.id);
    this.place_under_(anchor);
    document.addEventListener("pointerdown", this.outside_, true);
    window.addEventListener("blur", this.outside_);
    window.addEventListener("resize", this.outside_);
    if (focus_first) this.root_.querySelector(".menu-entree")?.focus();
  }

  close({ restore_focus = true } = {}) {
    if (this.root_.hidden) return;
    for (const submenu of this.submenus_) this.close_submenu_(submenu);
    this.root_.hidden = true;
    document.removeEventListener("pointerdown", this.outside_, true);
    window.removeEventListener("blur", this.outside_);
    window.removeEventListener("resize", this.outside_);
    const anchor = this.anchor_;
    anchor?.setAttribute("aria-expanded", "false");
    if (restore_focus) anchor?.focus();
    this.on_close_();
  }

  // Under the anchor, starting at its inline-start edge, and kept inside the window.
  place_under_(anchor) {
    const box = anchor.getBoundingClientRect();
    const menu = this.root_.getBoundingClientRect();
    const left = is_rtl(anchor) ? box.right - menu.width : box.left;
    this.root_.style.left = `${clamp(left, 4, window.innerWidth - menu.width - 4)}px`;
    this.root_.style.top = `${clamp(box.bottom + 4, 4, window.innerHeight - menu.height - 4)}px`;
  }

  // Beside its opener on the inline-end side, or on the other side when the window is too narrow.
  place_submenu_(submenu) {
    const { opener, list } = submenu;
    list.style.maxHeight = `${Math.max(window.innerHeight - 8, 80)}px`;
    const box = opener.getBoundingClientRect();
    const outer = this.root_.getBoundingClientRect();
    const size = list.getBoundingClientRect();
    const rtl = is_rtl(opener);
    const after = rtl ? outer.left - size.width : outer.right;
    const before = rtl ? outer.right : outer.left - size.width;
    const fits = (x) => x >= 4 && x + size.width <= window.innerWidth - 4;
    const left = fits(after) ? after : fits(before) ? before : clamp(after, 4, window.innerWidth - size.width - 4);
    list.style.left = `${left}px`;
    list.style.top = `${clamp(box.top - 4, 4, window.innerHeight - size.height - 4)}px`;
  }

  open_submenu_(submenu, { focus }) {
    for (const other of this.submenus_) if (other !== submenu) this.close_submenu_(other);
    submenu.list.hidden = false;
    submenu.opener.setAttribute("aria-expanded", "true");
    this.place_submenu_(submenu);
    if (focus === null) return;
    const checked = submenu.items.find(({ button }) => button.getAttribute("aria-checked") === "true");
    const target = focus === "checked" && checked ? checked : submenu.items[0];
    target?.button.focus();
  }

  close_submenu_(submenu) {
    submenu.list.hidden = true;
    submenu.opener.setAttribute("aria-expanded", "false");
  }

  // The entries of the innermost open menu that holds the focus.
  entries_of_(node) {
    const menu = node.closest('[role="menu"]');
    return [...menu.children].map((child) => (child.matches(".menu-entree") ? child : child.querySelector(".menu-entree")))
      .filter(Boolean);
  }

  submenu_of_(node) {
    return this.submenus_.find((submenu) => submenu.opener === node || submenu.list.contains(node)) ?? null;
  }

  move_focus_(entries, current, step) {
    if (entries.length === 0) return;
    const index = entries.indexOf(current);
    const next = index < 0 ? 0 : (index + step + entries.length) % entries.length;
    entries[next].focus();
  }

  on_key_(event) {
    const current = document.activeElement;
    if (!this.root_.contains(current)) return;
    const rtl = is_rtl(this.root_);
    const inward = rtl ? "ArrowLeft" : "ArrowRight";
    const outward = rtl ? "ArrowRight" : "ArrowLeft";
    const submenu = this.submenu_of_(current);
    const in_submenu = submenu !== null && submenu.list.contains(current);
    const entries = this.entries_of_(current);
    let handled = true;
    switch (event.key) {
      case "ArrowDown":
        this.move_focus_(entries, current, 1);
        break;
      case "ArrowUp":
        this.move_focus_(entries, current, -1);
        break;
      case "Home":
        entries[0]?.focus();
        break;
      case "End":
        entries[entries.length - 1]?.focus();
        break;
      case inward:
        if (submenu && !in_submenu) this.open_submenu_(submenu, { focus: "checked" });
        break;
      case outward:
        if (in_submenu) {
          this.close_submenu_(submenu);
          submenu.opener.focus();
        }
        break;
      case "Escape":
        if (in_submenu) {
          this.close_submenu_(submenu);
          submenu.opener.focus();
        } else {
          this.close({ restore_focus: true });
        }
        break;
      case "Tab":
        this.close({ restore_focus: true });
        break;
      case "Enter":
      case " ":
        current.click();
        break;
      default:
        handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }
}
