// Renders PDF pages with the PDF.js of the built pages folder in headless chromium, annotations
// included as the viewer shows them, and writes each page as a binary PPM, so that a C++ test can
// compare what PDF.js shows with what pdftoppm and mutool show.
//
//   node pdfjs_raster.mjs <requests.json>
//
// requests: [{ "file": "/path/copy.pdf", "page": 1, "out": "/path/copy.pdfjs.ppm" }, ...]; a page
// PDF.js cannot show gets "<out>.error" holding the error's text instead.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch_browser } from "../pages/support/browser.mjs";
import { pages_dir, start_server } from "../pages/support/server.mjs";

const [requests_file] = process.argv.slice(2);
const requests = JSON.parse(fs.readFileSync(requests_file, "utf8"));

const blank = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-pdfjs-raster-"));
fs.writeFileSync(path.join(blank, "blank.html"), "<!doctype html><title>raster</title>");
const server = await start_server({ "/": blank, "/pdfjs/": path.join(pages_dir(), "pdfjs") });
const browser = await launch_browser();
try {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/blank.html`);
  for (const request of requests) {
    const data = fs.readFileSync(request.file).toString("base64");
    const answer = await page.evaluate(async ({ data, number }) => {
      try {
        const pdfjs = await import("/pdfjs/build/pdf.mjs");
        pdfjs.GlobalWorkerOptions.workerSrc = "/pdfjs/build/pdf.worker.mjs";
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        // One worker for every document: starting PDF.js's worker is most of a small page's time.
        window.raster_worker ??= new pdfjs.PDFWorker();
        const task = pdfjs.getDocument({ data: bytes, worker: window.raster_worker });
        const shown = await (await task.promise).getPage(number);
        const viewport = shown.getViewport({ scale: 1 });
        const canvas = document.createElement("canvas");
        canvas.width = Math.ceil(viewport.width);
        canvas.height = Math.ceil(viewport.height);
        const context = canvas.getContext("2d", { willReadFrequently: true });
        context.fillStyle = "#ffffff";
        context.fillRect(0, 0, canvas.width, canvas.height);
        // As the viewer (annotationMode 1): annotations' appearances drawn into the canvas, form fields included.
        await shown.render({ canvasContext: context, viewport, annotationMode: pdfjs.AnnotationMode.ENABLE }).promise;
        const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
        let rgb = "";
        for (let at = 0; at < rgba.length; at += 4) rgb += String.fromCharCode(rgba[at], rgba[at + 1], rgba[at + 2]);
        await task.destroy();
        return { width: canvas.width, height: canvas.height, rgb: btoa(rgb) };
      } catch (error) {
        return { error: String(error) };
      }
    }, { data, number: request.page ?? 1 });
    if (answer.error) {
      fs.writeFileSync(`${request.out}.error`, answer.error);
      continue;
    }
    const header = Buffer.from(`P6\n${answer.width} ${answer.height}\n255\n`, "latin1");
    fs.writeFileSync(request.out, Buffer.concat([header, Buffer.from(answer.rgb, "base64")]));
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(blank, { recursive: true, force: true });
}
