// The pages' language module: run directly in node for lookup, placeholders, plurals and
// direction, then in chromium, from its source and inside the built pages, for what needs the
// browser's own plural rules and the DOM.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { launch_browser, open_page } from "./support/browser.mjs";
import { kRepoRoot, pages_dir, start_server } from "./support/server.mjs";

const kModuleUrl = pathToFileURL(path.join(kRepoRoot, "dist", "src", "langue.js")).href;
const kRightToLeft = new Set(["ar", "ur"]);

function catalogue(code) {
  return JSON.parse(fs.readFileSync(path.join(kRepoRoot, "dist", "locales", `${code}.json`), "utf8"));
}

const kCodes = fs.readdirSync(path.join(kRepoRoot, "dist", "locales"))
  .filter((name) => name.endsWith(".json")).map((name) => name.slice(0, -5)).sort();

// The object the program injects for a language, built from its catalogue.
function language_object(code) {
  return {
    code,
    dir: kRightToLeft.has(code) ? "rtl" : "ltr",
    langues: [{ code, nom: code }],
    pdfjs: code,
    textes: catalogue(code).interface,
  };
}

// Evaluates a fresh copy of the module under window = { tarvixLangue } (no window at all for
// undefined), as a page load would.
let load_count = 0;
async function load_module(langue) {
  const had_window = Object.hasOwn(globalThis, "window");
  const saved = globalThis.window;
  if (langue === undefined) delete globalThis.window;
  else globalThis.window = { tarvixLangue: langue };
  try {
    return await import(`${kModuleUrl}?load=${++load_count}`);
  } finally {
    if (had_window) globalThis.window = saved;
    else delete globalThis.window;
  }
}

describe("language object", () => {
  const fallback_cases = [
    { name: "no window at all", langue: undefined },
    { name: "a null object", langue: null },
    { name: "a text", langue: "ar" },
    { name: "a list", langue: ["ar"] },
  ];
  for (const c of fallback_cases) {
    test(`the pages speak French, left to right, with French only: ${c.name}`, async () => {
      const langue = await load_module(c.langue);
      assert.deepEqual(
        { ...langue.pageLanguage },
        { code: "fr", dir: "ltr", pdfjs: "fr", textes: catalogue("fr").interface,
          langues: [{ code: "fr", nom: "Français" }] });
      assert.equal(langue.pageCode, "fr");
      assert.equal(langue.pageDirection, "ltr");
      assert.equal(langue.groupText(langue.textGroup("accueil"), "bouton"), "Ouvrir un document");
    });
  }

  test("the injected object is used as it is", async () => {
    const injected = Object.freeze(language_object("de"));
    const langue = await load_module(injected);
    assert.equal(langue.pageLanguage, injected);
    assert.equal(langue.pageCode, "de");
    assert.equal(langue.textGroup("barre"), injected.textes.barre);
  });

  const direction_cases = [
    { name: "Arabic", langue: language_object("ar"), dir: "rtl" },
    { name: "Urdu", langue: language_object("ur"), dir: "rtl" },
    { name: "English", langue: language_object("en"), dir: "ltr" },
    { name: "Japanese", langue: language_object("ja"), dir: "ltr" },
    { name: "French fallback", langue: undefined, dir: "ltr" },
    { name: "Arabic code without dir", langue: { code: "ar", textes: {} }, dir: "rtl" },
    { name: "Urdu with a region, without dir", langue: { code: "ur-PK" }, dir: "rtl" },
    { name: "the object's dir wins over the code", langue: { code: "ar", dir: "ltr" }, dir: "ltr" },
    { name: "the rtl flag of older objects", langue: { code: "en", rtl: true }, dir: "rtl" },
    { name: "an unknown dir value", langue: { code: "en", dir: "auto", rtl: "yes" }, dir: "ltr" },
    { name: "a code that is no language tag", langue: { code: '"><x' }, dir: "ltr" },
  ];
  for (const c of direction_cases) {
    test(`direction: ${c.name}`, async () => {
      const langue = await load_module(c.langue);
      assert.equal(langue.pageDirection, c.dir);
    });
  }

  test("a code that is no language tag leaves the module working with French plural rules", async () => {
    const langue = await load_module({ code: '"><x', textes: { barre: { pages: { one: "{n} un", other: "{n} autre" } } } });
    assert.equal(langue.pageCode, "fr");
    const barre = langue.textGroup("barre");
    assert.deepEqual([0, 1, 2].map((n) => langue.pluralText(barre, "pages", n)), ["0 un", "1 un", "2 autre"]);
  });
});

