// The line-editing page: boxes over the lines the program reports, the input in the line's look,
// commit, cancel, undo, save and leave, in PDF.js's real viewer against the fake back end.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { still_box } from "./support/browser.mjs";
import { commands_sent, emit, release, wait_for_command } from "./support/fake-backend.mjs";
import { open_editor, view_at } from "./support/editor-page.mjs";
import { make_pdf } from "./support/make-pdf.mjs";
import { catalogue, use_session } from "./support/session.mjs";

const session = use_session();
const kDocument = make_pdf([{ width: 595, height: 842 }]);
const kCss = 96 / 72;
const french = catalogue("fr").interface.editeur;

const kLines = [
  { index: 0, text: "Bonjour le monde", left: 72, bottom: 742, right: 272, top: 760, size: 14, font: "F1",
    family: "Liberation Serif", bold: true, italic: false, editable: true, edited: false },
  { index: 1, text: "Ligne figée", left: 72, bottom: 700, right: 200, top: 716, size: 12, font: "F2",
    family: "DejaVu Sans", bold: false, italic: false, editable: false, edited: false },
  { index: 2, text: "  ", left: 72, bottom: 650, right: 73, top: 662, size: 12, font: "F1",
    family: "Liberation Serif", bold: false, italic: true, editable: true, edited: true },
  { index: 3, text: "Contenu mal lu", left: 72, bottom: 600, right: 200, top: 616, size: 12, font: "F1",
    family: "Liberation Serif", bold: false, italic: false, editable: false, edited: false, misread: true },
];

async function with_lines(body, extra = {}) {
  const opened = await open_editor(session, "?tarvix=modification", {
    replies: { text_document: { bytes: [...kDocument] }, text_lines: { ok: kLines }, edit_text_line: { ok: null },
      ...extra },
  });
  try {
    const { page } = opened;
    await view_at(page, 1);
    await page.waitForFunction(() => document.querySelectorAll(".tarvix-lignes .tarvix-ligne").length === 4);
    await body(page);
    const problems = (await opened.problems()).filter((p) => !p.startsWith("dialog: "));
    assert.deepEqual(problems, []);
  } finally {
    await opened.close();
  }
}

const box = (page, index) => page.locator(".tarvix-ligne").nth(index);
const count = async (page, command) => (await commands_sent(page, command)).length;

