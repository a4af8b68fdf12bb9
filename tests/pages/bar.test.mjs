// The bar page against the fake back end: what it shows for each state snapshot, the commands
// its buttons, tabs and keys send, and its settings menu.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { still_box } from "./support/browser.mjs";
import { commands_sent, emit, recorded_calls, wait_for_command } from "./support/fake-backend.mjs";
import { bar_ready, catalogue, language_object, push_state, use_session } from "./support/session.mjs";

const session = use_session({ shared_contexts: true });
const fr = catalogue("fr").interface.barre;

async function with_bar(options, body) {
  await session.with_page("/nocturne.html", options, async (opened) => {
    await bar_ready(opened.page);
    await body(opened.page, opened);
  });
}

function shown_main_button(page) {
  return page.evaluate(() => {
    const icons = ["imprimer", "enregistrer", "caviarder", "modifier", "signer"]
      .filter((name) => document.getElementById(`icone-${name}`).getClientRects().length > 0);
    const button = document.getElementById("principal");
    return {
      icons,
      label: document.getElementById("principal-libelle").textContent,
      shortcut: document.getElementById("principal-raccourci").textContent,
      title: button.title,
      disabled: button.disabled,
    };
  });
}

function shown_footer(page) {
  return page.evaluate(() => ({
    conseil: document.getElementById("conseil").textContent,
    formats: document.getElementById("formats").textContent,
    pages: document.getElementById("pages").textContent,
    vectoriel: !document.getElementById("vectoriel").hidden,
    marques: !document.getElementById("marques").hidden,
  }));
}

function pressed_modes(page) {
  return page.evaluate(() => [...document.querySelectorAll(".modes button")]
    .map((button) => ({ id: button.id, pressed: button.getAttribute("aria-pressed"), disabled: button.disabled })));
}