describe("lookup", () => {
  let langue;
  before(async () => {
    langue = await load_module(language_object("en"));
  });

  test("textGroup returns the groups of the catalogue and an empty group otherwise", () => {
    const interface_section = catalogue("en").interface;
    for (const name of ["barre", "accueil", "editeur"]) {
      assert.deepEqual(langue.textGroup(name), interface_section[name], name);
    }
    for (const name of ["absent", "__proto__", "constructor", "toString", "", undefined]) {
      assert.deepEqual(langue.textGroup(name), {}, String(name));
    }
  });

  test("textGroup of a member that is null, a text or a list gives an empty group", async () => {
    const odd = await load_module({ code: "en", textes: { barre: null, accueil: "texte", editeur: ["a"] } });
    for (const name of ["barre", "accueil", "editeur"]) assert.deepEqual(odd.textGroup(name), {}, name);
    const without_textes = await load_module({ code: "en" });
    assert.deepEqual(without_textes.textGroup("barre"), {});
  });

  const text_cases = [
    { name: "a text of the group", group: "accueil", key: "bouton", expected: "Open a document" },
    { name: "a text with placeholders is returned untouched", group: "barre", key: "closeTab",
      expected: "Close {nom} (Ctrl+W)" },
    { name: "a missing key gives the key", group: "barre", key: "absent", expected: "absent" },
    { name: "a plural object gives its key", group: "barre", key: "pages", expected: "pages" },
    { name: "a key of another group gives the key", group: "accueil", key: "print", expected: "print" },
    { name: "an inherited member gives the key", group: "barre", key: "constructor", expected: "constructor" },
    { name: "__proto__ gives the key", group: "barre", key: "__proto__", expected: "__proto__" },
    { name: "a missing group gives the key", group: "absent", key: "about", expected: "about" },
  ];
  for (const c of text_cases) {
    test(`groupText: ${c.name}`, () => {
      assert.equal(langue.groupText(langue.textGroup(c.group), c.key), c.expected);
    });
  }

  test("groupText of a group that is no object, or of a value that is no text, gives the key", () => {
    for (const group of [null, undefined, "barre", 3, { n: 3 }, { n: null }, { n: ["x"] }]) {
      assert.equal(langue.groupText(group, "n"), "n", JSON.stringify(group));
    }
  });
});

describe("formatText", () => {
  let langue;
  before(async () => {
    langue = await load_module(undefined);
  });

  const cases = [
    { name: "one number", template: "{n} page", values: { n: 3 }, expected: "3 page" },
    { name: "every occurrence", template: "{n} sur {n}", values: { n: 2 }, expected: "2 sur 2" },
    { name: "several names", template: "{reelle}, {ajuster} ({format})",
      values: { reelle: "Taille réelle", ajuster: "Ajuster", format: "A3" }, expected: "Taille réelle, Ajuster (A3)" },
    { name: "a name without value stays with its braces", template: "Fermer {nom}", values: { n: 1 },
      expected: "Fermer {nom}" },
    { name: "no values at all", template: "{n} page", values: undefined, expected: "{n} page" },
    { name: "values that are no object", template: "{n} page", values: "n", expected: "{n} page" },
    { name: "a value holding a placeholder is not expanded again", template: "{a} et {nom}",
      values: { a: "{nom}", nom: "rapport.pdf" }, expected: "{nom} et rapport.pdf" },
    { name: "a value naming itself", template: "{nom}", values: { nom: "{nom}{nom}" }, expected: "{nom}{nom}" },
    { name: "markup in a value stays as written", template: "Fermer {nom}",
      values: { nom: "<img src=x onerror=alert(1)>" }, expected: "Fermer <img src=x onerror=alert(1)>" },
    { name: "replacement patterns in a value stay as written", template: "{nom}", values: { nom: "$& $1 $$ $'" },
      expected: "$& $1 $$ $'" },
    { name: "an inherited name is no value", template: "{toString} {constructor}", values: {},
      expected: "{toString} {constructor}" },
    { name: "spaces inside braces are no placeholder", template: "{ n } {n-1} {} {é}", values: { n: 1 },
      expected: "{ n } {n-1} {} {é}" },
    { name: "digits and underscore are word characters", template: "{a_1}{_}{9}", values: { a_1: "x", _: "y", 9: "z" },
      expected: "xyz" },
    { name: "doubled braces keep the outer pair", template: "{{n}}", values: { n: 7 }, expected: "{7}" },
    { name: "no grouping in large numbers", template: "{n}", values: { n: 1234567 }, expected: "1234567" },
    { name: "a fraction", template: "{n}", values: { n: 1.5 }, expected: "1.5" },
    { name: "negative zero", template: "{n}", values: { n: -0 }, expected: "0" },
    { name: "a huge number in plain decimal", template: "{n}", values: { n: 1e21 },
      expected: "1000000000000000000000" },
    { name: "a tiny number in plain decimal", template: "{n}", values: { n: -2.5e-8 }, expected: "-0.000000025" },
    { name: "a huge number with digits", template: "{n}", values: { n: 1.25e22 }, expected: "12500000000000000000000" },
    { name: "a text, a boolean and null", template: "{a}/{b}/{c}", values: { a: "x", b: false, c: null },
      expected: "x/false/null" },
    { name: "a value without any string form keeps the placeholder", template: "{a}",
      values: { a: Object.create(null) }, expected: "{a}" },
    { name: "an empty template", template: "", values: { n: 1 }, expected: "" },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.equal(langue.formatText(c.template, c.values), c.expected);
    });
  }
});

