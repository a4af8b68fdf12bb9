// The bar page, the home page, the page preamble, the IPC wrapper and the PDF.js viewer page,
// each loaded from the built pages folder in chromium under the program's content security policy.
import assert from "node:assert/strict";
import { make_pdf } from "./support/make-pdf.mjs";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch_browser, open_page, still_box } from "./support/browser.mjs";
import { commands_sent, emit, recorded_calls, wait_for_command } from "./support/fake-backend.mjs";
import { kRepoRoot, pages_dir, start_server } from "./support/server.mjs";

const kSourceMount = "/__sources__/";
let browser;
let server;

before(async () => {
  const root = pages_dir();
  assert.ok(fs.existsSync(path.join(root, "nocturne.html")),
            `no built pages in ${root}: run the pages build first or set TARVIX_PAGES_DIR`);
  server = await start_server({ "/": root, [kSourceMount]: path.join(kRepoRoot, "dist", "src") });
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function with_page(pathname, options, body) {
  const opened = await open_page(browser, server.origin, pathname, options);
  try {
    await body(opened);
  } finally {
    await opened.close();
  }
}

async function assert_clean(opened) {
  assert.deepEqual(await opened.problems(), []);
}

describe("pages load cleanly under the policy", () => {
  const cases = [
    { name: "bar page", path: "/nocturne.html", ready: "chrome_metrics" },
    { name: "home page", path: "/index.html", ready: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await with_page(c.path, {}, async (opened) => {
        if (c.ready) await wait_for_command(opened.page, c.ready);
        await opened.page.waitForLoadState("networkidle");
        const images = await opened.page.evaluate(() =>
          [...document.images].map((img) => ({ src: img.getAttribute("src"), ok: img.complete && img.naturalWidth > 0 })));
        assert.ok(images.length > 0);
        for (const image of images) assert.ok(image.ok, `image ${image.src} did not load`);
        assert.equal(await opened.page.title(), "Tarvix");
        await assert_clean(opened);
      });
    });
  }
});

describe("bar page", () => {
  const metrics_cases = [
    { name: "scale 1", scale: 1, top: 52, bottom: 34 },
    { name: "scale 1.5", scale: 1.5, top: 78, bottom: 51 },
    { name: "scale 2", scale: 2, top: 104, bottom: 68 },
  ];
  for (const c of metrics_cases) {
    test(`reports its bar heights in physical pixels at ${c.name}`, async () => {
      await with_page("/nocturne.html", { context_options: { deviceScaleFactor: c.scale } }, async (opened) => {
        await wait_for_command(opened.page, "chrome_metrics");
        const [first] = await commands_sent(opened.page, "chrome_metrics");
        assert.equal(typeof first.args.top, "number");
        assert.equal(typeof first.args.bottom, "number");
        assert.ok(Math.abs(first.args.top - c.top) < 0.01, `top ${first.args.top}`);
        assert.ok(Math.abs(first.args.bottom - c.bottom) < 0.01, `bottom ${first.args.bottom}`);

        await opened.page.setViewportSize({ width: 800, height: 600 });
        await wait_for_command(opened.page, "chrome_metrics", 2);
        await assert_clean(opened);
      });
    });
  }

  test("window buttons send their window commands", async () => {
    await with_page("/nocturne.html", {}, async (opened) => {
      const expected = [
        ["#reduire", "plugin:window|minimize"],
        ["#agrandir", "plugin:window|toggle_maximize"],
        ["#fermer", "plugin:window|close"],
      ];
      for (const [selector, command] of expected) {
        await opened.page.click(selector);
        await wait_for_command(opened.page, command);
      }
      const sent = (await recorded_calls(opened.page)).map((call) => call.command);
      assert.deepEqual(sent.filter((c) => c.startsWith("plugin:window|")), expected.map(([, c]) => c));
      await assert_clean(opened);
    });
  });

  test("pressing on the title bar drags the window, pressing a button does not", async () => {
    await with_page("/nocturne.html", {}, async (opened) => {
      const { page } = opened;
      for (const selector of ["#reduire", "#fermer"]) {
        const box = await still_box(page.locator(selector));
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.up();
      }
      assert.equal((await commands_sent(page, "plugin:window|start_dragging")).length, 0);

      const bar = await still_box(page.locator(".document"));
      await page.mouse.move(bar.x + bar.width / 2, bar.y + bar.height / 2);
      await page.mouse.down({ button: "right" });
      await page.mouse.up({ button: "right" });
      assert.equal((await commands_sent(page, "plugin:window|start_dragging")).length, 0);
      await page.mouse.down();
      await page.mouse.up();
      await wait_for_command(page, "plugin:window|start_dragging");
      assert.deepEqual((await commands_sent(page, "plugin:window|start_dragging"))[0].args, {});
      await assert_clean(opened);
    });
  });

  test("shows the document name of the state it is given at load", async () => {
    const setup = { replies: { ui_state: { ok: { mode: "lecture", document: "rapport.pdf" } } } };
    await with_page("/nocturne.html", { setup }, async (opened) => {
      await opened.page.waitForFunction(() => document.getElementById("nom").textContent === "rapport.pdf");
      await assert_clean(opened);
    });
  });

  const name_cases = [
    { name: "markup with a script handler", document: "<img src=x onerror=alert(1)>.pdf" },
    { name: "closing tags and a script", document: '</span><script>alert("x")</script>' },
    { name: "quotes and ampersands", document: `l'"avis" & <b>co</b>.pdf` },
    { name: "right-to-left mark", document: "\u200Fتقرير \u202Ereport.pdf" },
  ];
  for (const c of name_cases) {
    test(`shows a hostile document name as plain text: ${c.name}`, async () => {
      await with_page("/nocturne.html", {}, async (opened) => {
        const { page } = opened;
        await page.waitForFunction(() => window.__tarvixFake.listener_count("tarvix://ui-state") === 1);
        await emit(page, "tarvix://ui-state", { mode: "lecture", document: c.document, tabs: [] });
        const shown = await page.evaluate(() => {
          const nom = document.getElementById("nom");
          return { text: nom.textContent, children: nom.children.length, images: document.images.length,
                   scripts: document.scripts.length };
        });
        assert.deepEqual(shown, { text: c.document, children: 0, images: 1, scripts: 2 });
        await assert_clean(opened);
      });
    });
  }

  test("a state without a name says that no document is open", async () => {
    await with_page("/nocturne.html", {}, async (opened) => {
      const { page } = opened;
      await page.waitForFunction(() => window.__tarvixFake.listener_count("tarvix://ui-state") === 1);
      await emit(page, "tarvix://ui-state", { mode: "lecture", document: "a.pdf" });
      await emit(page, "tarvix://ui-state", { mode: "accueil", document: null });
      assert.equal(await page.textContent("#nom"), "Aucun document");
      await emit(page, "tarvix://ui-state", null);
      await assert_clean(opened);
    });
  });
});

describe("home page", () => {
  test("the open button asks for the open dialog", async () => {
    await with_page("/index.html", {}, async (opened) => {
      await opened.page.click("#ouvrir");
      await wait_for_command(opened.page, "open_file_dialog");
      assert.deepEqual(await recorded_calls(opened.page), [{ command: "open_file_dialog", args: {} }]);
      await assert_clean(opened);
    });
  });

  test("a refused open dialog leaves the page working", async () => {
    const setup = { replies: { open_file_dialog: { error: "refusé" } } };
    await with_page("/index.html", { setup }, async (opened) => {
      await opened.page.click("#ouvrir");
      await opened.page.click("#ouvrir");
      await wait_for_command(opened.page, "open_file_dialog", 2);
      await assert_clean(opened);
    });
  });
});

describe("preamble", () => {
  const cases = [
    { name: "no language object", langue: undefined, lang: "fr", dir: "ltr" },
    { name: "right to left", langue: { code: "ar", rtl: true }, lang: "ar", dir: "rtl" },
    { name: "left to right with region", langue: { code: "en-US", rtl: false }, lang: "en-US", dir: "ltr" },
    { name: "malformed values are ignored", langue: { code: '"><x', rtl: "yes" }, lang: "fr", dir: "ltr" },
  ];
  for (const c of cases) {
    for (const pathname of ["/nocturne.html", "/index.html"]) {
      test(`${c.name} on ${pathname}`, async () => {
        await with_page(pathname, { setup: { langue: c.langue } }, async (opened) => {
          const root = await opened.page.evaluate(() => ({ lang: document.documentElement.lang,
                                                           dir: document.documentElement.dir }));
          assert.deepEqual(root, { lang: c.lang, dir: c.dir });
          await assert_clean(opened);
        });
      });
    }
  }
});

describe("ipc wrapper", () => {
  // Runs script({ ipc, fake, arg }) inside a page of our origin against the source module. The
  // policy forbids evaluating strings there, so each script is a function playwright hands over.
  async function run_in_page(setup, script, arg) {
    let result;
    await with_page("/index.html", { setup }, async (opened) => {
      await opened.page.evaluate(async (url) => {
        window.__ipc = await import(url);
      }, `${kSourceMount}ipc.js`);
      const outcome = await opened.page.evaluate(script, arg);
      result = { outcome, calls: await recorded_calls(opened.page) };
      await assert_clean(opened);
    });
    return result;
  }

  const argument_cases = [
    { name: "plain object", kind: "object", sent: { path: "/tmp/a b.pdf", n: 3, list: [1, null] } },
    { name: "no arguments", kind: "none", sent: {} },
    { name: "Uint8Array", kind: "uint8", sent: { kind: "Uint8Array", bytes: [37, 80, 68, 70, 0, 255] } },
    { name: "ArrayBuffer", kind: "buffer", sent: { kind: "ArrayBuffer", bytes: [1, 2, 3] } },
    { name: "part of a wider typed array", kind: "view", sent: { kind: "Uint8Array", bytes: [3, 4] } },
  ];
  for (const c of argument_cases) {
    test(`passes arguments through: ${c.name}`, async () => {
      const result = await run_in_page({}, async (kind) => {
        const values = {
          object: () => ({ path: "/tmp/a b.pdf", n: 3, list: [1, null] }),
          none: () => undefined,
          uint8: () => new Uint8Array([37, 80, 68, 70, 0, 255]),
          buffer: () => new Uint8Array([1, 2, 3]).buffer,
          view: () => new Uint16Array([0x0201, 0x0403, 0x0605]).subarray(1, 2),
        };
        return { reply: await window.__ipc.invoke("save_annotated_copy", values[kind]()) };
      }, c.kind);
      assert.deepEqual(result.outcome, { reply: null });
      assert.deepEqual(result.calls, [{ command: "save_annotated_copy", args: c.sent }]);
    });
  }

  const reply_cases = [
    { name: "JSON reply", reply: { ok: { pages: 3, name: "a.pdf" } },
      outcome: { resolved: { pages: 3, name: "a.pdf" } } },
    { name: "byte reply", reply: { bytes: [37, 80, 68, 70] }, outcome: { resolved: { buffer: [37, 80, 68, 70] } } },
    { name: "error text", reply: { error: "le document d'origine a été réécrit" },
      outcome: { rejected: "le document d'origine a été réécrit", type: "string" } },
  ];
  for (const c of reply_cases) {
    test(`hands back the reply: ${c.name}`, async () => {
      const result = await run_in_page({ replies: { editor_document: c.reply } }, async () => {
        try {
          const value = await window.__ipc.invoke("editor_document", {});
          return { resolved: value instanceof ArrayBuffer ? { buffer: [...new Uint8Array(value)] } : value };
        } catch (error) {
          return { rejected: error, type: typeof error };
        }
      });
      assert.deepEqual(result.outcome, c.outcome);
    });
  }

  const failure_cases = [
    { name: "bridge rejects with an Error", setup: {}, breakage: "reject_error", expected: "canal fermé" },
    { name: "bridge throws", setup: {}, breakage: "throw", expected: "canal fermé" },
    { name: "bridge missing", setup: { bridge: false }, breakage: "none", expected: "le canal du programme est absent" },
  ];
  for (const c of failure_cases) {
    test(`rejects with a text when the ${c.name}`, async () => {
      const result = await run_in_page(c.setup, async (breakage) => {
        if (breakage === "reject_error") window.__TARVIX__.invoke = () => Promise.reject(new Error("canal fermé"));
        if (breakage === "throw") {
          window.__TARVIX__.invoke = () => { throw new Error("canal fermé"); };
          window.__TARVIX__.listen = () => { throw new Error("canal fermé"); };
        }
        const out = [];
        for (const call of [() => window.__ipc.invoke("ui_state"),
                            () => window.__ipc.listen("tarvix://ui-state", () => {})]) {
          try {
            await call();
            out.push("resolved");
          } catch (error) {
            out.push(error);
          }
        }
        return out;
      }, c.breakage);
      assert.equal(result.outcome[0], c.expected);
      if (c.breakage !== "reject_error") assert.equal(result.outcome[1], c.expected);
    });
  }

  test("listen delivers events until unlistened, even past a throwing handler", async () => {
    const result = await run_in_page({}, async () => {
      const seen = [];
      const warn = console.warn;
      console.warn = () => {};
      const failing = await window.__ipc.listen("tarvix://find", () => { throw new Error("x"); });
      const unlisten = await window.__ipc.listen("tarvix://find", (message) => seen.push(message));
      window.__tarvixFake.emit("tarvix://find", { n: 1 });
      unlisten();
      window.__tarvixFake.emit("tarvix://find", { n: 2 });
      failing();
      console.warn = warn;
      return { seen, left: window.__tarvixFake.listener_count("tarvix://find") };
    });
    assert.deepEqual(result.outcome, { seen: [{ event: "tarvix://find", payload: { n: 1 } }], left: 0 });
  });
});

describe("PDF.js viewer tree", () => {
  // A locale outside our fifteen falls back to English without asking for a missing file.
  const locale_cases = [
    { name: "French", locale: "fr-FR", print: "Imprimer", dir: "ltr" },
    { name: "Arabic", locale: "ar", print: "اطبع", dir: "rtl" },
    { name: "English", locale: "en-US", print: "Print", dir: "ltr" },
    { name: "a dropped locale", locale: "it-IT", print: "Print", dir: "ltr" },
  ];
  for (const c of locale_cases) {
    test(`the viewer page starts under the policy without errors: ${c.name}`, async () => {
      // The page opens what the program gives it: a one-page document.
      const bytes = [...make_pdf([{ width: 595, height: 842 }])];
      const options = { context_options: { locale: c.locale }, setup: { replies: { editor_document: { bytes } } } };
      await with_page("/pdfjs/web/viewer.html", options, async (opened) => {
        const { page } = opened;
        await page.waitForFunction(() => window.PDFViewerApplication?.initialized === true, null, { timeout: 20000 });
        await page.waitForFunction((text) => document.querySelector("#printButton span")?.textContent === text,
                                   c.print, { timeout: 20000 });
        await page.waitForLoadState("networkidle");
        await page.waitForFunction(() => window.PDFViewerApplication.pagesCount === 1);
        const state = await page.evaluate(() => ({
          document: window.PDFViewerApplication.pdfDocument?.numPages ?? null,
          dir: document.documentElement.dir,
          scripts: [...document.scripts].map((s) => s.getAttribute("src")),
        }));
        assert.deepEqual(state, { document: 1, dir: c.dir,
                                  scripts: ["../../tarvix-editeur.js", "../build/pdf.mjs", "viewer.mjs"] });
        await assert_clean(opened);
      });
    });
  }

  test("the version file names the tree", async () => {
    const response = await fetch(`${server.origin}/pdfjs/VERSION`);
    assert.equal(response.status, 200);
    assert.equal(await response.text(), "6.0.227+tarvix.5");
  });
});
