// Renders PDF pages with the PDF.js of the built pages folder in headless chromium and writes the
// colours at given points, so that a C++ test can ask what a copy shows in PDF.js as it asks
// pdftoppm and mutool.
//
//   node pdfjs_pixels.mjs <requests.json> <answers.json>
//
// requests: [{ "file": "/path/copy.pdf", "page": 1, "points": [[x, y], ...] }, ...], points in
// the page's user space; answers: for each request, the [r, g, b] of each point in order, or
// { "error": text } when PDF.js could not show the page.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch_browser } from "../pages/support/browser.mjs";
import { pages_dir, start_server } from "../pages/support/server.mjs";

const [requests_file, answers_file] = process.argv.slice(2);
const requests = JSON.parse(fs.readFileSync(requests_file, "utf8"));

// A page of the server's origin to run PDF.js from; the pages folder has none that stays quiet.
const blank = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-pdfjs-pixels-"));
fs.writeFileSync(path.join(blank, "blank.html"), "<!doctype html><title>pixels</title>");
const server = await start_server({ "/": blank, "/pdfjs/": path.join(pages_dir(), "pdfjs") });
const browser = await launch_browser();
try {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/blank.html`);
  const answers = [];
  for (const request of requests) {
    const data = fs.readFileSync(request.file).toString("base64");
    answers.push(
      await page.evaluate(async ({ data, number, points }) => {
        try {
          const pdfjs = await import("/pdfjs/build/pdf.mjs");
          pdfjs.GlobalWorkerOptions.workerSrc = "/pdfjs/build/pdf.worker.mjs";
          const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
          const task = pdfjs.getDocument({ data: bytes });
          const shown = await (await task.promise).getPage(number);
          const viewport = shown.getViewport({ scale: 1 });
          const canvas = document.createElement("canvas");
          canvas.width = Math.ceil(viewport.width);
          canvas.height = Math.ceil(viewport.height);
          const context = canvas.getContext("2d", { willReadFrequently: true });
          await shown.render({ canvasContext: context, viewport }).promise;
          const colours = points.map(([x, y]) => {
            const [column, row] = viewport.convertToViewportPoint(x, y);
            const pixel = context.getImageData(Math.floor(column), Math.floor(row), 1, 1).data;
            return [pixel[0], pixel[1], pixel[2]];
          });
          await task.destroy();
          return colours;
        } catch (error) {
          return { error: String(error) };
        }
      }, { data, number: request.page ?? 1, points: request.points }),
    );
  }
  fs.writeFileSync(answers_file, JSON.stringify(answers));
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(blank, { recursive: true, force: true });
}