// The viewers write page numbers in the digits of the engine's number format for the language;
// numbers the pages put into texts take the same ones. The cases name the numbering system, so
// that they hold whatever the engine's default for a bare "ar" is.
describe("numbers in the language's digits", () => {
  const cases = [
    { name: "French", code: "fr", n: 12, expected: "12 p." },
    { name: "Arabic-Indic digits", code: "ar-u-nu-arab", n: 1209, expected: "١٢٠٩ p." },
    { name: "Arabic with Western digits", code: "ar-u-nu-latn", n: 12, expected: "12 p." },
    { name: "Devanagari digits", code: "mr-u-nu-deva", n: 34, expected: "३४ p." },
    { name: "a fraction keeps its point", code: "ar-u-nu-arab", n: 1.5, expected: "١.٥ p." },
    { name: "no grouping", code: "ar-u-nu-arab", n: 1234567, expected: "١٢٣٤٥٦٧ p." },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const langue = await load_module({ code: c.code, textes: {} });
      assert.equal(langue.formatText("{n} p.", { n: c.n }), c.expected);
      // A text that is no number keeps its digits: a file named "2024.pdf" stays so.
      assert.equal(langue.formatText("{nom}", { nom: "2024.pdf" }), "2024.pdf");
    });
  }
});

describe("pluralText", () => {
  // The category is named here, not computed, so that a wrong rule shows as a wrong form.
  const cases = [
    { code: "fr", n: 0, category: "one" },
    { code: "fr", n: 1, category: "one" },
    { code: "fr", n: 1.5, category: "one" },
    { code: "fr", n: 2, category: "other" },
    { code: "fr", n: 1000000, category: "many" },
    { code: "en", n: 0, category: "other" },
    { code: "en", n: 1, category: "one" },
    { code: "en", n: 2, category: "other" },
    { code: "ar", n: 0, category: "zero" },
    { code: "ar", n: 1, category: "one" },
    { code: "ar", n: 2, category: "two" },
    { code: "ar", n: 3, category: "few" },
    { code: "ar", n: 11, category: "many" },
    { code: "ar", n: 100, category: "other" },
    { code: "ru", n: 1, category: "one" },
    { code: "ru", n: 21, category: "one" },
    { code: "ru", n: 3, category: "few" },
    { code: "ru", n: 5, category: "many" },
    { code: "ru", n: 11, category: "many" },
    { code: "ru", n: 1.5, category: "other" },
    { code: "ja", n: 0, category: "other" },
    { code: "ja", n: 1, category: "other" },
    { code: "ja", n: 2, category: "other" },
    { code: "zh", n: 1, category: "other" },
    { code: "id", n: 1, category: "other" },
    { code: "vi", n: 1, category: "other" },
  ];
  const modules = new Map();
  before(async () => {
    for (const code of new Set(cases.map((c) => c.code))) modules.set(code, await load_module(language_object(code)));
  });

  for (const c of cases) {
    test(`${c.code} ${c.n} takes the ${c.category} form`, () => {
      const langue = modules.get(c.code);
      const barre = langue.textGroup("barre");
      for (const key of ["pages", "redactZones"]) {
        const form = catalogue(c.code).interface.barre[key][c.category];
        assert.equal(typeof form, "string", `${key}.${c.category} in ${c.code}`);
        assert.equal(langue.pluralText(barre, key, c.n), form.split("{n}").join(String(c.n)), key);
      }
    });
  }

  const fallback_cases = [
    { name: "a missing category takes other", code: "ru", n: 3, entry: { one: "{n} one", other: "{n} other" },
      expected: "3 other" },
    { name: "a present category is preferred", code: "ru", n: 1, entry: { one: "{n} one", other: "{n} other" },
      expected: "1 one" },
    { name: "a category that is no text takes other", code: "en", n: 1, entry: { one: 5, other: "{n} other" },
      expected: "1 other" },
    { name: "neither category nor other gives the key", code: "ru", n: 3, entry: { one: "{n} one" },
      expected: "pages" },
    { name: "a plain text entry gets n", code: "en", n: 7, entry: "p. {n} ({n})", expected: "p. 7 (7)" },
    { name: "a missing entry gives the key", code: "en", n: 2, entry: undefined, expected: "pages" },
    { name: "a count that is no number takes other", code: "en", n: Symbol("x"), entry: { one: "un", other: "autre" },
      expected: "autre" },
    { name: "a count that is not a number gets no category of its own", code: "ar", n: NaN,
      entry: { zero: "z", other: "{n} o" }, expected: "NaN o" },
  ];
  for (const c of fallback_cases) {
    test(c.name, async () => {
      const barre = c.entry === undefined ? {} : { pages: c.entry };
      const langue = await load_module({ code: c.code, dir: "ltr", textes: { barre } });
      assert.equal(langue.pluralText(langue.textGroup("barre"), "pages", c.n), c.expected);
    });
  }

  test("an inherited key is no plural entry", async () => {
    const langue = await load_module(language_object("en"));
    const barre = langue.textGroup("barre");
    assert.equal(langue.pluralText(barre, "__proto__", 1), "__proto__");
    assert.equal(langue.pluralText(barre, "constructor", 1), "constructor");
  });

  test("every shipped catalogue has a form for every count from 0 to 200 and some fractions", async () => {
    assert.equal(kCodes.length, 15);
    const counts = [...Array(201).keys(), 0.5, 1.5, 2.5, 10.1, 1000000];
    for (const code of kCodes) {
      const langue = await load_module(language_object(code));
      const barre = langue.textGroup("barre");
      for (const key of ["pages", "redactZones"]) {
        for (const n of counts) {
          const text = langue.pluralText(barre, key, n);
          assert.ok(text.includes(langue.localDigits(String(n))) && !text.includes("{n}"), `${code} ${key} ${n}: ${text}`);
        }
      }
    }
  });
});

