// The editing page: PDF.js's viewer with our bridge, in headless chromium against the fake back
// end. The document, the free texts and the saved bytes are PDF.js's own, never stand-ins.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { new_context, open_page, open_page_in, still_box } from "./support/browser.mjs";
import { commands_sent, emit, recorded_calls, release, wait_for_command } from "./support/fake-backend.mjs";
import { document_settled, kViewer } from "./support/editor-page.mjs";
import { make_pdf, pdf_from_objects } from "./support/make-pdf.mjs";
import { kRepoRoot } from "./support/server.mjs";
import { catalogue, language_object, use_session } from "./support/session.mjs";

const session = use_session();
const kDocument = make_pdf([{ width: 595, height: 842 }, { width: 595, height: 842 }, { width: 842, height: 595 }]);
const kFonts = [
  { name: "Liberation Serif", family: "Liberation Serif" },
  { name: "DejaVu Sans", family: "DejaVu Sans" },
  { name: "écran \"large\"", family: "Ecran \\ \"Large\"" },
];
const french = catalogue("fr").interface.editeur;

// A page whose one free-text annotation (object 5) was saved by the program in "Vieille Police".
function document_with_free_text() {
  const stream = "0.5 g 10 10 20 20 re f";
  return pdf_from_objects([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> /Contents 4 0 R /Annots [5 0 R] >>",
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    "<< /Type /Annot /Subtype /FreeText /Rect [100 700 250 730] /Contents (Ancien texte) " +
      "/DA (/Helv 12 Tf 0 g) /F 4 /TarvixPolice (Vieille Police) >>",
  ]);
}

function replies(extra = {}) {
  return {
    editor_document: { bytes: [...kDocument] },
    installed_fonts: { ok: kFonts },
    editor_saved_fonts: { ok: [] },
    ...extra,
  };
}

// Opens the editing page and waits until PDF.js shows the document where it will stay.
async function with_editor(query, { replies: answers = replies(), langue, dialogs = [] } = {}, body) {
  const opened = await open_page(session.browser, session.server.origin, kViewer + query,
                                 { setup: { replies: answers, langue } });
  try {
    const { page } = opened;
    await document_settled(page);
    await body(opened);
    // Alerts are problems unless the test expects exactly these.
    const problems = await opened.problems();
    const alerts = problems.filter((p) => p.startsWith("dialog: "));
    assert.deepEqual(alerts, dialogs.map((text) => `dialog: ${text}`));
    assert.deepEqual(problems.filter((p) => !p.startsWith("dialog: ")), []);
  } finally {
    await opened.close();
  }
}

// Waits for a state only node can see, checking it again every 50 ms; at the bound, fails naming
// `what` it waited for.
async function until(condition, what, timeout_ms = 30000) {
  const deadline = Date.now() + timeout_ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout_ms} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A wait for `event` started before what causes it. A test that fails before awaiting it closes
// the page, which ends the wait too: that end is handled here, not left as a stray rejection
// that fails the whole file after the test.
function next_event(page, event, predicate) {
  const waited = page.waitForEvent(event, predicate);
  waited.catch(() => {});
  return waited;
}

function commands(page) {
  return recorded_calls(page).then((calls) => calls.map((call) => call.command));
}

function reply(page, command, answer) {
  return page.evaluate(([c, a]) => window.__tarvixFake.set_reply(c, a), [command, answer]);
}

async function free_text_mode(page) {
  const layer = ".page[data-page-number='1'] .annotationEditorLayer.freetextEditing:not(.disabled)";
  if (await page.locator(layer).count()) return;
  await page.click("#editorFreeTextButton:not([disabled])");
  // The mode is set before each page's layer takes clicks: wait for the first page's.
  await page.waitForSelector(layer);
}

// What each free text on the page holds, whether it is being edited and whether it has the focus.
function free_text_states(page) {
  return page.evaluate(() => [...document.querySelectorAll(".freeTextEditor .internal")]
    .map((e) => `${e.textContent}|${e.getAttribute("contenteditable")}|${document.activeElement === e}`));
}