describe("bar page states", () => {
  test("at home nothing but opening is offered and the footer welcomes", async () => {
    await with_bar({}, async (page) => {
      for (const modes of await pressed_modes(page)) assert.deepEqual([modes.pressed, modes.disabled], ["false", true]);
      assert.equal(await page.locator("#rechercher").isDisabled(), true);
      assert.equal(await page.locator("#ouvrir").isDisabled(), false);
      assert.deepEqual(await shown_main_button(page), {
        icons: ["imprimer"], label: fr.print, shortcut: fr.kbdPrint, title: fr.printTitle, disabled: true,
      });
      assert.deepEqual(await shown_footer(page),
                       { conseil: fr.welcome, formats: "", pages: "", vectoriel: false, marques: false });
      assert.equal(await page.textContent("#nom"), fr.noDocument);
      assert.equal(await page.locator("#rangee-onglets").isHidden(), true);
    });
  });

  const cases = [
    { name: "reading", fields: { mode: "lecture", page: 1 },
      button: { icons: ["imprimer"], label: fr.print, shortcut: fr.kbdPrint, title: fr.printTitle, disabled: false },
      conseil: null, vectoriel: true, marques: true },
    { name: "annotating", fields: { mode: "edition" },
      button: { icons: ["enregistrer"], label: fr.saveCopy, shortcut: fr.kbdSave, title: fr.saveCopyTitle,
                disabled: false },
      conseil: fr.editing, vectoriel: false, marques: false },
    { name: "annotating with a signature frame", fields: { mode: "edition", signature: true, unsaved: true },
      button: { icons: ["signer"], label: fr.sign, shortcut: fr.kbdSave, title: fr.signTitle, disabled: false },
      conseil: fr.signing, vectoriel: false, marques: false },
    { name: "redacting without shapes", fields: { mode: "caviardage", zones: 0 },
      button: { icons: ["caviarder"], label: fr.saveCopy, shortcut: fr.kbdSave, title: fr.redactApplyTitle,
                disabled: true },
      conseil: fr.redactHelp, vectoriel: false, marques: false },
    { name: "redacting two shapes", fields: { mode: "caviardage", zones: 2, unsaved: true },
      button: { icons: ["caviarder"], label: fr.saveCopy, shortcut: fr.kbdSave, title: fr.redactApplyTitle,
                disabled: false },
      conseil: "2 formes à appliquer — le texte couvert reste dans le fichier", vectoriel: false, marques: false },
    { name: "redacting one shape", fields: { mode: "caviardage", zones: 1, unsaved: true },
      button: { icons: ["caviarder"], label: fr.saveCopy, shortcut: fr.kbdSave, title: fr.redactApplyTitle,
                disabled: false },
      conseil: "1 forme à appliquer — le texte couvert reste dans le fichier", vectoriel: false, marques: false },
    { name: "modifying, nothing changed", fields: { mode: "modification", unsaved: false },
      button: { icons: ["modifier"], label: fr.saveCopy, shortcut: fr.kbdSave, title: fr.modifySaveTitle,
                disabled: true },
      conseil: fr.modifyHelp, vectoriel: false, marques: false },
    { name: "modifying a changed line", fields: { mode: "modification", unsaved: true },
      button: { icons: ["modifier"], label: fr.saveCopy, shortcut: fr.kbdSave, title: fr.modifySaveTitle,
                disabled: false },
      conseil: fr.modifyHelp, vectoriel: false, marques: false },
  ];
  for (const c of cases) {
    test(`main button, modes and footer: ${c.name}`, async () => {
      await with_bar({}, async (page) => {
        await push_state(page, { document: "a.pdf", ...c.fields });
        assert.deepEqual(await shown_main_button(page), c.button);
        const footer = await shown_footer(page);
        assert.deepEqual({ vectoriel: footer.vectoriel, marques: footer.marques },
                         { vectoriel: c.vectoriel, marques: c.marques });
        // In reading the footer gives the print advice, which the format tests follow.
        if (c.conseil !== null) assert.equal(footer.conseil, c.conseil);
        for (const mode of await pressed_modes(page)) {
          assert.equal(mode.disabled, false, mode.id);
          assert.equal(mode.pressed, String(mode.id === `mode-${c.fields.mode}`), mode.id);
        }
        assert.equal(await page.locator("#rechercher").isDisabled(), false);
        assert.equal(await page.textContent("#nom"), "a.pdf");
      });
    });
  }

  test("back at home the footer forgets the document", async () => {
    await with_bar({}, async (page) => {
      await push_state(page, { mode: "caviardage", zones: 3, document: "a.pdf" });
      await push_state(page, {});
      assert.deepEqual(await shown_footer(page),
                       { conseil: fr.welcome, formats: "", pages: "", vectoriel: false, marques: false });
      assert.equal(await page.textContent("#nom"), fr.noDocument);
    });
  });

  const bookmark_cases = [
    { name: "no page known", fields: { page: null, bookmark: null },
      toggle: { disabled: true, pressed: "false", title: fr.bookmarkSet }, go: null },
    { name: "no bookmark yet", fields: { page: 4, bookmark: null },
      toggle: { disabled: false, pressed: "false", title: fr.bookmarkSet }, go: null },
    { name: "the bookmark is here", fields: { page: 7, bookmark: 7 },
      toggle: { disabled: false, pressed: "true", title: fr.bookmarkRemove },
      go: { label: "p. 7", title: "Aller au marque-page, page 7" } },
    { name: "the bookmark is elsewhere", fields: { page: 5, bookmark: 3 },
      toggle: { disabled: false, pressed: "false", title: "Déplacer le marque-page sur cette page (il est page 3)" },
      go: { label: "p. 3", title: "Aller au marque-page, page 3" } },
  ];
  for (const c of bookmark_cases) {
    test(`bookmark controls: ${c.name}`, async () => {
      await with_bar({}, async (page) => {
        await push_state(page, { mode: "lecture", document: "a.pdf", ...c.fields });
        const shown = await page.evaluate(() => {
          const toggle = document.getElementById("marque-page");
          const go = document.getElementById("aller-marque-page");
          return {
            toggle: { disabled: toggle.disabled, pressed: toggle.getAttribute("aria-pressed"), title: toggle.title,
                      label: toggle.getAttribute("aria-label") },
            go: go.hidden ? null : { label: document.getElementById("marque-page-numero").textContent,
                                     title: go.title, aria: go.getAttribute("aria-label") },
          };
        });
        assert.deepEqual(shown.toggle, { ...c.toggle, label: c.toggle.title });
        assert.deepEqual(shown.go, c.go && { ...c.go, aria: c.go.title });
        if (!c.toggle.disabled) {
          await page.click("#marque-page");
          await wait_for_command(page, "toggle_bookmark");
        }
        if (c.go) {
          await page.click("#aller-marque-page");
          await wait_for_command(page, "go_to_bookmark");
        }
      });
    });
  }

  test("a malformed snapshot falls back field by field and a missing one is ignored", async () => {
    await with_bar({}, async (page) => {
      await emit(page, "tarvix://ui-state", { mode: "lecture", document: 12, tabs: "x", page: -1, bookmark: 1.5,
                                              zones: "2" });
      assert.equal(await page.textContent("#nom"), fr.noDocument);
      assert.equal(await page.locator("#marque-page").isDisabled(), true);
      assert.equal(await page.locator("#aller-marque-page").isHidden(), true);
      await emit(page, "tarvix://ui-state", null);
      assert.equal(await page.getAttribute("#mode-lecture", "aria-pressed"), "true");
    });
  });
});