describe("in chromium", () => {
  const kDistMount = "/__dist__/";
  let browser;
  let server;

  before(async () => {
    const root = pages_dir();
    assert.ok(fs.existsSync(path.join(root, "nocturne.html")),
              `no built pages in ${root}: run the pages build first or set TARVIX_PAGES_DIR`);
    server = await start_server({ "/": root, [kDistMount]: path.join(kRepoRoot, "dist") });
    browser = await launch_browser();
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  async function with_page(pathname, langue, body) {
    const opened = await open_page(browser, server.origin, pathname, { setup: { langue } });
    try {
      await body(opened.page);
      assert.deepEqual(await opened.problems(), []);
    } finally {
      await opened.close();
    }
  }

  // The source module, evaluated in a page of our origin with the given language object.
  async function in_module(langue, script) {
    let outcome;
    await with_page("/index.html", langue, async (page) => {
      await page.evaluate(async (url) => {
        window.__langue = await import(url);
      }, `${kDistMount}src/langue.js`);
      outcome = await page.evaluate(script);
    });
    return outcome;
  }

  const plural_cases = [
    { code: "ar", counts: [0, 1, 2, 3, 11, 100], categories: ["zero", "one", "two", "few", "many", "other"] },
    { code: "ru", counts: [1, 3, 5, 1.5], categories: ["one", "few", "many", "other"] },
    { code: "fr", counts: [0, 1, 2], categories: ["one", "one", "other"] },
    { code: "en", counts: [0, 1, 2], categories: ["other", "one", "other"] },
    { code: "ja", counts: [0, 1, 2], categories: ["other", "other", "other"] },
  ];
  for (const c of plural_cases) {
    test(`the browser's plural rules choose the forms for ${c.code}`, async () => {
      const langue = language_object(c.code);
      const texts = await in_module(langue, () => {
        const { pluralText, textGroup } = window.__langue;
        return [0, 1, 2, 3, 5, 11, 100, 1.5].map((n) => pluralText(textGroup("barre"), "pages", n));
      });
      const all_counts = [0, 1, 2, 3, 5, 11, 100, 1.5];
      c.counts.forEach((n, i) => {
        const form = langue.textes.barre.pages[c.categories[i]];
        assert.equal(texts[all_counts.indexOf(n)], form.split("{n}").join(String(n)), `${c.code} ${n}`);
      });
    });
  }

  const direction_cases = [
    { code: "ar", dir: "rtl" },
    { code: "ur", dir: "rtl" },
    { code: "de", dir: "ltr" },
  ];
  for (const c of direction_cases) {
    test(`the module and the page agree on the direction of ${c.code}`, async () => {
      const seen = await in_module(language_object(c.code), () => ({
        module: window.__langue.pageDirection,
        page: document.documentElement.dir,
        code: window.__langue.pageCode,
      }));
      assert.deepEqual(seen, { module: c.dir, page: c.dir, code: c.code });
    });
  }

  test("without a language object the source module falls back to its French catalogue", async () => {
    const seen = await in_module(undefined, () => {
      const { pageLanguage, groupText, textGroup, pluralText } = window.__langue;
      return { code: pageLanguage.code, dir: pageLanguage.dir, langues: pageLanguage.langues,
               bouton: groupText(textGroup("accueil"), "bouton"), pages: pluralText(textGroup("barre"), "pages", 0) };
    });
    assert.deepEqual(seen, { code: "fr", dir: "ltr", langues: [{ code: "fr", nom: "Français" }],
                             bouton: "Ouvrir un document", pages: "0 page" });
  });

  const home_cases = [
    { name: "without a language object", langue: undefined, bouton: "Ouvrir un document", dir: "ltr" },
    ...["en", "ar", "ur", "ru", "ja"].map((code) => ({
      name: code, langue: language_object(code), bouton: catalogue(code).interface.accueil.bouton,
      dir: kRightToLeft.has(code) ? "rtl" : "ltr",
    })),
  ];
  for (const c of home_cases) {
    test(`the built home page shows its open button in the language: ${c.name}`, async () => {
      await with_page("/index.html", c.langue, async (page) => {
        await page.waitForFunction((text) => document.getElementById("ouvrir").textContent === text, c.bouton);
        assert.equal(await page.evaluate(() => document.documentElement.dir), c.dir);
      });
    });
  }

  const bar_cases = [
    { name: "without a language object", langue: undefined, labels: ["Réduire", "Agrandir", "Fermer"] },
    ...["en", "ar", "ja"].map((code) => {
      const barre = catalogue(code).interface.barre;
      return { name: code, langue: language_object(code), labels: [barre.minimize, barre.maximize, barre.close] };
    }),
  ];
  for (const c of bar_cases) {
    test(`the built bar page labels its window buttons in the language: ${c.name}`, async () => {
      await with_page("/nocturne.html", c.langue, async (page) => {
        await page.waitForFunction(() => window.__tarvixFake.calls.some((call) => call.command === "chrome_metrics"));
        const labels = await page.evaluate(() => ["reduire", "agrandir", "fermer"].map((id) => {
          const button = document.getElementById(id);
          return { label: button.getAttribute("aria-label"), title: button.title };
        }));
        assert.deepEqual(labels, c.labels.map((label) => ({ label, title: label })));
      });
    });
  }

  test("a catalogue text holding markup is shown as text", async () => {
    const hostile = '<img src=x onerror="window.__hit=1"><b>gras</b>';
    const langue = language_object("en");
    langue.textes = { ...langue.textes, accueil: { ...langue.textes.accueil, bouton: hostile },
                      barre: { ...langue.textes.barre, close: hostile } };
    await with_page("/index.html", langue, async (page) => {
      await page.waitForFunction((text) => document.getElementById("ouvrir").textContent === text, hostile);
      const shown = await page.evaluate(() => ({ children: document.getElementById("ouvrir").children.length,
                                                 images: document.images.length, hit: window.__hit ?? null }));
      assert.deepEqual(shown, { children: 0, images: 1, hit: null });
    });
    await with_page("/nocturne.html", langue, async (page) => {
      await page.waitForFunction((text) => document.getElementById("fermer").title === text, hostile);
      const shown = await page.evaluate(() => ({ svg: document.querySelectorAll("#fermer svg").length,
                                                 children: document.getElementById("fermer").children.length,
                                                 hit: window.__hit ?? null }));
      assert.deepEqual(shown, { svg: 1, children: 1, hit: null });
    });
  });
});