function count_typed_texts(page, n, timeout) {
  return page.waitForFunction((wanted) => [...document.querySelectorAll(".freeTextEditor .internal")]
    .filter((e) => e.textContent.startsWith("Texte")).length === wanted, n, { timeout }).then(() => true, () => false);
}

// Makes one free text at line `i` of the first page and commits it with Escape.
async function add_free_text(page, box, i) {
  const before = await page.locator(".freeTextEditor").count();
  // Clear of the free-text toolbar, which opens under its button (left or right, by direction).
  // A click that only ends the previous editor's selection makes no new one: click again then.
  for (let attempt = 1; ; attempt += 1) {
    await page.mouse.click(box.x + box.width / 2, box.y + 250 + 80 * i);
    const made = await page.waitForFunction((n) => document.querySelectorAll(".freeTextEditor .internal").length > n,
                                            before, { timeout: 10000 }).then(() => true, () => false);
    if (made) break;
    assert.ok(attempt < 3, "PDF.js made no free text after three clicks");
  }
  // Keys typed before the new editor has the focus would go nowhere, or into the previous text
  // if it still held the focus: wait for an empty editor to hold it.
  await page.waitForFunction(() => document.activeElement?.classList.contains("internal") &&
                                   document.activeElement.textContent === "");
  await page.keyboard.type(`Texte ${i + 1}`);
  await page.keyboard.press("Escape");
  // The next click must land on the page, not in a text still being edited: it would only end
  // that edit and make no new text.
  await page.waitForFunction(() =>
    document.querySelector(".freeTextEditor .internal[contenteditable='true']") === null);
}

// Types `count` free texts on the first page, one below the other from line `first`, each
// committed with Escape.
async function add_free_texts(page, count, first = 0) {
  await free_text_mode(page);
  const box = await still_box(page.locator(".page").first());
  for (let i = first; i < first + count; i += 1) {
    // With the machine loaded, a text typed into a fresh editor is now and then not kept (the
    // editor ends up empty and PDF.js removes it): it is typed again, and the page's state told.
    for (let attempt = 1; ; attempt += 1) {
      await add_free_text(page, box, i);
      if (await count_typed_texts(page, i + 1, 10000)) break;
      const states = JSON.stringify(await free_text_states(page));
      assert.ok(attempt < 3, `free text ${i + 1} not kept after three tries; on the page: ${states}`);
      console.warn(`free text ${i + 1} not kept, typed again; on the page: ${states}`);
    }
  }
  if (!(await count_typed_texts(page, first + count, 30000))) {
    assert.fail(`free texts on the page: ${JSON.stringify(await free_text_states(page))}`);
  }
}

function editor_families(page) {
  return page.evaluate(() => [...document.querySelectorAll(".freeTextEditor .internal")].map((e) => e.style.fontFamily));
}

function bytes_of(call) {
  assert.equal(call.args.kind, "Uint8Array");
  return Buffer.from(call.args.bytes);
}