describe("bar page tabs", () => {
  const tabs = [
    { id: 3, name: "rapport.pdf", active: false },
    { id: 5, name: "contrat.pdf", active: true },
    { id: 9, name: "notes.pdf", active: false },
  ];

  function shown_tabs(page) {
    return page.evaluate(() => [...document.querySelectorAll("#onglets .onglet")].map((tab) => ({
      id: tab.dataset.id,
      classes: tab.className,
      name: tab.querySelector(".onglet-nom").textContent,
      title: tab.querySelector(".onglet-nom").title,
      selected: tab.querySelector(".onglet-nom").getAttribute("aria-selected"),
      dot: tab.querySelector(".onglet-modifie")?.title ?? null,
      close: tab.querySelector(".onglet-fermer").title,
      close_visible: tab.querySelector(".onglet-fermer").getClientRects().length > 0,
    })));
  }

  test("the tab row shows the open documents with the active one marked", async () => {
    await with_bar({}, async (page) => {
      await push_state(page, { mode: "lecture", document: "contrat.pdf", tabs });
      assert.equal(await page.locator("#rangee-onglets").isVisible(), true);
      assert.equal(await page.locator("#nom").isHidden(), true);
      assert.equal(await page.getAttribute("#onglets", "role"), "tablist");
      assert.deepEqual(await shown_tabs(page), tabs.map((tab) => ({
        id: String(tab.id), classes: tab.active ? "onglet actif" : "onglet", name: tab.name, title: tab.name,
        selected: String(tab.active), dot: null, close: `Fermer ${tab.name} (Ctrl+W)`, close_visible: true,
      })));
    });
  });

  test("an unsaved active tab shows its dot in place of the close button until hovered", async () => {
    await with_bar({}, async (page) => {
      await push_state(page, { mode: "edition", document: "contrat.pdf", tabs, unsaved: true });
      const shown = await shown_tabs(page);
      assert.deepEqual(shown.map((tab) => [tab.classes, tab.dot, tab.close_visible]), [
        ["onglet", null, true], ["onglet actif modifie", fr.unsavedTab, false], ["onglet", null, true],
      ]);
      await page.hover('.onglet[data-id="5"]');
      assert.equal(await page.locator('.onglet[data-id="5"] .onglet-fermer').isVisible(), true);
      assert.equal(await page.locator('.onglet[data-id="5"] .onglet-modifie').isVisible(), false);
      await push_state(page, { mode: "lecture", document: "contrat.pdf", tabs, unsaved: false });
      assert.deepEqual((await shown_tabs(page)).map((tab) => tab.dot), [null, null, null]);
    });
  });

  test("clicks select and close tabs; the active tab's name does nothing", async () => {
    await with_bar({}, async (page) => {
      await push_state(page, { mode: "lecture", document: "contrat.pdf", tabs });
      await page.click('.onglet[data-id="5"] .onglet-nom');
      await page.click('.onglet[data-id="9"] .onglet-nom');
      await page.click('.onglet[data-id="3"] .onglet-fermer');
      await page.click('.onglet[data-id="9"] .onglet-nom', { button: "middle" });
      await wait_for_command(page, "close_tab_request", 2);
      assert.deepEqual(await commands_sent(page, "select_tab"), [{ command: "select_tab", args: { id: 9 } }]);
      assert.deepEqual((await commands_sent(page, "close_tab_request")).map((call) => call.args),
                       [{ id: 3 }, { id: 9 }]);
    });
  });

  test("the tab row's appearance and disappearance report new bar heights", async () => {
    await with_bar({}, async (page) => {
      const tops = async () => (await commands_sent(page, "chrome_metrics")).map((call) => call.args.top);
      assert.deepEqual(await tops(), [52]);
      await push_state(page, { mode: "lecture", document: "contrat.pdf", tabs });
      await push_state(page, { mode: "lecture", document: "notes.pdf", tabs: tabs.slice(1) });
      assert.deepEqual(await tops(), [52, 90]);
      await push_state(page, {});
      assert.deepEqual(await tops(), [52, 90, 52]);
    });
  });

  test("the wheel scrolls an overflowing tab row sideways and the active tab is brought into view", async () => {
    const many = Array.from({ length: 14 }, (_, i) => ({ id: i + 1, name: `document-${i + 1}.pdf`, active: i === 13 }));
    await with_bar({}, async (page) => {
      await push_state(page, { mode: "lecture", document: "document-14.pdf", tabs: many });
      const view = () => page.evaluate(() => {
        const list = document.getElementById("onglets");
        const active = list.querySelector(".actif").getBoundingClientRect();
        const box = list.getBoundingClientRect();
        return { scroll: list.scrollLeft, inside: active.left >= box.left - 1 && active.right <= box.right + 1 };
      });
      const first = await view();
      assert.ok(first.scroll > 0 && first.inside, JSON.stringify(first));
      const box = await still_box(page.locator("#onglets"));
      await page.mouse.move(box.x + 50, box.y + box.height / 2);
      await page.mouse.wheel(0, -300);
      await page.waitForFunction((before) => document.getElementById("onglets").scrollLeft < before, first.scroll);
    });
  });

  const hostile_names = [
    { name: "markup with a handler", text: '<img src=x onerror="window.__hit=1">.pdf' },
    { name: "closing markup", text: '"></button><script>window.__hit=2</script>' },
    { name: "quotes and ampersands", text: `l'"avis" & <b>co</b>.pdf` },
    { name: "right-to-left override", text: "\u202Efdp.exe\u202C \u200Fتقرير.pdf" },
  ];
  for (const c of hostile_names) {
    test(`a hostile tab name is plain text: ${c.name}`, async () => {
      await with_bar({}, async (page) => {
        await push_state(page, { mode: "lecture", document: c.text,
                                 tabs: [{ id: 1, name: c.text, active: true }] });
        const shown = await page.evaluate(() => {
          const tab = document.querySelector(".onglet");
          return {
            text: tab.querySelector(".onglet-texte").textContent,
            title: tab.querySelector(".onglet-nom").title,
            close: tab.querySelector(".onglet-fermer").getAttribute("aria-label"),
            elements: tab.querySelectorAll("*").length,
            images: document.images.length,
            hit: window.__hit ?? null,
          };
        });
        assert.deepEqual(shown, { text: c.text, title: c.text, close: `Fermer ${c.text} (Ctrl+W)`,
                                  elements: 7, images: 1, hit: null });
        // A reversing mark inside a name must not reorder the bar around it.
        const order = await page.evaluate(() => {
          const name = document.querySelector(".onglet-texte").getBoundingClientRect();
          const close = document.querySelector(".onglet-fermer").getBoundingClientRect();
          return name.right <= close.left + 1;
        });
        assert.equal(order, true);
      });
    });
  }
});