describe("line boxes", () => {
  test("each line gets a box on its rectangle, with its tooltip and state", async () => {
    await with_lines(async (page) => {
      const layer = await still_box(page.locator(".tarvix-lignes").first());
      const first = await still_box(box(page, 0));
      assert.ok(Math.abs(first.x - layer.x - 72 * kCss) < 1);
      assert.ok(Math.abs(first.y - layer.y - (842 - 760) * kCss) < 1);
      assert.ok(Math.abs(first.width - 200 * kCss) < 1);
      assert.equal(await box(page, 0).getAttribute("title"), french.editLine);
      assert.equal(await box(page, 1).getAttribute("title"), french.lineLocked);
      assert.match(await box(page, 1).getAttribute("class"), /\bbloquee\b/);
      // A line locked because readers read the page's content otherwise says so, not the font.
      assert.equal(await box(page, 3).getAttribute("title"), french.lineMisread);
      assert.match(await box(page, 3).getAttribute("class"), /\bbloquee\b/);
      assert.match(await box(page, 2).getAttribute("class"), /\bmodifiee\b/);
      // A line emptied by an edit keeps a box as wide as its font size.
      assert.ok((await still_box(box(page, 2))).width >= 12 * kCss - 0.5);
      assert.equal(await page.locator("#editorModeButtons").isVisible(), false);
    });
  });

  test("a locked line opens nothing; Enter on an unchanged text sends nothing", async () => {
    await with_lines(async (page) => {
      await box(page, 1).click();
      assert.equal(await page.locator(".tarvix-saisie").count(), 0);
      await box(page, 0).click();
      const input = page.locator(".tarvix-saisie");
      await input.waitFor();
      assert.equal(await input.inputValue(), "Bonjour le monde");
      const look = await input.evaluate((e) => ({ family: e.style.fontFamily, size: parseFloat(e.style.fontSize),
        weight: e.style.fontWeight }));
      assert.equal(look.family, '"Liberation Serif", sans-serif');
      assert.ok(Math.abs(look.size - 14 * kCss) < 0.01, `font size ${look.size}`);
      assert.equal(look.weight, "bold");
      await page.keyboard.press("Enter");
      await input.waitFor({ state: "detached" });
      assert.equal(await count(page, "edit_text_line"), 0);
      assert.equal(await box(page, 0).isVisible(), true);
    });
  });

  test("a changed line is sent, the document reopened and the edit counted as unsaved", async () => {
    await with_lines(async (page) => {
      await box(page, 0).click();
      const input = page.locator(".tarvix-saisie");
      await input.fill("Bonsoir");
      await page.keyboard.press("Enter");
      await wait_for_command(page, "text_document", 2);
      const [sent] = await commands_sent(page, "edit_text_line");
      assert.deepEqual(sent.args, { page: 0, index: 0, text: "Bonsoir" });
      await page.waitForFunction(() => window.tarvixText.modified && !window.tarvixText.busy);
      await page.waitForFunction(() => document.querySelectorAll(".tarvix-lignes .tarvix-ligne").length === 4);
    });
  });

  test("Escape cancels; a click on another line while editing only commits", async () => {
    await with_lines(async (page) => {
      await box(page, 0).click();
      await page.locator(".tarvix-saisie").fill("Annulé");
      await page.keyboard.press("Escape");
      await page.locator(".tarvix-saisie").waitFor({ state: "detached" });
      assert.equal(await count(page, "edit_text_line"), 0);
      await box(page, 0).click();
      await page.locator(".tarvix-saisie").fill("Validé");
      await box(page, 2).click();
      await wait_for_command(page, "edit_text_line");
      await page.waitForFunction(() => !window.tarvixText.busy);
      assert.equal(await page.locator(".tarvix-saisie").count(), 0, "the second click opened nothing");
    });
  });

  test("Ctrl+Z undoes a line outside the input and is the input's own inside it", async () => {
    await with_lines(async (page) => {
      await box(page, 0).click();
      await page.locator(".tarvix-saisie").fill("abc");
      await page.keyboard.press("Control+z");
      assert.equal(await count(page, "undo_text_edit"), 0);
      await page.keyboard.press("Escape");
      await page.locator(".tarvix-saisie").waitFor({ state: "detached" });
      await page.evaluate(() => window.__tarvixFake.set_reply("undo_text_edit", { ok: false }));
      await page.locator("#viewerContainer").click({ position: { x: 5, y: 5 } });
      await page.keyboard.press("Control+z");
      await wait_for_command(page, "undo_text_edit");
      await wait_for_command(page, "text_document", 2);
      await page.waitForFunction(() => !window.tarvixText.busy && window.tarvixText.modified === false);
    });
  });

  test("saving with an open changed edit commits it first, then saves the copy", async () => {
    await with_lines(async (page) => {
      await box(page, 0).click();
      await page.locator(".tarvix-saisie").fill("Nouveau");
      await page.keyboard.press("Control+s");
      await wait_for_command(page, "save_edited_copy");
      const order = (await page.evaluate(() => window.__tarvixFake.calls.map((c) => c.command)))
        .filter((c) => ["edit_text_line", "save_edited_copy"].includes(c));
      assert.deepEqual(order, ["edit_text_line", "save_edited_copy"]);
    }, { save_edited_copy: { ok: false } });
  });

  test("leaving with only an open changed edit asks first; staying keeps the typed text", async () => {
    await with_lines(async (page) => {
      await box(page, 0).click();
      const input = page.locator(".tarvix-saisie");
      await input.fill("Pas encore validé");
      await emit(page, "tarvix://leave-editor", "lecture");
      await wait_for_command(page, "confirm_discard_changes");
      const [ask] = await commands_sent(page, "confirm_discard_changes");
      assert.deepEqual(ask.args, { edits: true });
      // The question takes the focus away while it is open: nothing is committed behind it.
      await input.evaluate((element) => element.blur());
      await page.evaluate(() => window.__tarvixFake.release("confirm_discard_changes", { ok: false }));
      await page.waitForFunction(() => document.activeElement?.classList.contains("tarvix-saisie"));
      assert.equal(await input.inputValue(), "Pas encore validé", "the typed text is still there");
      assert.equal(await count(page, "edit_text_line"), 0, "nothing was sent behind the question");
      assert.equal(await count(page, "leave_editor"), 0);
      // Enter then commits it as any edit.
      await page.keyboard.press("Enter");
      await wait_for_command(page, "edit_text_line");
      const [sent] = await commands_sent(page, "edit_text_line");
      assert.deepEqual(sent.args, { page: 0, index: 0, text: "Pas encore validé" });
    }, { confirm_discard_changes: { hold: true } });
  });

  test("leaving with an open changed edit and confirming drops it and leaves", async () => {
    await with_lines(async (page) => {
      await box(page, 0).click();
      await page.locator(".tarvix-saisie").fill("Abandonné");
      await emit(page, "tarvix://leave-editor", "lecture");
      await wait_for_command(page, "leave_editor");
      assert.equal(await count(page, "edit_text_line"), 0, "the dropped text was not sent");
      assert.equal(await page.locator(".tarvix-saisie").count(), 0);
    }, { confirm_discard_changes: { ok: true } });
  });

  // Read clicked right after an edit, while the edited document is reloading.
  for (const c of [
    { name: "a leave asked during the reload after an edit waits for it, then asks about the edit", answer: false,
      expected: ["edit_text_line", "text_document", "confirm_discard_changes"] },
    { name: "the edit given up after the reload leaves as asked", answer: true,
      expected: ["edit_text_line", "text_document", "confirm_discard_changes", "leave_editor"] },
  ]) {
    test(c.name, async () => {
      await with_lines(async (page) => {
        await box(page, 0).click();
        await page.locator(".tarvix-saisie").fill("Bonsoir");
        await page.keyboard.press("Enter");
        await wait_for_command(page, "text_document", 2);
        assert.equal(await page.evaluate(() => window.tarvixText.busy), true);
        await emit(page, "tarvix://leave-editor", null);
        assert.equal(await count(page, "confirm_discard_changes"), 0, "nothing is asked while the page reloads");
        assert.ok(await release(page, "text_document", { bytes: [...kDocument] }));
        await wait_for_command(page, "confirm_discard_changes");
        const [ask] = await commands_sent(page, "confirm_discard_changes");
        assert.deepEqual(ask.args, { edits: true });
        if (c.answer) {
          await wait_for_command(page, "leave_editor");
          assert.deepEqual((await commands_sent(page, "leave_editor"))[0].args, { next: null });
        }
        const order = (await page.evaluate(() => window.__tarvixFake.calls.map((call) => call.command)))
          .filter((command) => c.expected.includes(command));
        assert.deepEqual(order.slice(order.indexOf("edit_text_line")), c.expected);
        assert.equal(await page.evaluate(() => window.tarvixText.modified), true);
      }, { text_document: [{ bytes: [...kDocument] }, { hold: true }], confirm_discard_changes: { ok: c.answer } });
    });
  }

  test("leaving with nothing changed goes straight on", async () => {
    await with_lines(async (page) => {
      await emit(page, "tarvix://leave-editor", "edition");
      await wait_for_command(page, "leave_editor");
      const [sent] = await commands_sent(page, "leave_editor");
      assert.deepEqual(sent.args, { next: "edition" });
      assert.equal(await count(page, "confirm_discard_changes"), 0);
    });
  });
});

