// The links PDF.js makes from the URLs in a page's text, when the page is drawn again while its
// annotation layer still waits for its annotations: the first drawing must not link into the
// cancelled layer or into the one that replaced it before that one is rendered, and the links
// still come once the page is drawn.
import assert from "node:assert/strict";
import { test } from "node:test";
import { open_editor } from "./support/editor-page.mjs";
import { pdf_from_objects } from "./support/make-pdf.mjs";
import { use_session } from "./support/session.mjs";

const session = use_session();
const kPages = 6;
const kHeldPage = 5;  // far enough down not to be drawn when the document opens
const kUrl = "https://example.org/tarvix";

// kPages A4 pages, each with one line of Helvetica naming a web address.
function pdf_with_urls() {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", null,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"];
  const kids = [];
  for (let index = 0; index < kPages; index += 1) {
    const id = objects.length + 1;
    kids.push(`${id} 0 R`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> ` +
                 `/Contents ${id + 1} 0 R >>`);
    const stream = `BT /F1 18 Tf 72 700 Td (Page ${index + 1}: ${kUrl}/${index + 1}) Tj ET`;
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Count ${kPages} /Kids [${kids.join(" ")}] >>`;
  return pdf_from_objects(objects);
}

test("a page zoomed while its annotations load gets its links once, with no error", async () => {
  const opened = await open_editor(session, "?tarvix=edition", {
    replies: { editor_document: { bytes: [...pdf_with_urls()] }, installed_fonts: { ok: [] },
      editor_saved_fonts: { ok: [] } },
  });
  try {
    const { page } = opened;
    // Page proxies are cached: the held page's view asks this very object for its annotations.
    // Each of its requests waits until the test lets it go, in order.
    const undrawn = await page.evaluate(async (number) => {
      const app = window.PDFViewerApplication;
      const view = app.pdfViewer.getPageView(number - 1);
      const proxy = await app.pdfDocument.getPage(number);
      const held = (window.__heldAnnotations = []);
      window.__layersRendered = 0;
      app.eventBus.on("annotationlayerrendered", (event) => {
        if (event.pageNumber === number) window.__layersRendered += 1;
      });
      const original = proxy.getAnnotations.bind(proxy);
      proxy.getAnnotations = (...args) => new Promise((resolve, reject) => {
        held.push(() => original(...args).then(resolve, reject));
      });
      return view.renderingState === 0 && !view.annotationLayer;
    }, kHeldPage);
    assert.ok(undrawn, "the held page was drawn before the test could hold it");

    // The page is drawn; its annotation layer waits for the annotations.
    await page.evaluate((number) => { window.PDFViewerApplication.page = number; }, kHeldPage);
    await page.waitForFunction((number) => {
      const view = window.PDFViewerApplication.pdfViewer.getPageView(number - 1);
      return window.__heldAnnotations.length === 1 && view.renderingState === 3 && view.textLayer?.div;
    }, kHeldPage);

    // A new zoom cancels that layer and draws the page again with a new one, which waits too.
    await page.evaluate(() => { window.PDFViewerApplication.pdfViewer.currentScale = 1.5; });
    await page.waitForFunction((number) => {
      const view = window.PDFViewerApplication.pdfViewer.getPageView(number - 1);
      return window.__heldAnnotations.length === 2 && view.renderingState === 3;
    }, kHeldPage);

    // The first drawing goes on: its layer was cancelled, the page's new one is not rendered.
    await page.evaluate(() => window.__heldAnnotations[0]());
    await page.waitForFunction(() => window.__layersRendered === 1);
    // Linking follows the layer's event within the same task: a timer set now runs after it.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.deepEqual(await opened.problems(), []);

    // The second drawing renders its layer and links the text's address into it.
    await page.evaluate(() => window.__heldAnnotations[1]());
    const links = page.locator(`.page[data-page-number="${kHeldPage}"] .annotationLayer a[href^="${kUrl}"]`);
    await links.first().waitFor({ state: "attached" });
    assert.deepEqual(await links.evaluateAll((all) => all.map((a) => a.href)), [`${kUrl}/${kHeldPage}`]);
    assert.deepEqual(await opened.problems(), []);
  } finally {
    await opened.close();
  }
});