describe("tab labels of a document and its copies", () => {
  const long = "Rapport trimestriel du conseil d'administration 2024";
  const cases = [
    { name: "an annotated copy", tabs: [`${long}.pdf`, `${long} (annoté).pdf`], ends: [null, " (annoté).pdf"] },
    { name: "a second signed copy", tabs: [`${long} (signé).pdf`, `${long} (signé) 2.pdf`],
      ends: [" (signé).pdf", " (signé) 2.pdf"] },
    { name: "a name without a copy's ending", tabs: [`${long} (v2) final.pdf`], ends: [null] },
  ];
  for (const c of cases) {
    test(`narrow tabs keep the end that tells copies apart: ${c.name}`, async () => {
      await with_bar({ context_options: { viewport: { width: 700, height: 300 } } }, async (page) => {
        const tabs = c.tabs.map((name, index) => ({ id: index + 1, name, active: index === 0 }));
        await push_state(page, { mode: "lecture", document: c.tabs[0], tabs });
        await page.waitForFunction((count) => document.querySelectorAll(".onglet-texte").length === count, c.tabs.length);
        const shown = await page.evaluate(() => [...document.querySelectorAll(".onglet")].map((tab) => {
          const label = tab.querySelector(".onglet-texte");
          const end = label.querySelector(".onglet-fin");
          const start = label.querySelector(".onglet-debut") ?? label;
          const box = label.getBoundingClientRect();
          const end_box = end?.getBoundingClientRect();
          return {
            text: label.textContent,
            end: end?.textContent ?? null,
            end_whole: end ? end.scrollWidth <= end.clientWidth + 1 && end_box.right <= box.right + 1 : null,
            start_cut: start.scrollWidth > start.clientWidth,
          };
        }));
        shown.forEach((tab, index) => {
          assert.equal(tab.text, c.tabs[index], "the label holds the whole name");
          assert.equal(tab.end, c.ends[index]);
          if (tab.end !== null) assert.equal(tab.end_whole, true, `${tab.text}: its end shows whole`);
          assert.equal(tab.start_cut, true, `${tab.text}: too long for a tab, cut somewhere`);
        });
      });
    });
  }
});

