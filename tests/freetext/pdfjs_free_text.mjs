// Reads the text that PDF.js, from the built pages folder in headless chromium, finds in the
// free-text annotations of page 1 of each file: the lines it gives the annotation layer and the
// annotate mode's editor when the copy is edited again. Prints one JSON object, file -> the lines
// of each free text in page order, or {"error": text}.
//
//   node pdfjs_free_text.mjs <file.pdf>...
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch_browser } from "../pages/support/browser.mjs";
import { pages_dir, start_server } from "../pages/support/server.mjs";

const files = process.argv.slice(2);
const blank = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-pdfjs-text-"));
fs.writeFileSync(path.join(blank, "blank.html"), "<!doctype html><title>text</title>");
const server = await start_server({ "/": blank, "/pdfjs/": path.join(pages_dir(), "pdfjs") });
const browser = await launch_browser();
const answers = {};
try {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/blank.html`);
  for (const file of files) {
    const data = fs.readFileSync(file).toString("base64");
    answers[file] = await page.evaluate(async (data) => {
      try {
        const pdfjs = await import("/pdfjs/build/pdf.mjs");
        pdfjs.GlobalWorkerOptions.workerSrc = "/pdfjs/build/pdf.worker.mjs";
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const task = pdfjs.getDocument({ data: bytes });
        const shown = await (await task.promise).getPage(1);
        const annotations = await shown.getAnnotations({ intent: "display" });
        const lines = annotations
          .filter((annotation) => annotation.annotationType === pdfjs.AnnotationType.FREETEXT)
          .map((annotation) => annotation.textContent ?? null);
        await task.destroy();
        return lines;
      } catch (error) {
        return { error: String(error) };
      }
    }, data);
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(blank, { recursive: true, force: true });
}
process.stdout.write(JSON.stringify(answers));