describe("editing page modes", () => {
  const cases = [
    // Only line editing sets `viewOnLoad` (1: the first page); the others keep PDF.js's default, its
    // own history of the document.
    { name: "no query", query: "", html: "", editing: 0, signature: true, fonts: true, view: 0 },
    { name: "another value", query: "?tarvix=autre", html: "", editing: 0, signature: true, fonts: true, view: 0 },
    { name: "redaction", query: "?tarvix=caviardage", html: "tarvix-caviardage", editing: -1, signature: false,
      fonts: false, view: 0 },
    // Line editing shows the edited document, which `text_document` gives.
    { name: "line editing", query: "?tarvix=modification", html: "tarvix-modification", editing: -1,
      signature: false, fonts: false, view: 1, source: "text_document" },
  ];
  for (const c of cases) {
    test(`${c.name}: the document from the program, the options of the mode`, async () => {
      const answers = replies({ text_document: { bytes: [...kDocument] }, text_lines: { ok: [] } });
      await with_editor(c.query, { replies: answers }, async ({ page }) => {
        const seen = await page.evaluate(() => {
          const options = window.PDFViewerApplicationOptions;
          return {
            pages: window.PDFViewerApplication.pagesCount,
            html: document.documentElement.className,
            editing: options.get("annotationEditorMode"),
            signature: options.get("enableSignatureEditor"),
            view: options.get("viewOnLoad"),
            fixed: [options.get("disablePreferences"), options.get("enableScripting"), options.get("defaultUrl"),
                    options.get("enableAltTextModelDownload"), options.get("enableGuessAltText")],
            fonts: Boolean(document.querySelector("#editorFreeTextParamsToolbar .tarvix-police #tarvixFreeTextFont")),
            shown: ["printButton", "secondaryPrint", "downloadButton", "secondaryDownload", "secondaryOpenFile",
                    "viewBookmark"].filter((id) => document.getElementById(id) &&
                                                   getComputedStyle(document.getElementById(id)).display !== "none"),
          };
        });
        assert.deepEqual(seen, {
          pages: 3, html: c.html, editing: c.editing, signature: c.signature, view: c.view,
          fixed: [true, false, "", false, false], fonts: c.fonts, shown: [],
        });
        const sent = await commands(page);
        const source = c.source ?? "editor_document";
        assert.equal(sent.filter((command) => command === source).length, 1);
        assert.equal(sent.filter((command) => ["editor_document", "text_document"].includes(command)).length, 1);
        assert.equal(sent.includes("installed_fonts"), c.fonts);
      });
    });
  }

  test("a document the program cannot give shows the opening failure", async () => {
    const answers = replies({ editor_document: { error: "fichier introuvable" } });
    const opened = await open_page(session.browser, session.server.origin, kViewer, { setup: { replies: answers } });
    try {
      await opened.page.waitForFunction(() => window.__tarvixFake.calls.some((c) => c.command === "editor_document"));
      // The alert may come and go (dismissed as it opens) before a wait for it could start: the
      // problems it left are what is waited for.
      await until(async () => (await opened.problems()).some((p) => p.startsWith("dialog")), "the page's alert");
      assert.deepEqual((await opened.problems()).filter((p) => p.startsWith("dialog")),
                       [`dialog: ${french.openFailed}\n\nfichier introuvable`]);
    } finally {
      await opened.close();
    }
  });
});

describe("where an editing page opens", () => {
  // PDF.js remembers, per document, the page it last showed; the program names no page.
  test("annotate and redaction open where PDF.js last showed the document, line editing on page 1", async () => {
    const context = await new_context(session.browser);
    const answers = replies({ text_document: { bytes: [...kDocument] }, text_lines: { ok: [] } });
    const open = async (query) => {
      const opened = await open_page_in(context, session.server.origin, kViewer + query, { setup: { replies: answers } });
      await document_settled(opened.page);
      return opened;
    };
    const shown = (opened) => opened.page.evaluate(() => window.PDFViewerApplication.page);
    try {
      const first = await open("");
      assert.equal(await shown(first), 1, "a document PDF.js never showed opens on its first page");
      await first.page.evaluate(() => { window.PDFViewerApplication.page = 3; });
      await first.page.waitForFunction(() => (JSON.parse(localStorage.getItem("pdfjs.history") ?? "{}").files ?? [])
        .some((file) => file.page === 3));
      assert.deepEqual(await first.problems(), []);
      await first.close();
      const cases = [
        { name: "annotate", query: "", page: 3 },
        { name: "redaction", query: "?tarvix=caviardage", page: 3 },
        { name: "line editing", query: "?tarvix=modification", page: 1 },
      ];
      for (const c of cases) {
        const opened = await open(c.query);
        assert.equal(await shown(opened), c.page, c.name);
        assert.equal((await commands_sent(opened.page, "editor_place")).length, 0, `${c.name}: no place reported`);
        assert.deepEqual(await opened.problems(), [], c.name);
        await opened.close();
      }
    } finally {
      await context.close();
    }
  });
});

