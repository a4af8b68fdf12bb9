// Both pages laid out in French and in Arabic (right to left), dark and light, at several window
// widths: nothing overflows or overlaps, every text is the language's own. Screenshots of each
// view are written beside the pages folder (or into TARVIX_SCREENSHOTS_DIR) for a person to look at.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { commands_sent, emit, wait_for_command } from "./support/fake-backend.mjs";
import { make_pdf, mm } from "./support/make-pdf.mjs";
import { pages_dir } from "./support/server.mjs";
import { bar_ready, catalogue, kLanguages, language_object, state, use_session } from "./support/session.mjs";

const session = use_session();
const kShots = path.resolve(process.env.TARVIX_SCREENSHOTS_DIR ?? path.join(path.dirname(pages_dir()), "screenshots"));

const kDocument = [...make_pdf([{ width: mm(210), height: mm(297) }, { width: mm(297), height: mm(420) },
                                { width: mm(210), height: mm(297), rotate: 90 }])];

const kTabs = [
  { id: 1, name: "Rapport annuel 2024 — version définitive.pdf", active: false },
  { id: 2, name: "تقرير المبيعات.pdf", active: true },
  { id: 3, name: "<b>devis</b> & \"notes\".pdf", active: false },
];

const kViews = [
  { name: "lecture", fields: { mode: "lecture", document: "تقرير المبيعات.pdf", tabs: kTabs, page: 5, bookmark: 3,
                               key: "/d/t.pdf|1" } },
  { name: "edition", fields: { mode: "edition", document: "تقرير المبيعات.pdf", tabs: kTabs, unsaved: true,
                               signature: true, key: "/d/t.pdf|1" } },
  { name: "caviardage", fields: { mode: "caviardage", document: "contrat.pdf", zones: 2, unsaved: true,
                                  key: "/d/t.pdf|1" } },
  { name: "accueil", fields: {} },
];

function save_shot(name) {
  fs.mkdirSync(kShots, { recursive: true });
  return path.join(kShots, `${name}.png`);
}

// Boxes of the title bar's groups and the footer's parts, in CSS pixels; hidden ones left out.
function bar_geometry(page) {
  return page.evaluate(() => {
    const box = (node) => {
      if (!node || node.getClientRects().length === 0) return null;
      const r = node.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
    };
    const header = document.querySelector(".barre");
    const pick = (selectors) => selectors.map((s) => [s, box(document.querySelector(s))]).filter(([, b]) => b);
    return {
      width: innerWidth,
      header: { scroll: header.scrollWidth, client: header.clientWidth, box: box(header) },
      groups: pick([".logo", ".document", ".modes", ".actions", ".fenetre"]),
      footer: pick(["#vectoriel", "#conseil", "#formats", "#marques"]),
      count: box(document.getElementById("pages")),
      block: box(document.querySelector(".document")),
      compact: [...header.classList].filter((c) => c.startsWith("compacte")),
    };
  });
}

function assert_in_a_row(parts, what) {
  const sorted = parts.map(([, b]) => b).sort((a, b) => a.left - b.left);
  for (let i = 1; i < sorted.length; i += 1) {
    assert.ok(sorted[i].left >= sorted[i - 1].right - 0.5, `${what} overlap: ${JSON.stringify(parts)}`);
  }
}

function assert_laid_out(geometry, label) {
  assert.ok(geometry.header.scroll <= geometry.header.client, `${label}: header overflows ${JSON.stringify(geometry)}`);
  assert_in_a_row(geometry.groups, `${label} header`);
  assert_in_a_row(geometry.footer, `${label} footer`);
  for (const [name, b] of [...geometry.groups, ...geometry.footer]) {
    assert.ok(b.left >= -0.5 && b.right <= geometry.width + 0.5, `${label}: ${name} outside ${JSON.stringify(b)}`);
  }
  if (geometry.count && geometry.count.width > 0) {
    assert.ok(geometry.count.left >= geometry.block.left - 1 && geometry.count.right <= geometry.block.right + 1,
              `${label}: the page count sticks out ${JSON.stringify(geometry)}`);
  }
}

async function show_view(page, fields) {
  await emit(page, "tarvix://ui-state", state(fields));
  if (fields.key) {
    await page.waitForFunction(() => document.getElementById("formats").textContent !== "", null, { timeout: 15000 });
  }
}

