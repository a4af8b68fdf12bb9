// Page formats: the size rules on their own, then the bar's analysis of real PDF files with
// PDF.js in chromium: page count, format labels, print advice, retries and the cache.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import {
  choose_print_advice, format_label, formats_text, kLoadWaitMs, kMeasureDeadlineMs, page_size_mm, paper_format,
} from "../../dist/src/formats.js";
import { commands_sent, emit, wait_for_command } from "./support/fake-backend.mjs";
import { make_pdf, make_shared_tree_pdf, mm } from "./support/make-pdf.mjs";
import { kRepoRoot } from "./support/server.mjs";
import { bar_ready, catalogue, kSourceMount, push_state, use_session } from "./support/session.mjs";

const fr = catalogue("fr").interface.barre;
const kTexts = { printFit: fr.printFit, printActual: fr.printActual };

const A4 = { width: mm(210), height: mm(297) };
const A3 = { width: mm(297), height: mm(420) };
const A5 = { width: mm(148), height: mm(210) };

describe("page size rules", () => {
  const size_cases = [
    { name: "A4 portrait", view: [0, 0, 595.276, 841.89], rotate: 0, label: "A4" },
    { name: "A4 turned a quarter", view: [0, 0, 595.276, 841.89], rotate: 90, label: "A4 paysage" },
    { name: "A4 turned half", view: [0, 0, 595.276, 841.89], rotate: 180, label: "A4" },
    { name: "A4 turned three quarters back", view: [0, 0, 595.276, 841.89], rotate: -90, label: "A4 paysage" },
    { name: "A4 drawn landscape", view: [0, 0, 841.89, 595.276], rotate: 0, label: "A4 paysage" },
    { name: "reversed corners", view: [595.276, 841.89, 0, 0], rotate: 0, label: "A4" },
    { name: "offset box", view: [100, 200, 100 + mm(148), 200 + mm(210)], rotate: 0, label: "A5" },
    { name: "A3", view: [0, 0, mm(297), mm(420)], rotate: 0, label: "A3" },
    { name: "Letter", view: [0, 0, 612, 792], rotate: 0, label: "Letter" },
    { name: "Legal", view: [0, 0, 612, 1008], rotate: 0, label: "Legal" },
    { name: "3 mm off is still A4", view: [0, 0, mm(213), mm(294)], rotate: 0, label: "A4" },
    { name: "just past 3 mm is not", view: [0, 0, mm(213.01), mm(297)], rotate: 0, label: "213 × 297 mm" },
    { name: "measured label", view: [0, 0, mm(100), mm(150)], rotate: 0, label: "100 × 150 mm" },
    { name: "halves round up", view: [0, 0, mm(100.5), mm(149.49)], rotate: 0, label: "101 × 149 mm" },
    { name: "measured landscape", view: [0, 0, 200, 100], rotate: 0, label: "35 × 71 mm paysage" },
    { name: "empty box", view: [0, 0, 0, 0], rotate: 0, label: "0 × 0 mm" },
    { name: "not numbers", view: ["a", null, undefined, {}], rotate: "x", label: "0 × 0 mm" },
    { name: "no box at all", view: undefined, rotate: 0, label: "0 × 0 mm" },
  ];
  for (const c of size_cases) {
    test(`label: ${c.name}`, () => {
      const size = page_size_mm(c.view, c.rotate);
      assert.equal(format_label(size, "paysage"), c.label);
      assert.ok(size.short <= size.long);
    });
  }

  test("measured sizes take the language's digits, paper names keep theirs", () => {
    const arabic = (text) => text.replace(/[0-9]/g, (d) => "٠١٢٣٤٥٦٧٨٩"[Number(d)]);
    assert.equal(format_label(page_size_mm([0, 0, 200, 100], 0), "أفقي", arabic), "٣٥ × ٧١ mm أفقي");
    assert.equal(format_label(page_size_mm([0, 0, 595.276, 841.89], 0), "أفقي", arabic), "A4");
  });

  test("the first matching format wins and unknown sizes have none", () => {
    assert.equal(paper_format({ short: 216, long: 279 }), "Letter");
    assert.equal(paper_format({ short: 213, long: 297 }), "A4");
    assert.equal(paper_format({ short: 500, long: 700 }), null);
  });

  test("labels are listed once each, in order of first appearance", () => {
    assert.equal(formats_text(["A4", "A3", "A4", "100 × 150 mm", "A3"]), "A4 · A3 · 100 × 150 mm");
    assert.equal(formats_text([]), "");
  });

  const advice_cases = [
    { name: "all A4", pages: [[210, 297], [210, 297]], expected: { key: "adviceActual", values: { reelle: fr.printActual } } },
    { name: "one larger page among A4", pages: [[210, 297], [297, 420], [148, 210]],
      expected: { key: "adviceFit", values: { format: "A3", ajuster: fr.printFit } } },
    { name: "a smaller page", pages: [[210, 297], [148, 210]],
      expected: { key: "adviceActualSmall", values: { format: "A5", ajuster: fr.printFit, reelle: fr.printActual } } },
    { name: "only the long side is too long", pages: [[205, 310]],
      expected: { key: "adviceFit", values: { format: "205 × 310 mm", ajuster: fr.printFit } } },
    { name: "narrow but A4 long: actual size", pages: [[150, 297]],
      expected: { key: "adviceActual", values: { reelle: fr.printActual } } },
    { name: "Letter is wider than A4", pages: [[215.9, 279.4]],
      expected: { key: "adviceFit", values: { format: "Letter", ajuster: fr.printFit } } },
    { name: "a document without pages", pages: [], expected: { key: "adviceActual", values: { reelle: fr.printActual } } },
  ];
  for (const c of advice_cases) {
    test(`advice: ${c.name}`, () => {
      const sizes = c.pages.map(([w, h]) => page_size_mm([0, 0, mm(w), mm(h)], 0));
      const labels = sizes.map((size) => format_label(size, "paysage"));
      assert.deepEqual(choose_print_advice(sizes, labels, kTexts), c.expected);
    });
  }
});

