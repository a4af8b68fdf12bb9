// What PDF.js draws of a PDF's first page, for the signing tests: the text its canvas shows with
// the form fields left to the page's HTML layer (as the viewer shows the page), the same with
// every annotation drawn on the canvas (as it prints), and the form fields' values.
// Usage: node pdfjs_drawn_text.mjs <file.pdf>; prints one JSON object.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const pdfjs = await import(path.join(root, "node_modules", "pdfjs-dist", "legacy", "build", "pdf.mjs"));

const data = new Uint8Array(fs.readFileSync(process.argv[2]));
const document = await pdfjs.getDocument({ data, isEvalSupported: false, verbosity: 0 }).promise;
const page = await document.getPage(1);

async function drawn_text(annotationMode) {
  const list = await page.getOperatorList({ annotationMode });
  const texts = [];
  list.fnArray.forEach((fn, i) => {
    if (fn !== pdfjs.OPS.showText) return;
    texts.push(list.argsArray[i][0].map((glyph) => (typeof glyph === "object" && glyph ? glyph.unicode : "")).join(""));
  });
  return texts;
}

const fields = {};
for (const annotation of await page.getAnnotations()) {
  if (annotation.fieldName) fields[annotation.fieldName] = annotation.fieldValue ?? null;
}
console.log(JSON.stringify({
  viewer: await drawn_text(pdfjs.AnnotationMode.ENABLE_FORMS),
  printed: await drawn_text(pdfjs.AnnotationMode.ENABLE),
  fields,
}));
