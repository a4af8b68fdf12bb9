// Writes small PDF files for the page tests: one page per entry, each with its own media box and
// rotation, and a cross-reference table whose offsets are computed, not typed.

// Numbers the objects from 1 and writes the file around them.
export function pdf_from_objects(objects) {
  let text = "%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n";
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(Buffer.byteLength(text, "latin1"));
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(text, "latin1");
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, "latin1");
}

// pages: [{ width, height, rotate? }] in points; padding: the size of an unused stream written
// after the pages, to make a large file that a reader needs only the ends of; page_mode: the
// catalogue's /PageMode ("UseThumbs" asks viewers to open with their sidebar).
export function make_pdf(pages, { padding = 0, page_mode = null } = {}) {
  const page_ids = pages.map((_, index) => 3 + index * 2);
  const objects = [
    `<< /Type /Catalog /Pages 2 0 R${page_mode ? ` /PageMode /${page_mode}` : ""} >>`,
    `<< /Type /Pages /Count ${pages.length} /Kids [${page_ids.map((id) => `${id} 0 R`).join(" ")}] >>`,
  ];
  pages.forEach((page, index) => {
    const rotate = page.rotate ? ` /Rotate ${page.rotate}` : "";
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${page.width} ${page.height}]${rotate} ` +
                 `/Resources << >> /Contents ${page_ids[index] + 1} 0 R >>`);
    const stream = "0.5 g 10 10 20 20 re f";
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  });
  if (padding > 0) objects.push(`<< /Length ${padding} >>\nstream\n${"%".repeat(padding)}\nendstream`);
  return pdf_from_objects(objects);
}

// A page tree whose every level lists one node fan_out times: a few hundred bytes that declare
// fan_out ** depth pages.
export function make_shared_tree_pdf(fan_out, depth) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>"];
  for (let level = 0; level < depth; level += 1) {
    const id = 2 + level;
    const parent = level === 0 ? "" : ` /Parent ${id - 1} 0 R`;
    const kids = Array(fan_out).fill(`${id + 1} 0 R`).join(" ");
    objects.push(`<< /Type /Pages${parent} /Count ${fan_out ** (depth - level)} /Kids [${kids}] >>`);
  }
  objects.push(`<< /Type /Page /Parent ${depth + 1} 0 R /MediaBox [0 0 595 842] >>`);
  return pdf_from_objects(objects);
}

// Millimetres to points, for pages described by their paper size.
export function mm(value) {
  return (value * 72) / 25.4;
}