describe("test documents", () => {
  // The PDFs the browser tests analyse are checked by an independent reader first.
  test("pdfinfo reads the sizes and rotations the generator wrote", () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-formats-"));
    try {
      const file = path.join(folder, "mixed.pdf");
      fs.writeFileSync(file, make_pdf([A4, { ...A3, rotate: 90 }, { width: mm(100), height: mm(150) }]));
      const info = execFileSync("pdfinfo", ["-f", "1", "-l", "3", file], { encoding: "utf8" });
      assert.match(info, /^Pages:\s+3$/m);
      assert.match(info, /^Page\s+1 size:\s+595\.2\d* x 841\.8\d* pts \(A4\)/m);
      assert.match(info, /^Page\s+2 rot:\s+90$/m);
      assert.match(info, /^Page\s+3 size:\s+283\.4\d* x 425\.1\d* pts/m);
      execFileSync("qpdf", ["--check", file], { encoding: "utf8" });
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe("format analysis in the bar", () => {
  const session = use_session();

  async function with_bar(setup, body) {
    await session.with_page("/nocturne.html", { setup }, async (opened) => {
      await bar_ready(opened.page);
      await body(opened.page);
    });
  }

  function bytes_reply(buffer) {
    return { bytes: [...buffer] };
  }

  function footer(page) {
    return page.evaluate(() => ({
      pages: document.getElementById("pages").textContent,
      formats: document.getElementById("formats").textContent,
      conseil: document.getElementById("conseil").textContent,
      strong: [...document.querySelectorAll("#conseil strong")].map((node) => node.textContent),
      markup: document.querySelectorAll("#conseil *:not(strong)").length,
    }));
  }

  async function wait_for_formats(page) {
    // A worker loads PDF.js for each analysis: on a loaded machine that takes seconds.
    await page.waitForFunction(() => document.getElementById("formats").textContent !== "", null, { timeout: 60000 });
  }

  // The advice names the print dialog's own controls, which are what the user has to act with.
  const document_cases = [
    { name: "three A4 pages", pages: [A4, A4, A4],
      shown: { pages: "3 pages", formats: "A4",
               conseil: "Pages A4 : imprimées à leur taille réelle (Mise en page › Échelle à 100 %).",
               strong: ["Mise en page › Échelle"], markup: 0 } },
    { name: "an A3 page among A4 pages", pages: [A4, A3, A4],
      shown: { pages: "3 pages", formats: "A4 · A3",
               conseil: "Page plus grande que l'A4 (A3) : réduite pour tenir sur la feuille ; pour sa taille réelle, " +
                        "choisissez un papier A3 dans Mise en page › Taille du papier.",
               strong: ["Mise en page › Taille du papier"], markup: 0 } },
    { name: "A5 pages", pages: [A5, A5],
      shown: { pages: "2 pages", formats: "A5",
               conseil: "Page plus petite que l'A4 (A5) : imprimée à sa taille réelle ; pour l'agrandir, augmentez " +
                        "Mise en page › Échelle ; pour l'imprimer sur un papier A5, choisissez ce format dans " +
                        "Mise en page › Taille du papier.",
               strong: ["Mise en page › Échelle", "Mise en page › Taille du papier"], markup: 0 } },
    { name: "a measured page and a turned A4", pages: [{ width: mm(100), height: mm(150) }, { ...A4, rotate: 90 }],
      shown: { pages: "2 pages", formats: "100 × 150 mm · A4 paysage",
               conseil: "Page plus petite que l'A4 (100 × 150 mm) : imprimée à sa taille réelle ; pour l'agrandir, " +
                        "augmentez Mise en page › Échelle ; pour l'imprimer sur un papier 100 × 150 mm, choisissez ce " +
                        "format dans Mise en page › Taille du papier.",
               strong: ["Mise en page › Échelle", "Mise en page › Taille du papier"], markup: 0 } },
  ];
  for (const c of document_cases) {
    test(`reading ${c.name}`, async () => {
      const setup = { replies: { editor_document: bytes_reply(make_pdf(c.pages)) } };
      await with_bar(setup, async (page) => {
        await push_state(page, { mode: "lecture", document: "a.pdf", key: "/d/a.pdf|1", page: 1 });
        await wait_for_formats(page);
        assert.deepEqual(await footer(page), c.shown);
      });
    });
  }

  test("the analysis runs in a worker that ends with its answer, and PDF.js never loads in the bar", async () => {
    const setup = { replies: { editor_document: bytes_reply(make_pdf([A4, A5])) } };
    await with_bar(setup, async (page) => {
      const workers = [];
      const ended = [];
      page.on("worker", (worker) => {
        workers.push(worker.url());
        ended.push(new Promise((resolve) => worker.on("close", resolve)));
      });
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "a|1" });
      await wait_for_formats(page);
      assert.equal((await footer(page)).formats, "A4 · A5");
      await push_state(page, { mode: "lecture", document: "b.pdf", key: "b|1" });
      await wait_until_idle(page);
      assert.equal((await footer(page)).formats, "A4 · A5");
      // One worker an analysis, each gone once it has answered; PDF.js's own worker side ran in it.
      await Promise.all(ended);
      assert.equal(workers.length, 2, workers.join("\n"));
      assert.ok(workers.every((url) => /\/mesure-formats[^/]*\.js$/.test(url)), workers.join("\n"));
      const in_bar = await page.evaluate(() => ({
        library: typeof globalThis.pdfjsLib,
        scripts: performance.getEntriesByType("resource").map((entry) => entry.name).filter((name) => name.includes("pdfjs")),
      }));
      assert.deepEqual(in_bar, { library: "undefined", scripts: [] });
    });
  });

  test("the kept one-page fixture is one small landscape page", async () => {
    const bytes = fs.readFileSync(path.join(kRepoRoot, "tests", "fixtures", "files", "one_page.pdf"));
    await with_bar({ replies: { editor_document: bytes_reply(bytes) } }, async (page) => {
      await push_state(page, { mode: "lecture", document: "one_page.pdf", key: "/d/one_page.pdf|7" });
      await wait_for_formats(page);
      const shown = await footer(page);
      assert.deepEqual([shown.pages, shown.formats], ["1 page", "35 × 71 mm paysage"]);
    });
  });

  test("editing modes show count and formats, the advice waits for reading, and nothing is measured twice", async () => {
    const setup = { replies: { editor_document: bytes_reply(make_pdf([A4, A3])) } };
    await with_bar(setup, async (page) => {
      await push_state(page, { mode: "edition", document: "a.pdf", key: "k|1" });
      await wait_for_formats(page);
      assert.deepEqual(await footer(page), { pages: "2 pages", formats: "A4 · A3", conseil: fr.editing, strong: [],
                                             markup: 0 });
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
      assert.deepEqual((await footer(page)).strong, ["Mise en page › Taille du papier"]);
      await push_state(page, { mode: "caviardage", document: "a.pdf", key: "k|1" });
      assert.equal((await footer(page)).conseil, fr.redactHelp);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1", page: 2 });
      assert.deepEqual((await footer(page)).strong, ["Mise en page › Taille du papier"]);
      assert.equal((await commands_sent(page, "editor_document")).length, 1);
    });
  });

  function editor_calls(page) {
    return page.evaluate(() => window.__tarvixFake.calls.filter((call) => call.command === "editor_document").length);
  }

  // Each analysis reads the document from its first byte once.
  function document_reads(page) {
    return page.evaluate(() => window.__tarvixFake.calls.filter((call) => call.command === "editor_document" &&
                                                                         call.args?.from === 0).length);
  }

  function wait_for_conseil(page, text) {
    return page.waitForFunction((expected) => document.getElementById("conseil").textContent === expected, text);
  }

  function wait_until_idle(page) {
    return page.waitForFunction(() => document.querySelector(".etat").dataset.analyses === "0");
  }

  // The page's timers stand still from here on, and move only as far as the test says: a retry or
  // a deadline comes exactly when its time is run, never earlier because the machine is slow.
  async function stop_the_clock(page) {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
  }

  test("a failing document is tried three times, 500 then 1000 ms apart, then reported", async () => {
    await with_bar({ replies: { editor_document: { error: "fichier illisible" } } }, async (page) => {
      await stop_the_clock(page);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
      await wait_for_command(page, "editor_document", 1);
      await wait_until_idle(page);
      await page.clock.runFor(499);
      assert.equal(await editor_calls(page), 1);
      await page.clock.runFor(1);
      await wait_for_command(page, "editor_document", 2);
      await wait_until_idle(page);
      await page.clock.runFor(999);
      assert.equal(await editor_calls(page), 2);
      assert.equal((await footer(page)).conseil, fr.analysing);
      await page.clock.runFor(1);
      await wait_for_command(page, "editor_document", 3);
      await wait_for_conseil(page, fr.notAnalysed);
      // No fourth attempt however long one waits.
      await page.clock.runFor(60_000);
      assert.equal(await editor_calls(page), 3);
      assert.deepEqual(await footer(page), { pages: "", formats: "", conseil: fr.notAnalysed, strong: [], markup: 0 });
      // After an editing mode, reading says again that the formats are unknown.
      await push_state(page, { mode: "edition", document: "a.pdf", key: "k|1" });
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
      assert.equal((await footer(page)).conseil, fr.notAnalysed);
    });
  });

  test("bytes that PDF.js cannot read are fetched once, reported, and not fetched again", async () => {
    await with_bar({ replies: { editor_document: { bytes: [...Buffer.from("%PDF-1.7\ngarbage\n%%EOF")] } } },
                   async (page) => {
      await page.clock.install();
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
      await wait_for_conseil(page, fr.notAnalysed);
      await wait_until_idle(page);
      // Whatever retry might have been planned would have come by now.
      await page.clock.fastForward(60_000);
      assert.equal(await editor_calls(page), 1);
      // Back to the same revision after another document: the failure is remembered.
      await push_state(page, {});
      assert.equal((await footer(page)).conseil, fr.welcome);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
      assert.deepEqual(await footer(page), { pages: "", formats: "", conseil: fr.notAnalysed, strong: [], markup: 0 });
      await page.clock.fastForward(60_000);
      assert.equal(await editor_calls(page), 1);
    });
  });

  test("a huge file that PDF.js scans for ever is given up at the deadline, fetched once", async () => {
    await with_bar({}, async (page) => {
      const warnings = [];
      page.on("console", (message) => {
        if (message.type() === "warning") warnings.push(message.text());
      });
      await stop_the_clock(page);
      // 32 MiB after a PDF header, letters scattered in zeros: PDF.js has no cross-reference to
      // find and rebuilds one by scanning, which takes it far longer than the deadline.
      await page.evaluate(() => {
        const bytes = new Uint8Array(32 << 20);
        bytes.set(new TextEncoder().encode("%PDF-1.7\n"));
        for (let i = 4096; i < bytes.length; i += 4096) bytes[i] = 65 + (i % 26);
        window.__TARVIX__.invoke = (command, args) => {
          window.__tarvixFake.calls.push({ command, args, at: performance.now() });
          if (command !== "editor_document") return Promise.resolve(null);
          if (args.from === undefined) return Promise.resolve({ length: bytes.length });
          return Promise.resolve(bytes.slice(args.from, args.from + args.length).buffer);
        };
      });
      await push_state(page, { mode: "lecture", document: "huge.pdf", key: "h|1" });
      await wait_for_command(page, "editor_document");
      assert.equal((await footer(page)).conseil, fr.analysing);
      await page.clock.runFor(kMeasureDeadlineMs);
      await wait_for_conseil(page, fr.notAnalysed);
      await wait_until_idle(page);
      assert.ok(warnings.some((text) => text.includes("Analyse des formats, essai 1") && text.includes("délai")),
                warnings.join("\n"));
      await page.clock.runFor(60_000);
      assert.equal(await document_reads(page), 1);
      // The bar still answers.
      await page.click("#ouvrir");
      await wait_for_command(page, "open_file_dialog");
    });
  });

  test("a large document is read in pieces, only those PDF.js needs, and a failed piece is read again", async () => {
    // Two A-format pages and, between them and the cross-reference, 10 MiB of an unused stream.
    const padding = 10 << 20;
    const body = make_pdf([A4, A3], { padding }).toString("latin1");
    await with_bar({}, async (page) => {
      await page.evaluate((text) => {
        const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
        let fail_next_piece = true;
        window.__TARVIX__.invoke = (command, args) => {
          window.__tarvixFake.calls.push({ command, args, at: performance.now() });
          if (command !== "editor_document") return Promise.resolve(null);
          if (args.key !== "grand|1") return Promise.reject("another key");
          if (args.from === undefined) return Promise.resolve({ length: bytes.length });
          // The first piece after the first one fails, as when the file changes under the bar.
          if (args.from > 0 && fail_next_piece) {
            fail_next_piece = false;
            return Promise.reject("le document a changé depuis la demande");
          }
          return Promise.resolve(bytes.slice(args.from, args.from + args.length).buffer);
        };
      }, body);
      await push_state(page, { mode: "lecture", document: "grand.pdf", key: "grand|1" });
      await wait_for_formats(page);
      assert.deepEqual((await footer(page)).formats, "A4 · A3");
      const calls = await commands_sent(page, "editor_document");
      assert.equal(await document_reads(page), 2, "the failed read is tried again from the start");
      // The attempt that succeeded: the first piece, the length, the pieces asked for.
      const last = calls.slice(calls.findLastIndex((call) => call.args.from === 0));
      const read = last.reduce((sum, call) => sum + (call.args.length ?? 0), 0);
      assert.ok(read < body.length / 2, `${read} of ${body.length} bytes read`);
      assert.ok(calls.every((call) => call.args.length === undefined || call.args.length <= 4 << 20));
    });
  });

  test("a second attempt that succeeds shows the formats", async () => {
    const replies = { editor_document: [{ error: "occupé" }, bytes_reply(make_pdf([A5]))] };
    await with_bar({ replies }, async (page) => {
      await stop_the_clock(page);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
      await wait_for_command(page, "editor_document", 1);
      await wait_until_idle(page);
      await page.clock.runFor(500);
      await wait_for_command(page, "editor_document", 2);
      // PDF.js runs on real time from here.
      await page.clock.resume();
      await wait_for_formats(page);
      assert.equal((await footer(page)).formats, "A5");
      assert.equal(await editor_calls(page), 2);
    });
  });

  test("a retry is dropped once another document is current", async () => {
    await with_bar({ replies: { editor_document: { error: "occupé" } } }, async (page) => {
      await stop_the_clock(page);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "a|1" });
      await wait_for_command(page, "editor_document");
      await wait_until_idle(page);
      await push_state(page, {});
      await page.clock.runFor(60_000);
      assert.equal(await editor_calls(page), 1);
      assert.equal((await footer(page)).conseil, fr.welcome);
    });
  });

  test("a result that arrives after the state moved on is kept but not shown", async () => {
    const slow = [...make_pdf([A4])];
    const fast = [...make_pdf([A5])];
    await with_bar({}, async (page) => {
      // The first document's bytes come only when the test lets them go.
      await page.evaluate(([slow_bytes, fast_bytes]) => {
        const original = window.__TARVIX__.invoke;
        let served = 0;
        window.__TARVIX__.invoke = (command, args) => {
          if (command !== "editor_document") return original(command, args);
          window.__tarvixFake.calls.push({ command, args, at: performance.now() });
          served += 1;
          if (served > 1) return Promise.resolve(new Uint8Array(fast_bytes).buffer);
          return new Promise((resolve) => {
            window.__releaseSlow = () => resolve(new Uint8Array(slow_bytes).buffer);
          });
        };
      }, [slow, fast]);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "a|1" });
      // The first document's analysis has asked for its bytes (the slow ones) before the state
      // moves on: on a busy machine it may not have started yet when the next state comes.
      await page.waitForFunction(() => window.__tarvixFake.calls.some((call) => call.command === "editor_document"),
                                 null, { timeout: 60000 });
      await push_state(page, { mode: "lecture", document: "b.pdf", key: "b|1" });
      await wait_for_formats(page);
      assert.equal((await footer(page)).formats, "A5");
      await page.evaluate(() => window.__releaseSlow());
      await wait_until_idle(page);
      assert.equal((await footer(page)).formats, "A5");
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "a|1" });
      assert.equal((await footer(page)).formats, "A4");
      assert.equal(await editor_calls(page), 2);
    });
  });

  test("measuring stops at the page limit while the count stays the declared one", async () => {
    await session.with_page("/index.html", {}, async ({ page }) => {
      const result = await page.evaluate(async ([url, bytes]) => {
        const formats = await import(url);
        const measured = await formats.measure_document(new Uint8Array(bytes), { max_pages: 2 });
        return { count: measured.page_count, sizes: measured.sizes.length, limit: formats.kMaxMeasuredPages };
      }, [`${kSourceMount}formats.js`, [...make_pdf([A4, A4, A5, A5, A3])]]);
      assert.deepEqual(result, { count: 5, sizes: 2, limit: 5000 });
    });
  });

  test("a tiny file that declares a billion pages neither hangs nor floods the bar", async () => {
    const bytes = make_shared_tree_pdf(10, 9);
    assert.ok(bytes.length < 2000);
    await with_bar({ replies: { editor_document: bytes_reply(bytes) } }, async (page) => {
      await push_state(page, { mode: "lecture", document: "bombe.pdf", key: "b|1" });
      await page.waitForFunction((text) => document.getElementById("formats").textContent !== "" ||
                                           document.getElementById("conseil").textContent === text,
                                 fr.notAnalysed, { timeout: 30000 });
      const shown = await footer(page);
      if (shown.formats !== "") assert.equal(shown.formats, "A4");
      // The bar still answers.
      await page.click("#ouvrir");
      await wait_for_command(page, "open_file_dialog");
    });
  });

  function tell_loading(page, loading) {
    return emit(page, "tarvix://document-loading", loading);
  }

  // The keys the bar asked `editor_document` about, in order, once each.
  async function keys_read(page) {
    return [...new Set((await commands_sent(page, "editor_document")).map((call) => call.args.key))];
  }

  // The analysis of a new document starts at the load's end, or at the bound when that end never
  // comes; whichever comes second then starts nothing more.
  const wait_cases = [
    { name: "the load's end", end: (page) => tell_loading(page, false),
      later: (page) => page.clock.fastForward(kLoadWaitMs) },
    { name: "the bound, for a load whose end never comes", end: (page) => page.clock.runFor(1),
      later: (page) => tell_loading(page, false) },
  ];
  for (const c of wait_cases) {
    test(`while the document view loads, a new document is announced at once and read once, at ${c.name}`, async () => {
      await with_bar({ replies: { editor_document: bytes_reply(make_pdf([A4, A3])) } }, async (page) => {
        await stop_the_clock(page);
        await tell_loading(page, true);
        await push_state(page, { mode: "lecture", document: "a.pdf", key: "k|1" });
        assert.deepEqual(await footer(page), { pages: "", formats: "", conseil: fr.analysing, strong: [], markup: 0 });
        // Just short of the bound, still nothing read.
        await page.clock.runFor(kLoadWaitMs - 1);
        assert.equal(await editor_calls(page), 0);
        await c.end(page);
        await wait_for_command(page, "editor_document");
        // PDF.js runs on real time from here.
        await page.clock.resume();
        await wait_for_formats(page);
        assert.deepEqual(await footer(page), {
          pages: "2 pages", formats: "A4 · A3",
          conseil: "Page plus grande que l'A4 (A3) : réduite pour tenir sur la feuille ; pour sa taille réelle, " +
                   "choisissez un papier A3 dans Mise en page › Taille du papier.",
          strong: ["Mise en page › Taille du papier"], markup: 0 });
        await c.later(page);
        await wait_until_idle(page);
        assert.equal(await document_reads(page), 1);
      });
    });
  }

  test("while the view loads, only the document still shown at the load's end is read", async () => {
    await with_bar({ replies: { editor_document: bytes_reply(make_pdf([A4])) } }, async (page) => {
      await stop_the_clock(page);
      // Another document replaces the first before the load ends.
      await tell_loading(page, true);
      await push_state(page, { mode: "lecture", document: "a.pdf", key: "a|1" });
      await push_state(page, { mode: "lecture", document: "b.pdf", key: "b|1" });
      await tell_loading(page, false);
      await wait_for_command(page, "editor_document");
      await page.clock.resume();
      await wait_for_formats(page);
      await wait_until_idle(page);
      assert.deepEqual(await keys_read(page), ["b|1"]);
      // A document left for the home page before the load ends is not read.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      await tell_loading(page, true);
      await push_state(page, { mode: "lecture", document: "c.pdf", key: "c|1" });
      await push_state(page, {});
      await tell_loading(page, false);
      await page.clock.runFor(kLoadWaitMs);
      assert.deepEqual(await keys_read(page), ["b|1"]);
      assert.equal((await footer(page)).conseil, fr.welcome);
      // A document already measured is shown at once, load or not.
      await tell_loading(page, true);
      await push_state(page, { mode: "lecture", document: "b.pdf", key: "b|1" });
      assert.deepEqual(await footer(page), { pages: "1 page", formats: "A4",
                                             conseil: "Pages A4 : imprimées à leur taille réelle (Mise en page › Échelle à 100 %).",
                                             strong: ["Mise en page › Échelle"], markup: 0 });
      // It comes back later: read then, as a new document.
      await tell_loading(page, false);
      await push_state(page, { mode: "lecture", document: "c.pdf", key: "c|1" });
      await wait_for_command(page, "editor_document", 2);
      assert.deepEqual(await keys_read(page), ["b|1", "c|1"]);
    });
  });

  test("the cache keeps the last 50 documents", async () => {
    const setup = { replies: { editor_document: bytes_reply(make_pdf([A4])) } };
    await with_bar(setup, async (page) => {
      const show = async (n) => {
        await emit(page, "tarvix://ui-state", { mode: "lecture", document: `${n}.pdf`, revision: 0, zones: 0,
                                                signature: false, page: 1, bookmark: null, tabs: [],
                                                unsaved: false, key: `/d/${n}.pdf|${n}` });
      };
      const analysed = async () => (await commands_sent(page, "editor_document")).length;
      for (let n = 1; n <= 51; n += 1) {
        await show(n);
        await page.waitForFunction((count) => window.__tarvixFake.calls
          .filter((call) => call.command === "editor_document").length >= count, n);
        await wait_for_formats(page);
      }
      assert.equal(await analysed(), 51);
      await show(2);
      await show(50);
      assert.equal(await analysed(), 51);
      await show(1);
      await wait_for_command(page, "editor_document", 52);
      await wait_for_formats(page);
      // Bringing the first back pushed out the second, the oldest left.
      await show(2);
      await wait_for_command(page, "editor_document", 53);
    });
  });
});