describe("bar page commands", () => {
  const button_cases = [
    { selector: "#mode-lecture", fields: { mode: "edition" }, command: "switch_mode", args: { mode: "lecture" } },
    { selector: "#mode-edition", fields: { mode: "lecture" }, command: "switch_mode", args: { mode: "edition" } },
    { selector: "#mode-caviardage", fields: { mode: "lecture" }, command: "switch_mode",
      args: { mode: "caviardage" } },
    { selector: "#mode-modification", fields: { mode: "lecture" }, command: "switch_mode",
      args: { mode: "modification" } },
    { selector: "#ouvrir", fields: {}, command: "open_file_dialog", args: {} },
    { selector: "#nouvel-onglet", fields: { mode: "lecture", tabs: [{ id: 1, name: "a.pdf", active: true }] },
      command: "open_file_dialog", args: {} },
    { selector: "#rechercher", fields: { mode: "lecture" }, command: "find_in_document", args: {} },
    { selector: "#logo", fields: {}, command: "show_about", args: {} },
    { selector: "#principal", fields: { mode: "lecture" }, command: "print_document", args: {} },
    { selector: "#principal", fields: { mode: "edition" }, command: "save_copy_request", args: {} },
    { selector: "#principal", fields: { mode: "caviardage", zones: 1 }, command: "save_copy_request", args: {} },
    { selector: "#principal", fields: { mode: "modification", unsaved: true }, command: "save_copy_request",
      args: {} },
  ];
  for (const c of button_cases) {
    test(`${c.selector} in ${c.fields.mode ?? "accueil"} sends ${c.command}`, async () => {
      await with_bar({}, async (page) => {
        await push_state(page, { document: "a.pdf", ...c.fields });
        const before = (await recorded_calls(page)).length;
        await page.click(c.selector);
        await wait_for_command(page, c.command);
        const after = (await recorded_calls(page)).slice(before).filter((call) => !call.command.startsWith("chrome"));
        assert.deepEqual(after, [{ command: c.command, args: c.args }]);
      });
    });
  }

  const tabs2 = [{ id: 4, name: "a.pdf", active: false }, { id: 6, name: "b.pdf", active: true }];
  const key_cases = [
    { name: "F11", key: "F11", fields: {}, sent: ["toggle_fullscreen", {}] },
    { name: "Shift+F11", key: "F11", shift: true, fields: {}, sent: ["toggle_fullscreen", {}] },
    { name: "Ctrl+O at home", key: "o", fields: {}, sent: ["open_file_dialog", {}] },
    { name: "Ctrl+Shift+O", key: "O", shift: true, fields: {}, sent: ["open_file_dialog", {}] },
    { name: "Ctrl+Alt+O", key: "o", alt: true, fields: {}, sent: null },
    { name: "O without Ctrl", key: "o", ctrl: false, fields: {}, sent: null },
    { name: "Ctrl+F at home", key: "f", fields: {}, sent: null },
    { name: "Ctrl+F reading", key: "f", fields: { mode: "lecture" }, sent: ["find_in_document", {}] },
    { name: "Ctrl+F redacting", key: "f", fields: { mode: "caviardage" }, sent: ["find_in_document", {}] },
    { name: "Ctrl+P reading", key: "p", fields: { mode: "lecture" }, sent: ["print_document", {}] },
    { name: "Ctrl+P annotating", key: "p", fields: { mode: "edition" }, sent: null },
    { name: "Ctrl+S reading", key: "s", fields: { mode: "lecture" }, sent: null },
    { name: "Ctrl+S modifying", key: "s", fields: { mode: "modification" }, sent: ["save_copy_request", {}] },
    { name: "Ctrl+E reading", key: "e", fields: { mode: "lecture" }, sent: ["switch_mode", { mode: "edition" }] },
    { name: "Ctrl+E annotating", key: "e", fields: { mode: "edition" }, sent: ["switch_mode", { mode: "lecture" }] },
    { name: "Ctrl+E redacting", key: "e", fields: { mode: "caviardage" }, sent: null },
    { name: "Ctrl+Tab with one tab", key: "Tab", fields: { mode: "lecture", tabs: tabs2.slice(1) }, sent: null },
    { name: "Ctrl+Tab", key: "Tab", fields: { mode: "lecture", tabs: tabs2 }, sent: ["next_tab", { step: 1 }] },
    { name: "Ctrl+Shift+Tab", key: "Tab", shift: true, fields: { mode: "lecture", tabs: tabs2 },
      sent: ["next_tab", { step: -1 }] },
    { name: "Ctrl+W", key: "w", fields: { mode: "lecture", tabs: tabs2 }, sent: ["close_tab_request", { id: 6 }] },
    { name: "Ctrl+W without an active tab", key: "w",
      fields: { mode: "lecture", tabs: tabs2.map((t) => ({ ...t, active: false })) }, sent: null },
  ];
  for (const c of key_cases) {
    test(`keyboard: ${c.name}`, async () => {
      await with_bar({}, async (page) => {
        await push_state(page, { document: "a.pdf", ...c.fields });
        const before = (await recorded_calls(page)).length;
        const prevented = await page.evaluate((k) => {
          const event = new KeyboardEvent("keydown", { key: k.key, ctrlKey: k.ctrl !== false, shiftKey: !!k.shift,
                                                       altKey: !!k.alt, bubbles: true, cancelable: true });
          document.body.dispatchEvent(event);
          return event.defaultPrevented;
        }, c);
        const sent = (await recorded_calls(page)).slice(before).filter((call) => call.command !== "chrome_metrics");
        assert.deepEqual(sent, c.sent ? [{ command: c.sent[0], args: c.sent[1] }] : []);
        assert.equal(prevented, c.sent !== null);
      });
    });
  }

  test("real key presses reach the shortcuts", async () => {
    await with_bar({}, async (page) => {
      await push_state(page, { mode: "lecture", document: "a.pdf" });
      await page.keyboard.press("Control+o");
      await page.keyboard.press("Control+p");
      await wait_for_command(page, "print_document");
      assert.equal((await commands_sent(page, "open_file_dialog")).length, 1);
    });
  });
});

