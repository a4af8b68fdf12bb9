// Opens the editing page (PDF.js's viewer with our bridge) against the fake back end and waits
// until PDF.js shows the document where it will stay.
import { open_page, still_box } from "./browser.mjs";

export const kViewer = "/pdfjs/web/viewer.html";

// PDF.js draws the first page before it sets its initial view (the remembered page, the
// document's own sidebar), and a sidebar that slides in resizes the pages once it is in place.
// A test that moves the view before both are over can see it moved back.
export function document_settled(page) {
  return page.waitForFunction(() => {
    const app = window.PDFViewerApplication;
    return app?.pdfDocument && app.isInitialViewSet && document.querySelector(".page[data-loaded]") &&
      !document.getElementById("outerContainer")?.classList.contains("viewsManagerMoving");
  });
}

export async function open_editor(session, query, setup) {
  const opened = await open_page(session.browser, session.server.origin, kViewer + query, { setup });
  await document_settled(opened.page);
  return opened;
}

// The page's problems other than the alerts a test expects.
export async function unexpected_problems(opened, alerts = []) {
  const problems = await opened.problems();
  const shown = problems.filter((p) => p.startsWith("dialog: ")).map((p) => p.slice("dialog: ".length));
  return { alerts: shown, others: problems.filter((p) => !p.startsWith("dialog: ")), expected: alerts };
}

// Sets PDF.js's zoom (1 = 100 %) and rotation and waits until the first page is drawn at them.
// One change at a time: PDF.js logs an error when a page is asked to render again mid-render.
export async function view_at(page, scale, rotation = 0) {
  const drawn = ([s, r]) => {
    const view = window.PDFViewerApplication.pdfViewer.getPageView(0);
    return view.viewport.rotation === r && (s === null || view.viewport.scale === s * (96 / 72)) &&
      view.renderingState === 3;
  };
  await page.waitForFunction(() => window.PDFViewerApplication.pdfViewer.getPageView(0).renderingState === 3);
  await page.evaluate((r) => { window.PDFViewerApplication.pdfViewer.pagesRotation = r; }, rotation);
  await page.waitForFunction(drawn, [null, rotation]);
  await page.evaluate((s) => { window.PDFViewerApplication.pdfViewer.currentScale = s; }, scale);
  await page.waitForFunction(drawn, [scale, rotation]);
}

// The first page's box on the screen, once it stands still.
export function first_page_box(page) {
  return still_box(page.locator(".page").first());
}