for (const code of ["fr", "ar"]) {
  const barre = catalogue(code).interface.barre;
  const accueil = catalogue(code).interface.accueil;
  const dir = code === "ar" ? "rtl" : "ltr";

  describe(`pages in ${code}`, () => {
    for (const scheme of ["dark", "light"]) {
      test(`bar page, ${scheme}: every view at full width`, async () => {
        const setup = { langue: language_object(code), replies: { editor_document: { bytes: kDocument } } };
        await session.with_page("/nocturne.html", { setup, context_options: { colorScheme: scheme } }, async ({ page }) => {
          await bar_ready(page);
          assert.equal(await page.evaluate(() => document.documentElement.dir), dir);
          for (const view of kViews) {
            await show_view(page, view.fields);
            assert_laid_out(await bar_geometry(page), `${code} ${scheme} ${view.name}`);
            await page.screenshot({ path: save_shot(`nocturne-${code}-${scheme}-${view.name}`) });
          }
          const texts = await page.evaluate(() => ({
            labels: [...document.querySelectorAll("[data-texte]")].map((n) => [n.dataset.texte, n.textContent]),
            titles: [...document.querySelectorAll("[data-texte-label]")]
              .map((n) => [n.dataset.texteLabel, n.getAttribute("aria-label")]),
          }));
          for (const [key, text] of [...texts.labels, ...texts.titles]) assert.equal(text, barre[key], key);
        });
      });
    }

    const widths = [1400, 1100, 900, 820, 640];
    test("bar page at narrower widths: the header compacts instead of overflowing", async () => {
      const setup = { langue: language_object(code), replies: { editor_document: { bytes: kDocument } } };
      await session.with_page("/nocturne.html", { setup, context_options: { colorScheme: "dark" } }, async ({ page }) => {
        await bar_ready(page);
        for (const width of widths) {
          await page.setViewportSize({ width, height: 600 });
          for (const view of kViews.slice(0, 2)) {
            await show_view(page, { ...view.fields, tabs: [] , document: "Rapport annuel 2024 — version définitive.pdf" });
            const geometry = await bar_geometry(page);
            assert_laid_out(geometry, `${code} ${width} ${view.name}`);
            if (view.name === "edition") await page.screenshot({ path: save_shot(`nocturne-${code}-${width}`) });
          }
        }
      });
    });

    // The main button says "print", "save a copy" or "sign" by mode: the mode buttons beside it
    // stay where the user's pointer last found them.
    test("the mode buttons keep their place whatever the main button says", async () => {
      const setup = { langue: language_object(code) };
      await session.with_page("/nocturne.html", { setup, context_options: { colorScheme: "dark" } }, async ({ page }) => {
        await bar_ready(page);
        const places = [];
        for (const fields of [{ mode: "lecture" }, { mode: "edition" }, { mode: "edition", signature: true },
                              { mode: "caviardage", zones: 1 }, { mode: "modification" }, { mode: "lecture" }]) {
          await show_view(page, { ...fields, document: "a.pdf" });
          places.push(await page.evaluate(() => ({
            label: document.getElementById("principal-libelle").textContent,
            modes: [...document.querySelectorAll(".modes button")].map((b) => Math.round(b.getBoundingClientRect().left)),
          })));
        }
        assert.deepEqual(new Set(places.map((p) => p.label)), new Set([barre.print, barre.saveCopy, barre.sign]));
        for (const place of places) assert.deepEqual(place.modes, places[0].modes, `${place.label}: ${JSON.stringify(places)}`);
      });
    });

    test("settings menu asked for at the button, in the page's direction", async () => {
      const setup = { langue: language_object(code) };
      await session.with_page("/nocturne.html", { setup, context_options: { colorScheme: "dark" } }, async ({ page }) => {
        await bar_ready(page);
        await page.focus("#parametres");
        await page.keyboard.press("Enter");
        await wait_for_command(page, "plugin:menu|popup");
        const [{ args }] = await commands_sent(page, "plugin:menu|popup");
        assert.equal(args.rtl, dir === "rtl");
        assert.deepEqual(args.items.map((submenu) => submenu.text), [barre.theme, barre.language]);
        const inside = await page.evaluate((at) => at.x >= 0 && at.y >= 0 && at.width > 0 && at.height > 0 &&
          at.x + at.width <= innerWidth && at.y + at.height <= innerHeight, args.at);
        assert.equal(inside, true);
      });
    });

    for (const scheme of ["dark", "light"]) {
      test(`home page, ${scheme}, at rest and with a file dragged over`, async () => {
        const setup = { langue: language_object(code) };
        await session.with_page("/index.html", { setup, context_options: { colorScheme: scheme,
                                                                             viewport: { width: 1100, height: 714 } } },
                                async ({ page }) => {
          const shown = await page.evaluate(() => ({
            dir: document.documentElement.dir,
            texts: [...document.querySelectorAll("[data-texte]")].map((n) => n.textContent),
            fits: [...document.querySelectorAll(".accueil > *")].every((n) => {
              const r = n.getBoundingClientRect();
              return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;
            }),
          }));
          assert.deepEqual(shown, { dir, texts: [accueil.consigne, accueil.bouton, accueil.astuce], fits: true });
          await page.waitForLoadState("networkidle");
          await page.screenshot({ path: save_shot(`accueil-${code}-${scheme}`) });
          await page.evaluate(() => {
            const transfer = new DataTransfer();
            transfer.items.add(new File(["%PDF-1.7"], "a.pdf", { type: "application/pdf" }));
            document.body.dispatchEvent(new DragEvent("dragenter", { dataTransfer: transfer, bubbles: true }));
          });
          // The frame's colour eases in: the shot waits until the transition is over (asking for
          // the animations brings the new style in first, so the transition is there to be seen).
          await page.waitForFunction(() => document.body.classList.contains("survol") &&
                                           document.getAnimations().length === 0);
          await page.screenshot({ path: save_shot(`accueil-${code}-${scheme}-survol`) });
        });
      });
    }
  });
}