describe("bar page settings menu", () => {
  // The menu the page asked the desktop for, as "✓text" / " text" lines per submenu.
  async function menus_asked(page) {
    return (await commands_sent(page, "plugin:menu|popup")).map(({ args }) => ({
      submenus: args.items.map((submenu) => [submenu.text,
        submenu.items.map((item) => `${item.checked ? "✓" : " "}${item.text}`)]),
      ids: args.items.flatMap((submenu) => submenu.items.map((item) => item.id)),
      at: args.at,
      rtl: args.rtl,
    }));
  }

  function answer_menu(page, reply) {
    return page.evaluate((r) => window.__tarvixFake.set_reply("plugin:menu|popup", r), reply);
  }

  test("the button asks the desktop for a native menu at its own box, in physical pixels", async () => {
    await with_bar({ context_options: { deviceScaleFactor: 2 } }, async (page) => {
      assert.equal(await page.getAttribute("html", "data-accent"), "rouge");
      await page.click("#parametres");
      await wait_for_command(page, "plugin:menu|popup");
      const [asked] = await menus_asked(page);
      assert.deepEqual(asked.submenus, [
        [fr.theme, [` ${fr.themeBlue}`, `✓${fr.themeRed}`]],
        [fr.language, ["✓Français"]],
      ]);
      assert.deepEqual(asked.ids, ["theme:bleu", "theme:rouge", "langue:fr"]);
      const box = await page.evaluate(() => document.getElementById("parametres").getBoundingClientRect().toJSON());
      assert.deepEqual(asked.at, { x: Math.round(box.left * 2), y: Math.round(box.top * 2),
                                   width: Math.round(box.right * 2) - Math.round(box.left * 2),
                                   height: Math.round(box.bottom * 2) - Math.round(box.top * 2) });
      assert.equal(asked.rtl, false);
      // From the keyboard too.
      await page.focus("#parametres");
      await page.keyboard.press("ArrowDown");
      await wait_for_command(page, "plugin:menu|popup", 2);
    });
  });

  // accent/stored: the theme after the choice; undefined where the choice leaves it as it was.
  const choices = [
    { name: "the blue theme", menu: { ok: "theme:bleu" }, accent: null, stored: "bleu", language: null },
    { name: "the red theme", menu: { ok: "theme:rouge" }, accent: "rouge", stored: "rouge", language: null },
    { name: "a language the program stored", menu: { ok: "langue:pt" }, set_language: { ok: null },
      language: "pt", ticked: "✓Português (Brasil)" },
    { name: "a language the program could not store", menu: { ok: "langue:pt" },
      set_language: { error: "La langue choisie n'a pas pu être enregistrée." }, language: "pt", ticked: "✓Français" },
    { name: "a dismissed menu", menu: { ok: null }, language: null },
    { name: "a failed menu", menu: { error: "window not found: main" }, language: null },
    { name: "an id the page never offered", menu: { ok: "langue:tlh" }, language: null },
  ];
  const theme_of = (page) => page.evaluate(() => ({
    accent: document.documentElement.getAttribute("data-accent"),
    stored: localStorage.getItem("tarvix.accent"),
  }));
  for (const c of choices) {
    test(`choosing ${c.name}`, async () => {
      const replies = { "plugin:menu|popup": c.menu };
      if (c.set_language) replies.set_language = c.set_language;
      await with_bar({ setup: { langue: language_object("fr"), replies } }, async (page) => {
        const before = await theme_of(page);
        await page.click("#parametres");
        await page.waitForFunction(() => document.getElementById("parametres").getAttribute("aria-expanded") === "false"
          && window.__tarvixFake.calls.some((call) => call.command === "plugin:menu|popup"));
        if (c.language) await wait_for_command(page, "set_language");
        assert.deepEqual((await commands_sent(page, "set_language")).map((call) => call.args.code),
                         c.language ? [c.language] : []);
        const theme = await theme_of(page);
        assert.deepEqual(theme, "accent" in c ? { accent: c.accent, stored: c.stored } : before);
        // The next showing ticks what is stored, not what was merely clicked.
        await answer_menu(page, { ok: null });
        await page.click("#parametres");
        await wait_for_command(page, "plugin:menu|popup", 2);
        const second = (await menus_asked(page))[1];
        const red = theme.accent === "rouge";
        assert.deepEqual(second.submenus[0][1], [`${red ? " " : "✓"}${fr.themeBlue}`, `${red ? "✓" : " "}${fr.themeRed}`]);
        assert.deepEqual(second.submenus[1][1].filter((item) => item.startsWith("✓")), [c.ticked ?? "✓Français"]);
      });
    });
  }

  test("in a right-to-left interface the menu is asked for right to left, in the page's texts", async () => {
    await with_bar({ setup: { langue: language_object("ar") } }, async (page) => {
      const ar = catalogue("ar").interface.barre;
      await page.click("#parametres");
      await wait_for_command(page, "plugin:menu|popup");
      const [asked] = await menus_asked(page);
      assert.equal(asked.rtl, true);
      assert.deepEqual(asked.submenus.map(([text]) => text), [ar.theme, ar.language]);
      assert.equal(asked.submenus[1][1].length, 15);
      assert.deepEqual(asked.submenus[1][1].filter((item) => item.startsWith("✓")), ["✓العربية"]);
    });
  });

  test("a second click while the menu is open asks for no second menu", async () => {
    await with_bar({}, async (page) => {
      await page.evaluate(() => {
        // The desktop keeps the menu open until the test lets it go.
        const original = window.__TARVIX__.invoke;
        window.__TARVIX__.invoke = (command, args) => {
          if (command !== "plugin:menu|popup") return original(command, args);
          original(command, args);
          return new Promise((resolve) => { window.__closeMenu = () => resolve(null); });
        };
      });
      await page.click("#parametres");
      assert.equal(await page.getAttribute("#parametres", "aria-expanded"), "true");
      await page.click("#parametres");
      assert.equal((await commands_sent(page, "plugin:menu|popup")).length, 1);
      await page.evaluate(() => window.__closeMenu());
      await page.waitForFunction(() => document.getElementById("parametres").getAttribute("aria-expanded") === "false");
    });
  });

  test("a hostile language name is sent as text and builds nothing in the page", async () => {
    const langue = language_object("fr");
    const hostile = '<img src=x onerror="window.__hit=1">Klingon';
    langue.langues = [...langue.langues, { code: "tlh", nom: hostile }];
    await with_bar({ setup: { langue } }, async (page) => {
      await page.click("#parametres");
      await wait_for_command(page, "plugin:menu|popup");
      const [asked] = await menus_asked(page);
      assert.equal(asked.submenus[1][1].at(-1), ` ${hostile}`);
      assert.deepEqual(await page.evaluate(() => [document.images.length, window.__hit ?? null]), [1, null]);
    });
  });
});