describe("unsaved changes", () => {
  test("PDF.js's modified and reset hooks reach the program, and PDF.js's own still run", async () => {
    await with_editor("", {}, async ({ page }) => {
      await add_free_texts(page, 1);
      await wait_for_command(page, "editor_modified");
      const pdfjs_knows = await page.evaluate(() => window.PDFViewerApplication._annotationStorageModified === true);
      await page.evaluate(() => window.PDFViewerApplication.pdfDocument.annotationStorage.resetModified());
      await wait_for_command(page, "editor_modified", 2);
      assert.deepEqual(await commands_sent(page, "editor_modified"), [
        { command: "editor_modified", args: { modified: true } },
        { command: "editor_modified", args: { modified: false } },
      ]);
      assert.ok(pdfjs_knows);
      assert.equal(await page.evaluate(() => window.PDFViewerApplication._annotationStorageModified), undefined);
    });
  });
});

describe("saving an annotated copy", () => {
  const answers = [
    { name: "written", answer: { ok: true }, left: true, dialogs: [] },
    { name: "dialog cancelled", answer: { ok: false }, left: false, dialogs: [] },
    { name: "failed", answer: { error: "disque plein" }, left: false, dialogs: [`${french.saveFailed}\n\ndisque plein`] },
  ];
  for (const c of answers) {
    test(`free texts first, then PDF.js's bytes; ${c.name}`, async () => {
      await with_editor("", { replies: replies({ save_annotated_copy: c.answer }), dialogs: c.dialogs }, async ({ page }) => {
        await add_free_texts(page, 3);
        // One of the three deleted: it must not be sent.
        await page.click(".freeTextEditor:nth-of-type(2)");
        await page.keyboard.press("Delete");
        await page.waitForFunction(() => document.querySelectorAll(".freeTextEditor").length === 2);
        const alert = c.dialogs.length ? next_event(page, "dialog") : null;
        await page.keyboard.press("Control+s");
        await wait_for_command(page, "save_annotated_copy");
        if (c.left) await wait_for_command(page, "leave_editor");
        if (alert) await alert;
        const calls = await recorded_calls(page);
        const order = calls.map((call) => call.command).filter((command) => command !== "editor_modified");
        const texts = calls.find((call) => call.command === "editor_free_texts").args.texts;
        assert.deepEqual(texts.map(({ page: p, value, font }) => ({ p, value, font })),
                         [{ p: 0, value: "Texte 1", font: null }, { p: 0, value: "Texte 3", font: null }]);
        for (const text of texts) assert.equal(text.rect.length, 4);
        const saved = bytes_of(calls.find((call) => call.command === "save_annotated_copy"));
        assert.ok(saved.subarray(0, kDocument.length).equals(kDocument), "the original stays a prefix");
        assert.ok(saved.length > kDocument.length);
        const tail = order.slice(order.indexOf("editor_free_texts"));
        assert.deepEqual(tail, ["editor_free_texts", "save_annotated_copy", ...(c.left ? ["leave_editor"] : [])]);
        if (c.left) {
          assert.deepEqual((await commands_sent(page, "leave_editor"))[0].args, { next: null });
          assert.deepEqual((await commands_sent(page, "editor_modified")).at(-1).args, { modified: false });
          assert.equal((await commands_sent(page, "confirm_discard_changes")).length, 0);
        } else {
          // Nothing is lost: the texts stay and the page still counts as changed.
          assert.equal(await page.locator(".freeTextEditor").count(), 2);
          assert.deepEqual((await commands_sent(page, "editor_modified")).at(-1).args, { modified: true });
        }
      });
    });
  }

  test("tarvix://save-copy saves like Ctrl+S, and nothing is saved before a document is loaded", async () => {
    await with_editor("", {}, async ({ page }) => {
      await emit(page, "tarvix://save-copy", null);
      await wait_for_command(page, "save_annotated_copy");
      assert.deepEqual((await commands(page)).filter((c) => c !== "editor_modified").slice(-2),
                       ["editor_free_texts", "save_annotated_copy"]);
    });
    const answers = replies({ editor_document: { error: "illisible" } });
    const opened = await open_page(session.browser, session.server.origin, kViewer, { setup: { replies: answers } });
    try {
      await until(async () => (await opened.problems()).some((p) => p.startsWith("dialog")), "the page's alert");
      await opened.page.keyboard.press("Control+s");
      await emit(opened.page, "tarvix://save-copy", null);
      assert.deepEqual(await commands(opened.page), ["installed_fonts", "editor_saved_fonts", "editor_document"]);
    } finally {
      await opened.close();
    }
  });
});