describe("the place across reloads and in the program", () => {
  // Four pages, opened with PDF.js's sidebar by the document's own wish; a line mid-page.
  const kPages = make_pdf(Array.from({ length: 4 }, () => ({ width: 595, height: 842 })), { page_mode: "UseThumbs" });
  const kMidLine = [{ ...kLines[0], bottom: 420, top: 436, text: "Au milieu" }];

  async function with_pages(query, body) {
    const opened = await open_editor(session, `?tarvix=modification${query}`, {
      replies: { text_document: { bytes: [...kPages] }, text_lines: { ok: kMidLine }, edit_text_line: { ok: null } },
    });
    try {
      await body(opened.page);
      const problems = (await opened.problems()).filter((p) => !p.startsWith("dialog: "));
      assert.deepEqual(problems, []);
    } finally {
      await opened.close();
    }
  }

  // What the user sees of the place: zoom, scroll, sidebar, page.
  const place = (page) => page.evaluate(() => {
    const app = window.PDFViewerApplication;
    const container = app.pdfViewer.container;
    return { scale: app.pdfViewer.currentScale, top: container.scrollTop, left: container.scrollLeft,
      sidebar: app.viewsManager.isOpen, page: app.page };
  });

  test("Enter keeps the zoom, the point in view and a sidebar the user closed", async () => {
    await with_pages("", async (page) => {
      await page.waitForFunction(() => window.PDFViewerApplication.viewsManager.isOpen);
      await page.locator("#viewsManagerToggleButton").click();
      await page.waitForFunction(() => !window.PDFViewerApplication.viewsManager.isOpen);
      await page.evaluate(() => { window.PDFViewerApplication.pdfViewer.currentScaleValue = "1.5"; });
      // Halfway down page 2, its middle line in view; PDF.js reports the place it then shows.
      await page.evaluate(() => {
        const app = window.PDFViewerApplication;
        const view = app.pdfViewer.getPageView(1);
        app.pdfViewer.container.scrollTop = view.div.offsetTop + view.div.clientHeight / 2 - 200;
      });
      const line = page.locator('.page[data-page-number="2"] .tarvix-ligne');
      await line.waitFor();
      await page.waitForFunction(() => window.PDFViewerApplication.page === 2);
      const before = await place(page);
      assert.equal(before.scale, 1.5);
      assert.ok(before.top > 0);
      await line.click();
      await page.locator(".tarvix-saisie").fill("Changée");
      await page.keyboard.press("Enter");
      await wait_for_command(page, "text_document", 2);
      await page.waitForFunction(() => window.tarvixText.modified && !window.tarvixText.busy);
      const after = await place(page);
      assert.equal(after.scale, before.scale);
      assert.ok(Math.abs(after.top - before.top) <= 2, `scrolled to ${after.top} instead of ${before.top}`);
      assert.ok(Math.abs(after.left - before.left) <= 2, `scrolled to ${after.left} instead of ${before.left}`);
      assert.equal(after.sidebar, false, "the sidebar stays closed");
      assert.equal(after.page, 2);
      // The lines of the page in view come back after the reload.
      await line.waitFor();
    });
  });

  test("an open sidebar stays open across a reload", async () => {
    await with_pages("", async (page) => {
      await page.waitForFunction(() => window.PDFViewerApplication.viewsManager.isOpen);
      await page.locator(".tarvix-ligne").first().click();
      await page.locator(".tarvix-saisie").fill("Changée");
      await page.keyboard.press("Enter");
      await wait_for_command(page, "text_document", 2);
      await page.waitForFunction(() => window.tarvixText.modified && !window.tarvixText.busy);
      assert.equal((await place(page)).sidebar, true);
    });
  });

  test("a line edited on page 3 tells the program nothing of the place", async () => {
    await with_pages("", async (page) => {
      await page.evaluate(() => { window.PDFViewerApplication.page = 3; });
      await page.waitForFunction(() => window.PDFViewerApplication.page === 3);
      const line = page.locator('.page[data-page-number="3"] .tarvix-ligne');
      await line.click();
      await page.locator(".tarvix-saisie").fill("Changée");
      await page.keyboard.press("Enter");
      await wait_for_command(page, "text_document", 2);
      await page.waitForFunction(() => window.tarvixText.modified && !window.tarvixText.busy);
      assert.equal(await page.evaluate(() => window.PDFViewerApplication.page), 3);
      const sent = await page.evaluate(() => window.__tarvixFake.calls.map((call) => call.command));
      assert.equal(sent.includes("editor_place"), false, sent.join(", "));
    });
  });
});