// At the window's default width, in every language: the title ("no document" at home) and the tab
// names show whole while the bar has room for them, and so does the redaction footer.
describe("the bar at 1100 px in every language", () => {
  const kTabNames = [{ id: 1, name: "Rapport annuel 2024.pdf", active: true },
                     { id: 2, name: "Contrat de location signé.pdf", active: false }];
  const cut = (page) => page.evaluate(() => {
    const whole = (node) => node.getClientRects().length === 0 || node.scrollWidth <= node.clientWidth;
    return [document.getElementById("nom"), ...document.querySelectorAll(".onglet-texte")]
      .filter((node) => !whole(node)).map((node) => node.textContent);
  });
  for (const { code } of kLanguages) {
    test(`${code}: nothing cut at home, with two tabs, or in the redaction footer`, async () => {
      // The page formats stand beside the redaction footer, as a document in the program has them.
      const setup = { langue: language_object(code), replies: { editor_document: { bytes: kDocument } } };
      const barre = catalogue(code).interface.barre;
      const two = barre.redactZones[new Intl.PluralRules(code).select(2)] ?? barre.redactZones.other;
      await session.with_page("/nocturne.html", { setup, context_options: { viewport: { width: 1100, height: 800 } } },
                              async ({ page }) => {
        await bar_ready(page);
        assert.deepEqual(await cut(page), [], `${code} home`);
        assert.equal(await page.evaluate(() => document.getElementById("nom").textContent),
                     catalogue(code).interface.barre.noDocument);
        await page.screenshot({ path: save_shot(`barre-1100-${code}-accueil`), clip: { x: 0, y: 0, width: 1100, height: 92 } });
        await show_view(page, { mode: "lecture", document: kTabNames[0].name, tabs: kTabNames });
        await page.waitForFunction(() => document.querySelectorAll(".onglet-texte").length === 2);
        assert.deepEqual(await cut(page), [], `${code} reading`);
        assert_laid_out(await bar_geometry(page), `${code} 1100`);
        await page.screenshot({ path: save_shot(`barre-1100-${code}-lecture`), clip: { x: 0, y: 0, width: 1100, height: 92 } });

        // What redaction leaves in the copy is said in the footer, before the first shape and while
        // there are shapes to save: cut short, the warning would be lost.
        // The count is written in the language's digits (Bengali ones in Bengali).
        const digit = await page.evaluate((language) => new Intl.NumberFormat(language).format(2), code);
        for (const [zones, expected] of [[0, barre.redactHelp], [2, two.split("{n}").join(digit)]]) {
          await show_view(page, { mode: "caviardage", document: kTabNames[0].name, zones, unsaved: zones > 0,
                                  key: "/d/t.pdf|1" });
          await page.waitForFunction((text) => document.getElementById("conseil").textContent === text, expected);
          const conseil = await page.evaluate(() => {
            const node = document.getElementById("conseil");
            return { scroll: node.scrollWidth, client: node.clientWidth };
          });
          assert.ok(conseil.scroll <= conseil.client, `${code} ${zones} shape(s): cut ${JSON.stringify(conseil)}`);
          assert_laid_out(await bar_geometry(page), `${code} redacting ${zones}`);
          await page.screenshot({ path: save_shot(`pied-1100-${code}-caviardage-${zones}`),
                                  clip: { x: 0, y: 800 - 40, width: 1100, height: 40 } });
        }
      });
    });
  }
});