describe("keys", () => {
  // `calls`: the first command the key sends the program; `dialogs`: the page's alerts. Printing
  // is refused by the page itself: it says where printing happens and asks the program nothing.
  const cases = [
    { name: "Ctrl+S saves", query: "", key: "Control+s", calls: ["editor_free_texts"], dialogs: [] },
    { name: "Ctrl+Shift+S saves", query: "", key: "Control+Shift+S", calls: ["editor_free_texts"], dialogs: [] },
    { name: "Ctrl+Alt+S is left to PDF.js", query: "", key: "Control+Alt+s", calls: [], dialogs: [] },
    { name: "Ctrl+P in annotation says where printing happens", query: "", key: "Control+p", calls: [],
      dialogs: [french.printBlocked] },
    { name: "Ctrl+Shift+P too", query: "", key: "Control+Shift+P", calls: [], dialogs: [french.printBlocked] },
    { name: "Ctrl+P in redaction names the redacted copy", query: "?tarvix=caviardage", key: "Control+p", calls: [],
      dialogs: [french.redactPrintBlocked] },
    { name: "Ctrl+O does nothing", query: "", key: "Control+o", calls: [], dialogs: [] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await with_editor(c.query, { dialogs: c.dialogs }, async ({ page }) => {
        const before = (await commands(page)).length;
        const chooser = [];
        page.on("filechooser", () => chooser.push("file chooser"));
        await page.evaluate(() => {
          window.__keys = [];
          window.addEventListener("keydown", (e) => { if (/^Key[SPO]$/.test(e.code)) window.__keys.push(e.code); });
        });
        const alert = c.dialogs.length ? next_event(page, "dialog") : null;
        await page.keyboard.press(c.key);
        if (alert) await alert;
        // Our listener calls the program from inside the key event: nothing arrives later.
        const after = (await commands(page)).slice(before);
        assert.deepEqual(after.slice(0, 1), c.calls);
        if (c.calls.length === 0) assert.deepEqual(after, []);
        assert.deepEqual(chooser, []);
        const ours = !c.key.includes("Alt");
        // Our keys never reach PDF.js's listeners on the window.
        assert.deepEqual(await page.evaluate(() => window.__keys), ours ? [] : ["KeyS"]);
      });
    });
  }

  // Line editing shares the general bridge's keys and print function; the texts follow the
  // injected language.
  const prints = [
    { name: "annotation", query: "", langue: undefined, text: french.printBlocked },
    { name: "redaction", query: "?tarvix=caviardage", langue: undefined, text: french.redactPrintBlocked },
    { name: "line editing", query: "?tarvix=modification", langue: undefined, text: french.printBlocked },
    { name: "redaction in English", query: "?tarvix=caviardage", langue: language_object("en"),
      text: catalogue("en").interface.editeur.redactPrintBlocked },
  ];
  for (const c of prints) {
    test(`window.print in ${c.name} shows the alert and prints nothing`, async () => {
      const answers = replies({ text_document: { bytes: [...kDocument] }, text_lines: { ok: [] } });
      await with_editor(c.query, { replies: answers, langue: c.langue, dialogs: [c.text] }, async ({ page }) => {
        const before = (await commands(page)).length;
        const alert = next_event(page, "dialog");
        await page.evaluate(() => window.print());
        assert.equal((await alert).type(), "alert");
        // The program is not asked to print, and PDF.js's own printing never lays out a sheet.
        assert.deepEqual((await commands(page)).slice(before).filter((command) => command.startsWith("print")), []);
        assert.equal(await page.evaluate(() => document.getElementById("printContainer")?.childElementCount ?? 0), 0);
      });
    });
  }
});

describe("leaving", () => {
  const cases = [
    { name: "nothing changed, back to reading", edits: 0, payload: null, confirm: undefined,
      expected: [["leave_editor", { next: null }]] },
    { name: "nothing changed, to another mode", edits: 0, payload: "caviardage", confirm: undefined,
      expected: [["leave_editor", { next: "caviardage" }]] },
    { name: "nothing changed, to a tab", edits: 0, payload: "onglet:3", confirm: undefined,
      expected: [["leave_editor", { next: "onglet:3" }]] },
    { name: "unsaved, the user discards", edits: 1, payload: "fermer:2", confirm: { ok: true },
      expected: [["confirm_discard_changes", { zones: false, signature: false }],
                 ["editor_modified", { modified: false }], ["leave_editor", { next: "fermer:2" }]] },
    { name: "unsaved, the user stays", edits: 1, payload: null, confirm: { ok: false },
      expected: [["confirm_discard_changes", { zones: false, signature: false }]] },
    { name: "unsaved, the question fails", edits: 1, payload: null, confirm: { error: "pas de fenêtre" },
      expected: [["confirm_discard_changes", { zones: false, signature: false }]], warning: "pas de fenêtre" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const answers = replies(c.confirm ? { confirm_discard_changes: c.confirm } : {});
      await with_editor("", { replies: answers }, async ({ page }) => {
        if (c.edits) {
          await add_free_texts(page, c.edits);
          await wait_for_command(page, "editor_modified");
        }
        const before = (await recorded_calls(page)).length;
        // A failed question ends the flow where it is: the page stays, the program hears no leave.
        const warned = c.warning ? next_event(page, "console", (message) => message.type() === "warning" &&
                                                                  message.text().includes(c.warning)) : null;
        await emit(page, "tarvix://leave-editor", c.payload);
        const last = c.expected.at(-1)[0];
        await page.waitForFunction(([command, from]) => window.__tarvixFake.calls.slice(from)
          .some((call) => call.command === command), [last, before]);
        if (warned) await warned;
        const after = (await recorded_calls(page)).slice(before).map((call) => [call.command, call.args]);
        assert.deepEqual(after, c.expected);
        if (c.edits) assert.equal(await page.locator(".freeTextEditor").count(), c.edits);
      });
    });
  }

  // The window's close arrives while the question about reading is up: one question, and the
  // page goes where the latest request says.
  for (const c of [
    { name: "a request during the question changes where the page goes", answer: true,
      expected: [["confirm_discard_changes", { zones: false, signature: false }],
                 ["editor_modified", { modified: false }], ["leave_editor", { next: "quitter" }]] },
    { name: "a request during the question is kept by the user's no", answer: false,
      expected: [["confirm_discard_changes", { zones: false, signature: false }]] },
  ]) {
    test(c.name, async () => {
      await with_editor("", { replies: replies({ confirm_discard_changes: { hold: true } }) }, async ({ page }) => {
        await add_free_texts(page, 1);
        await wait_for_command(page, "editor_modified");
        const before = (await recorded_calls(page)).length;
        await emit(page, "tarvix://leave-editor", null);
        await wait_for_command(page, "confirm_discard_changes");
        await emit(page, "tarvix://leave-editor", "quitter");
        assert.ok(await release(page, "confirm_discard_changes", { ok: c.answer }));
        if (c.answer) await wait_for_command(page, "leave_editor");
        else await page.waitForFunction(() => window.__tarvixFake.held_count("confirm_discard_changes") === 0);
        const after = (await recorded_calls(page)).slice(before).map((call) => [call.command, call.args]);
        assert.deepEqual(after, c.expected);
        if (!c.answer) {
          // The flow is over: a later request is settled afresh.
          await emit(page, "tarvix://leave-editor", "caviardage");
          await wait_for_command(page, "confirm_discard_changes", 2);
          assert.ok(await release(page, "confirm_discard_changes", { ok: false }));
        }
      });
    });
  }

  test("a refused leave keeps the page, without a dialog that could hold a navigation, and it can be left afterwards", async () => {
    const answers = replies({ leave_editor: { error: "Le fichier est introuvable." } });
    await with_editor("", { replies: answers }, async ({ page }) => {
      const warned = next_event(page, "console", (message) => message.type() === "warning" &&
                                                            message.text().includes("Le fichier est introuvable."));
      await emit(page, "tarvix://leave-editor", null);
      await warned;
      await reply(page, "leave_editor", { ok: null });
      await emit(page, "tarvix://leave-editor", "lecture");
      await wait_for_command(page, "leave_editor", 2);
      assert.deepEqual((await commands_sent(page, "leave_editor")).map((c) => c.args),
                       [{ next: null }, { next: "lecture" }]);
    });
  });

  test("the program's own navigation never meets PDF.js's question on leaving", async () => {
    await with_editor("", {}, async ({ page }) => {
      await add_free_texts(page, 1);
      const prompts = [];
      page.on("dialog", (dialog) => prompts.push(dialog.type()));
      await reply(page, "confirm_discard_changes", { ok: true });
      await emit(page, "tarvix://leave-editor", null);
      await wait_for_command(page, "leave_editor");
      // What the program does after `leave_editor`: navigate the page away.
      await page.goto(`${session.server.origin}/index.html`);
      assert.deepEqual(prompts, []);
    });
  });
});

describe("font of free texts", () => {
  test("the menu lists the installed families sorted by name, the default first", async () => {
    await with_editor("", {}, async ({ page }) => {
      await page.waitForFunction(() => document.querySelectorAll("#tarvixFreeTextFont option").length === 4);
      const menu = await page.evaluate(() => ({
        first: document.querySelector("#editorFreeTextParamsToolbar .editorParamsToolbarContainer").firstElementChild.className,
        label: document.querySelector(".tarvix-police .editorParamsLabel").textContent,
        options: [...document.querySelectorAll("#tarvixFreeTextFont option")]
          .map((o) => [o.textContent, o.value, o.style.fontFamily]),
      }));
      assert.deepEqual(menu, {
        first: "editorParamsSetter tarvix-police",
        label: french.fontLabel,
        options: [
          [french.fontDefault, "", ""],
          ["DejaVu Sans", "DejaVu Sans", '"DejaVu Sans"'],
          ["écran \"large\"", "Ecran \\ \"Large\"", '"Ecran \\\\ \\"Large\\""'],
          ["Liberation Serif", "Liberation Serif", '"Liberation Serif"'],
        ],
      });
    });
  });

  test("a change on three selected texts is one undo step, and new texts take the choice", async () => {
    await with_editor("", {}, async ({ page }) => {
      await add_free_texts(page, 3);
      await page.keyboard.press("Control+a");
      await page.waitForFunction(() => document.querySelectorAll(".freeTextEditor.selectedEditor").length === 3);
      await page.selectOption("#tarvixFreeTextFont", "Liberation Serif");
      assert.deepEqual(await editor_families(page), Array(3).fill('"Liberation Serif"'));
      assert.equal(await page.evaluate(() => localStorage.getItem("tarvix.police")), "Liberation Serif");
      const chosen = await page.evaluate(() => window.tarvixFonts.free_texts().map((t) => t.font));
      assert.deepEqual(chosen, Array(3).fill("Liberation Serif"));

      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => [...document.querySelectorAll(".freeTextEditor .internal")]
        .every((e) => e.style.fontFamily === ""));
      assert.deepEqual(await page.evaluate(() => window.tarvixFonts.free_texts().map((t) => t.font)), [null, null, null]);
      assert.equal(await page.locator(".freeTextEditor").count(), 3, "the undo touched the fonts only");

      await page.keyboard.press("Control+y");
      await page.waitForFunction(() => [...document.querySelectorAll(".freeTextEditor .internal")]
        .every((e) => e.style.fontFamily === '"Liberation Serif"'));

      // A new text takes the family last chosen; choosing the default forgets it.
      await page.keyboard.press("Escape");
      await add_free_texts(page, 1, 3);
      assert.deepEqual(await editor_families(page), Array(4).fill('"Liberation Serif"'));
      await page.selectOption("#tarvixFreeTextFont", "");
      assert.equal(await page.evaluate(() => localStorage.getItem("tarvix.police")), null);
    });
  });

  test("a family the document records but the system lacks is shown under its own name", async () => {
    const answers = replies({
      editor_document: { bytes: [...document_with_free_text()] },
      editor_saved_fonts: { ok: [{ id: "5R", font: "Vieille Police" }] },
    });
    await with_editor("", { replies: answers }, async ({ page }) => {
      await free_text_mode(page);
      await page.waitForSelector(".freeTextEditor .internal");
      await page.waitForFunction(() => document.querySelector(".freeTextEditor .internal").style.fontFamily ===
                                       '"Vieille Police"');
      await page.click(".freeTextEditor");
      await page.waitForFunction(() => document.getElementById("tarvixFreeTextFont").value === "Vieille Police");
      const options = await page.evaluate(() => [...document.querySelectorAll("#tarvixFreeTextFont option")]
        .map((o) => o.value));
      assert.deepEqual(options, ["", "DejaVu Sans", "Ecran \\ \"Large\"", "Liberation Serif", "Vieille Police"]);
      const saved = await page.evaluate(() => window.tarvixFonts.saved());
      assert.deepEqual(saved, { "5R": "Vieille Police" });
    });
  });
});

describe("languages", () => {
  const cases = [
    { name: "without a language object", langue: undefined, code: "fr", dir: "ltr", locale: null },
    { name: "French", langue: language_object("fr"), code: "fr", dir: "ltr", locale: "fr" },
    { name: "Arabic", langue: language_object("ar"), code: "ar", dir: "rtl", locale: "ar" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await with_editor("", { langue: c.langue }, async ({ page }) => {
        const texts = catalogue(c.code).interface.editeur;
        await page.waitForFunction(() => document.querySelectorAll("#tarvixFreeTextFont option").length === 4);
        const shown = await page.evaluate(() => ({
          label: document.querySelector(".tarvix-police .editorParamsLabel").textContent,
          default: document.querySelector("#tarvixFreeTextFont option").textContent,
          locale: window.PDFViewerApplicationOptions.get("localeProperties")?.lang ?? null,
          dir: document.documentElement.dir,
        }));
        // Without our language PDF.js keeps its own choice, the browser's.
        const locale = c.locale ?? await page.evaluate(() => navigator.language);
        assert.deepEqual(shown, { label: texts.fontLabel, default: texts.fontDefault, locale, dir: c.dir });
        if (c.langue) {
          await add_free_texts(page, 1);
          await page.waitForSelector("#editorFreeTextParamsToolbar", { state: "visible" });
          const folder = path.join(kRepoRoot, "build", "page-artifacts");
          fs.mkdirSync(folder, { recursive: true });
          await page.screenshot({ path: path.join(folder, `editor-${c.code}.png`) });
        }
      });
    });
  }
});
