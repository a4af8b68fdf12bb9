// The editing tools in the real program under Xvfb, driven by the pointer and the keyboard:
// redaction shapes drawn on two pages and over a filled form, a signature frame signed through
// the certificate picker with a throw-away NSS database, and a text line rewritten, undone and
// rewritten again. Every copy is judged by tools of its own: qpdf, pdftoppm, pdftotext, pdfsig.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir, useX } from './harness.mjs';
import { Session, readerLoad, slow } from './page_session.mjs';
import { pdf_from_objects } from '../pages/support/make-pdf.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const french = JSON.parse(readFileSync(path.resolve(here, '../../dist/locales/fr.json'), 'utf8'));
const pageWidth = 420;
const pageHeight = 300;
const x = useX();

// Landscape pages in Helvetica (not embedded), one content stream each, written object by object.
function pdfBytes(contents) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  const kids = [];
  for (const content of contents) {
    kids.push(`${objects.length + 1} 0 R`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] ` +
      `/Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length + 2} 0 R >>`);
    objects.push(`<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${contents.length} >>`;
  return pdf_from_objects(objects);
}

const textLine = (left, bottom, size, text) => `BT /F1 ${size} Tf ${left} ${bottom} Td (${text}) Tj ET`;

// A document the test made, checked sound by qpdf before the program sees it.
function writeDocument(folder, name, contents) {
  const file = path.join(folder, name);
  writeFileSync(file, pdfBytes(contents));
  execFileSync('qpdf', ['--check', file]);
  return file;
}

function qpdfCheck(file) {
  const result = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
  assert.equal(result.status, 0, `qpdf --check ${file}:\n${result.stdout}${result.stderr}`);
}

// Colour of a page point (PDF units, origin bottom left) in a 72 dpi rendering: [r, g, b].
function renderedColour(file, page, px, py) {
  const stem = path.join(path.dirname(file), `render-${path.basename(file, '.pdf')}-${page}`);
  execFileSync('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page), '-singlefile', '-png', file, stem]);
  const text = execFileSync('convert', [`${stem}.png`, '-format', `%[fx:int(255*p{${Math.round(px)},${Math.round(pageHeight - py)}}.r)] ` +
    `%[fx:int(255*p{${Math.round(px)},${Math.round(pageHeight - py)}}.g)] %[fx:int(255*p{${Math.round(px)},${Math.round(pageHeight - py)}}.b)]`, 'info:'],
  { encoding: 'utf8' });
  return text.trim().split(' ').map(Number);
}

function hexColour(hex) {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
}

function assertColour(actual, expected, what) {
  assert.ok(actual.every((value, i) => Math.abs(value - expected[i]) <= 24), `${what}: ${actual} instead of ${expected}`);
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The program with a control file through which the test runs scripts in its pages. A page
// answers through a command name the program refuses and journals: the test reads the journal.
// A drag of the left button through `points` (screen pixels).
function drag(points) {
  const [first, ...rest] = points;
  x.xdotool('mousemove', ...first, 'mousedown', 1, ...rest.flatMap((point) => ['mousemove', ...point]), 'mouseup', 1);
}

function dragBox(corners) {
  const [[x1, y1], [x2, y2]] = corners;
  const steps = 6;
  const points = [];
  for (let i = 0; i <= steps; i++) points.push([Math.round(x1 + ((x2 - x1) * i) / steps), Math.round(y1 + ((y2 - y1) * i) / steps)]);
  drag(points);
}

const shownPages = (program) => program.journalLines().filter((line) => /^page affichée : \d+$/.test(line)).length;

// The copy in the reader, step by step, each step waiting for its own state: the copy on the disk
// (written whole under its name, never partly), the bar's state naming it in reading once the
// reader loaded it, and the reader showing a page of it after `pagesBefore` pages were shown.
// Saving, loading the engine's viewer and laying the pages out each take long on a loaded
// machine: one time for all of them ran out there, so each step has a time of its own, and the
// reader's steps as long as a first document may take there.
// The copy in reading, named by the active tab: what tells the user where their work went.
async function openedInReading(session, copy, pagesBefore) {
  const name = path.basename(copy);
  await session.program.waitFor(() => existsSync(copy), `${name} written`, slow);
  try {
    await session.program.waitFor(() => session.uiState()?.mode === 'lecture' &&
      session.uiState()?.document === name &&
      session.uiState()?.tabs.find((tab) => tab.active)?.name === name, `${name} in reading, its tab active`, readerLoad);
  } catch (error) {
    session.program.screenshot(`${path.parse(name).name}-not-in-reading`);  // what the user saw instead
    throw error;
  }
  await session.program.waitFor(() => shownPages(session.program) > pagesBefore, 'a page of the copy shown', readerLoad);
}

test('three redaction shapes drawn with the pointer on two pages are painted into a copy that opens in reading', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-redact-'));
  const original = writeDocument(folder, 'report.pdf', [1, 2, 3].map((n) =>
    `${textLine(40, 240, 20, `Confidential page ${n}`)}\n${textLine(40, 120, 14, `Account number 0000-${n}${n}${n}${n}`)}`));
  const before = readFileSync(original);
  const copy = path.join(folder, 'report-redacted.pdf');
  const session = new Session(x, folder, ['report.pdf'], { TARVIX_COPIE: copy });
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/report\.pdf/, readerLoad);
    await session.switchMode('caviardage');

    // Page 1: a black rectangle over the title, then a blue ellipse over the account number.
    const shapes = [
      { page: 1, kind: 'rectangle', colour: '#000000', box: [[30, 265], [330, 230]] },
      { page: 1, kind: 'ellipse', colour: '#2f63d6', box: [[30, 150], [300, 100]] },
    ];
    for (const [at, shape] of shapes.entries()) {
      if (shape.kind !== 'rectangle') {
        await session.clickElement('document', `#tarvixForme-${shape.kind}`);
        await session.clickElement('document', '#tarvixCouleur');
        await session.clickElement('document', `.tarvix-pastille[title="${shape.colour}"]`);
        await session.until('document', 'window.tarvixRedaction && [tarvixRedaction.kind, tarvixRedaction.color]',
          (value) => value?.[0] === shape.kind && value?.[1] === shape.colour, `${shape.kind} in ${shape.colour} chosen`);
      }
      dragBox(await session.pagePoints(0, shape.box, { layer: 'tarvix-zones' }));
      await session.program.waitFor(() => session.uiState()?.zones === at + 1, `${at + 1} shape(s) counted`, slow);
    }

    // Page 2, scrolled to: a red freehand loop drawn around its account number.
    session.run('document', 'PDFViewerApplication.page = 2');
    await session.clickElement('document', '#tarvixForme-freehand');
    await session.clickElement('document', '#tarvixCouleur');
    await session.clickElement('document', '.tarvix-pastille[title="#d02236"]');
    const loop = [[60, 150], [120, 150], [180, 150], [240, 150], [240, 125], [240, 100], [180, 100], [120, 100], [60, 100], [60, 125], [60, 148]];
    await session.dragSeen('document', await session.pagePoints(1, loop, { layer: 'tarvix-zones' }));
    await session.program.waitFor(() => session.uiState()?.zones === 3, 'three shapes counted', slow);
    const drawn = await session.ask('document', 'tarvixRedaction.zones.map((z) => [z.page, z.kind, z.color])');
    assert.deepEqual(drawn, [[0, 'rectangle', '#000000'], [0, 'ellipse', '#2f63d6'], [1, 'freehand', '#d02236']]);

    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await session.program.waitForJournal(/^caviardage : 3 forme\(s\) incrustée\(s\)$/, slow);
    await openedInReading(session, copy, pagesBefore);
    session.program.screenshot('redaction-copy-in-reading');

    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    const written = readFileSync(copy);
    assert.ok(written.length > before.length && written.subarray(0, before.length).equals(before), 'the original is a prefix of the copy');
    qpdfCheck(copy);
    const probes = [
      { page: 1, at: [180, 247], colour: '#000000', what: 'the rectangle' },
      { page: 1, at: [165, 125], colour: '#2f63d6', what: 'the ellipse' },
      { page: 2, at: [150, 125], colour: '#d02236', what: 'the freehand loop' },
      { page: 1, at: [380, 40], colour: '#ffffff', what: 'blank paper beside the shapes' },
      { page: 2, at: [150, 247], colour: '#ffffff', what: 'page 2 away from its shape' },
      { page: 3, at: [150, 125], colour: '#ffffff', what: 'page 3 untouched' },
    ];
    for (const probe of probes) assertColour(renderedColour(copy, probe.page, ...probe.at), hexColour(probe.colour), probe.what);
    // Where the original had white paper, the copy has the ink.
    assertColour(renderedColour(original, 1, 180, 262), [255, 255, 255], 'the original above its title');
  } finally {
    await session.stop();
  }
});

// A page with a filled form field and a free text, each with its stored appearance, and a second
// field beside them: objects numbered from 1, written with their cross-reference table.
function formPdfBytes() {
  const stream = (dictionary, data) =>
    `${dictionary.replace(/ >>$/, '')} /Length ${Buffer.byteLength(data, 'latin1')} >>\nstream\n${data}\nendstream`;
  const appearance = (width, height, fill, text) => stream(
    `<< /Type /XObject /Subtype /Form /BBox [0 0 ${width} ${height}] /Resources << /Font << /Helv 5 0 R >> >> >>`,
    `${fill} rg 0 0 ${width} ${height} re f /Tx BMC BT /Helv 14 Tf 0 g 4 ${Math.round(height / 2 - 5)} Td (${text}) Tj ET EMC`);
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>',
    '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Fields [6 0 R 10 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] /Resources << /Font << /F1 5 0 R >> >> ` +
      '/Contents 12 0 R /Annots [6 0 R 8 0 R 10 0 R] >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Annot /Subtype /Widget /FT /Tx /T (Account) /V (0000-4321) /DA (/Helv 14 Tf 0 g) /Rect [40 200 240 230] /F 4 /P 4 0 R /AP << /N 7 0 R >> >>',
    appearance(200, 30, '0.8 0.9 1', '0000-4321'),
    '<< /Type /Annot /Subtype /FreeText /Rect [40 100 300 140] /Contents (Secret remark kept) /DA (/Helv 14 Tf 0 g) /F 4 /P 4 0 R /AP << /N 9 0 R >> >>',
    appearance(260, 40, '1 1 0', 'Secret remark kept'),
    '<< /Type /Annot /Subtype /Widget /FT /Tx /T (City) /V (Lyon) /DA (/Helv 14 Tf 0 g) /Rect [260 30 400 60] /F 4 /P 4 0 R /AP << /N 11 0 R >> >>',
    appearance(140, 30, '0.8 0.9 1', 'Lyon'),
    stream('<< >>', textLine(40, 260, 16, 'Form with a free text')),
  ];
  return pdf_from_objects(objects);
}

// Reports from inside the engine's PDF viewer where its first page's canvas is, where the pointer
// last was, and which annotations and form inputs its annotation layer shows, whenever that changes.
const kReaderWatcher = `(function () {
  if (location.protocol !== 'webkit-pdfjs-viewer:') return;
  let pointer = null;
  window.addEventListener('pointermove', (e) => { pointer = [e.clientX, e.clientY]; }, true);
  let last = '';
  setInterval(() => {
    const view = window.PDFViewerApplication?.pdfViewer?.getPageView(0);
    const canvas = view?.div.querySelector('canvas');
    const layer = view?.div.querySelector('.annotationLayer');
    if (!canvas || view.renderingState !== 3 || !layer) return;
    const r = canvas.getBoundingClientRect();
    const report = JSON.stringify({
      page: [r.left, r.top, r.width, r.height], pointer,
      annotations: [...layer.querySelectorAll('[data-annotation-id]')].map((e) => e.className),
      inputs: [...layer.querySelectorAll('input, textarea')].map((e) => e.value),
    });
    if (report === last) return;
    last = report;
    window.webkit.messageHandlers.tarvixE2E.postMessage('reader ' + report);
  }, 100);
})();`;

const readerReports = (program) => [...program.output.matchAll(/^E2E-VIEWER reader (.*)$/gm)].map((m) => JSON.parse(m[1]));

// The colours of a screen area of a screenshot, with their pixel counts.
function screenColours(file, [left, top, right, bottom]) {
  const geometry = `${right - left}x${bottom - top}+${left}+${top}`;
  const text = execFileSync('convert', [file, '-crop', geometry, '+repage', '-format', '%c', 'histogram:info:-'], { encoding: 'utf8' });
  return [...text.matchAll(/^\s*(\d+):\s*\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)/gm)]
    .map((m) => ({ count: Number(m[1]), colour: [Number(m[2]), Number(m[3]), Number(m[4])] }));
}

// Where the reader's frame is on the screen: two real pointer moves a known step apart, each
// seen in the frame's reports (a report may still carry a position from before a move, so only a
// pair of positions the same step apart is taken).
async function readerOffset(program, reports) {
  const window = await program.windowGeometry();
  const step = [9, 7];
  let [px, py] = [Math.round(window.x + window.width / 2), Math.round(window.y + window.height / 2)];
  const lastPointer = () => reports().at(-1)?.pointer ?? null;
  for (let attempt = 0; attempt < 5; attempt++) {
    x.xdotool('mousemove', px, py);
    const first = await program.waitFor(lastPointer, 'the pointer seen by the reader', slow);
    x.xdotool('mousemove', px + step[0], py + step[1]);
    const second = await program.waitFor(() => {
      const p = lastPointer();
      return p && (p[0] !== first[0] || p[1] !== first[1]) ? p : null;
    }, 'the pointer moved in the reader', slow);
    if (second[0] - first[0] === step[0] && second[1] - first[1] === step[1]) return [px - first[0], py - first[1]];
    [px, py] = [px + 2 * step[0], py + 2 * step[1]];
  }
  throw new Error('the reader never reported two pointer moves as they were made');
}

// The eyedropper reads PDF.js's drawing of the page: red ink of the page is taken as it is, and a
// shape drawn by the user, which lies over the page and not in it, gives the paper under it.
test('the eyedropper clicked with the pointer takes the page\'s red ink, and the paper under a drawn shape', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-pipette-'));
  writeDocument(folder, 'page.pdf', [`${textLine(40, 240, 20, 'A page to cover')}\n0.81569 0.13333 0.21176 rg 60 120 120 80 re f`]);
  const session = new Session(x, folder, ['page.pdf']);
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/page\.pdf/, readerLoad);
    await session.switchMode('caviardage');
    const choose = async (colour) => {
      await session.clickElement('document', '#tarvixCouleur');
      await session.clickElement('document', `.tarvix-pastille[title="${colour}"]`);
      await session.until('document', 'window.tarvixRedaction?.color', (value) => value === colour, `${colour} chosen`);
    };
    await choose('#2f63d6');
    dragBox(await session.pagePoints(0, [[220, 200], [380, 120]], { layer: 'tarvix-zones' }));
    await session.until('document', 'window.tarvixRedaction.zones.length', (value) => value === 1, 'the blue shape drawn');
    await choose('#000000');
    const near = (value, hex) => typeof value === 'string' && /^#[0-9a-f]{6}$/.test(value) &&
      hexColour(value).every((channel, i) => Math.abs(channel - hexColour(hex)[i]) <= 2);
    const sample = async (point, hex, what) => {
      await session.clickElement('document', '#tarvixPipette');
      await session.until('document', 'document.documentElement.classList.contains("tarvix-pipette")', (value) => value === true,
        'the eyedropper waiting');
      const [[px, py]] = await session.pagePoints(0, [point], { layer: 'tarvix-zones' });
      x.xdotool('mousemove', '--sync', String(px), String(py), 'click', '1');
      return session.until('document', 'window.tarvixRedaction.color', (value) => near(value, hex), what);
    };
    const red = await sample([120, 160], '#d02236', 'the red ink of the page taken');
    const swatch = await session.ask('document',
      'getComputedStyle(document.getElementById("tarvixCouleur"), "::before").backgroundColor');
    assert.equal(swatch, `rgb(${hexColour(red).join(', ')})`, 'the colour button shows the colour taken');
    session.program.screenshot('eyedropper-on-red-ink');
    await sample([300, 160], '#ffffff', 'the paper under the blue shape taken');
    assert.equal(await session.ask('document', 'window.tarvixRedaction.zones.length'), 1, 'the clicks drew nothing');
    assert.equal(await session.ask('document', 'window.tarvixRedaction.zones[0].color'), '#2f63d6', 'the shape keeps its colour');
  } finally {
    await session.stop();
  }
});

test('a filled form field and a free text under redaction shapes stay hidden in the reading view of the copy', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-redact-form-'));
  const original = path.join(folder, 'form.pdf');
  writeFileSync(original, formPdfBytes());
  qpdfCheck(original);
  const before = readFileSync(original);
  const copy = path.join(folder, 'form-redacted.pdf');
  const session = new Session(x, folder, ['form.pdf'], { TARVIX_COPIE: copy, TARVIX_E2E_VIEWER_SCRIPT: kReaderWatcher });
  const red = '#d02236';
  // The whole Account field, and the left half of the free text.
  const shapes = [[[30, 240], [250, 190]], [[30, 150], [150, 90]]];
  try {
    // The engine's viewer opens the form before the program journals it: as long as a first document may take.
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/form\.pdf/, readerLoad);
    // The reader draws the form's fields as the file has them, never as inputs to type into.
    const shownForm = await session.program.waitFor(() => readerReports(session.program).at(-1), 'the form laid out in reading', readerLoad);
    assert.deepEqual(shownForm.inputs, [], 'no field to type into in reading');
    await session.switchMode('caviardage');
    await session.clickElement('document', '#tarvixCouleur');
    await session.clickElement('document', `.tarvix-pastille[title="${red}"]`);
    await session.until('document', 'window.tarvixRedaction && tarvixRedaction.color', (value) => value === red, 'red chosen');
    for (const [at, box] of shapes.entries()) {
      dragBox(await session.pagePoints(0, box, { layer: 'tarvix-zones' }));
      await session.program.waitFor(() => session.uiState()?.zones === at + 1, `${at + 1} shape(s) counted`, slow);
    }

    const pagesBefore = shownPages(session.program);
    const reportsBefore = readerReports(session.program).length;
    x.xdotool('key', 'ctrl+s');
    await session.program.waitForJournal(/^caviardage : 2 forme\(s\) incrustée\(s\)$/, slow);
    await openedInReading(session, copy, pagesBefore);
    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    const written = readFileSync(copy);
    assert.ok(written.subarray(0, before.length).equals(before), 'the original is a prefix of the copy');
    qpdfCheck(copy);

    // The copy in the reader: what it draws is checked on the screen below.
    const copyReports = () => readerReports(session.program).slice(reportsBefore);
    await session.program.waitFor(() => copyReports().length > 0, 'the copy laid out in reading', readerLoad);
    assert.ok(copyReports().every((r) => r.inputs.length === 0), 'no field to type into in reading');
    assert.deepEqual(visibleWindows(french.messages.error_title), [], 'no notice over the copy');
    const [dx, dy] = await readerOffset(session.program, copyReports);
    // The pointer leaves the page so that no hover outline is drawn over it.
    const window = await session.program.windowGeometry();
    x.xdotool('mousemove', window.x + 5, window.y + 5);
    // The copy's first page where the reader has laid it out for good.
    const pageBox = await session.program.waitForSteady(() => copyReports().at(-1)?.page, 'the copy\'s page in the reader',
      { timeoutMs: slow });
    const toScreen = ([px, py]) => {
      const [left, top, width, height] = pageBox;
      return [dx + left + (px * width) / pageWidth, dy + top + ((pageHeight - py) * height) / pageHeight];
    };
    // Each shape's area, a few pixels in from its smoothed edges.
    const inner = ([[x1, y1], [x2, y2]]) => {
      const [a, b] = [toScreen([Math.min(x1, x2), Math.max(y1, y2)]), toScreen([Math.max(x1, x2), Math.min(y1, y2)])];
      return [Math.ceil(a[0]) + 3, Math.ceil(a[1]) + 3, Math.floor(b[0]) - 3, Math.floor(b[1]) - 3];
    };
    const near = (colour, expected, tolerance = 24) => colour.every((value, i) => Math.abs(value - expected[i]) <= tolerance);
    const [yx, yy] = toScreen([280, 110]).map(Math.round);
    const shot = await session.program.screenshotWhen('redacted-form-in-reading', (file) =>
      near(screenColours(file, [yx, yy, yx + 1, yy + 1])[0]?.colour ?? [], [255, 255, 0]), 'the copy painted in reading', slow);
    for (const [at, box] of shapes.entries()) {
      const colours = screenColours(shot, inner(box));
      const stray = colours.filter((c) => !near(c.colour, hexColour(red)));
      assert.deepEqual(stray, [], `shape ${at + 1} shows something other than its colour: ${JSON.stringify(stray.slice(0, 5))}`);
    }
    // The free text's uncovered part and the paper beside the shapes are still what they were.
    assertColour(screenColours(shot, [yx, yy, yx + 1, yy + 1])[0].colour, [255, 255, 0], 'the free text beside its shape');
    const [px, py] = toScreen([380, 260]).map(Math.round);
    assertColour(screenColours(shot, [px, py, px + 1, py + 1])[0].colour, [255, 255, 255], 'paper');
    // The same in poppler's rendering of the file.
    assertColour(renderedColour(copy, 1, 140, 215), hexColour(red), 'the field under its shape, in poppler');
    assertColour(renderedColour(copy, 1, 280, 110), [255, 255, 0], 'the free text beside its shape, in poppler');
  } finally {
    await session.stop();
  }
});

// A throw-away NSS database: a test CA and a signer with its private key; protected by
// `password` when one is given.
function signingDatabase(folder, password = null) {
  const database = path.join(folder, 'nssdb');
  mkdirSync(database);
  const noise = path.join(folder, 'noise.bin');
  writeFileSync(noise, Buffer.from(Array.from({ length: 2048 }, (_, i) => (i * 7919 + 13) & 0xff)));
  const access = [];
  if (password !== null) {
    const passwordFile = path.join(folder, 'password.txt');
    writeFileSync(passwordFile, `${password}\n`);
    access.push('-f', passwordFile);
  }
  const certutil = (args, input) => execFileSync('certutil', [...args, '-d', `sql:${database}`, ...access], { input, encoding: 'utf8' });
  certutil(password === null ? ['-N', '--empty-password'] : ['-N']);
  // Basic constraints are only asked interactively: CA yes, no path length, critical yes.
  certutil(['-S', '-n', 'ca', '-s', 'CN=Tarvix Test CA,O=Tarvix Tests', '-x', '-t', 'CT,C,C', '-k', 'rsa', '-g', '2048',
    '-m', '1', '-v', '120', '--keyUsage', 'certSigning,crlSigning', '-2', '-z', noise], 'y\n\ny\n');
  certutil(['-S', '-n', 'signer', '-s', 'CN=Camille Testeur,O=Tarvix Tests', '-c', 'ca', '-t', ',,', '-k', 'rsa', '-g', '2048',
    '-m', '101', '-v', '24', '--keyUsage', 'digitalSignature,nonRepudiation', '--extKeyUsage', 'emailProtection', '-z', noise]);
  return database;
}

// Opens contract.pdf in Annotate and places a signature frame over `frame` on page 1 with the pointer.
async function placeSignatureFrame(session, frame = [[200, 130], [380, 50]]) {
  await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/contract\.pdf/, readerLoad);
  await session.switchMode('edition');
  // PDF.js's own editor layer must be up before the tool takes the pointer.
  await session.until('document', 'Boolean(window.tarvixSignature) && PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3',
    (value) => value === true, 'the annotate page ready');
  await session.clickElement('document', '#tarvixSignatureButton');
  await session.until('document', 'document.documentElement.classList.contains("tarvix-pose-signature")', (value) => value === true,
    'the signature tool on');
  dragBox(await session.pagePoints(0, frame, { layer: 'tarvix-zones' }));
  await session.program.waitFor(() => session.uiState()?.signature === true, 'the frame placed', slow);
}

function visibleWindows(name) {
  return x.findWindows('--onlyvisible', '--name', `^${escaped(name)}$`);
}

function visibleWindow(name) {
  return visibleWindows(name)[0] ?? null;
}

// The id of the window titled `name` once it is shown, managed and settled: a box the keys or the
// pointer can reach.
async function settledWindow(name, what) {
  return (await x.settledWindow(() => visibleWindow(name), what, { timeoutMs: slow })).id;
}

// A notice stays on the screen until the user closes it, as a user does before looking at what is
// under it. Waits for the box it closed to go.
async function closeNotice(session, what) {
  const title = french.messages.error_title;
  const notice = await settledWindow(title, what);
  await x.activate(notice, slow);
  x.xdotool('key', '--clearmodifiers', 'Escape');
  await session.program.waitFor(() => !visibleWindows(title).includes(notice), `${what} closed`, slow);
}

// Takes the certificate the picker offers first, once the picker is the active window; a
// screenshot named `shot` shows it first when given.
async function chooseTheCertificate(session, shot = null) {
  const title = french.messages.sign_choose_title;
  const picker = await settledWindow(title, 'the certificate picker');
  await session.program.waitForActive(title, slow);
  if (shot) session.program.screenshot(shot);
  // The dialog takes keys once its list has the focus, which no event outside it tells: press
  // Return again until the picker has gone.
  await session.program.waitFor(() => {
    if (!visibleWindow(title)) return true;
    if (x.activeWindowName() !== title) {
      x.xdotool('windowactivate', picker);
      return false;
    }
    x.xdotool('key', '--clearmodifiers', 'Return');
    return false;
  }, 'the picker answered', slow);
}

test('a signature frame drawn with the pointer is signed through the certificate picker; pdfsig finds it valid', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-sign-'));
  const database = signingDatabase(folder);
  const original = writeDocument(folder, 'contract.pdf', [`${textLine(40, 240, 20, 'Agreement')}\n${textLine(40, 200, 12, 'Signed below.')}`]);
  const before = readFileSync(original);
  const copy = path.join(folder, 'contract-signed.pdf');
  const session = new Session(x, folder, ['contract.pdf'], { TARVIX_COPIE: copy, TARVIX_NSSDB: database, TARVIX_E2E_PRINT_DIALOGS: '1' });
  try {
    await placeSignatureFrame(session);
    const placed = await session.ask('document', 'tarvixSignature.frame');
    assert.equal(placed.page, 0);
    for (const [key, expected] of [['left', 200], ['top', 130], ['right', 380], ['bottom', 50]]) {
      assert.ok(Math.abs(placed[key] - expected) < 3, `frame ${key} ${placed[key]} near ${expected}`);
    }

    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await chooseTheCertificate(session, 'certificate-picker');
    await session.program.waitForJournal(/^signature en \d+ ms : \d+ octets$/, slow);
    await openedInReading(session, copy, pagesBefore);
    // Who signed is told in the catalogue's words, and only that: the tab names the copy.
    assert.deepEqual(printed(session.program, 'E2E-NOTICE information'), [french.messages.sign_done.replace('{nom}', 'Camille Testeur')]);
    await session.program.waitFor(() => visibleWindow(french.messages.error_title), 'the signed notice', slow);
    session.program.screenshot('signed-copy-in-reading');

    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    qpdfCheck(copy);
    const report = spawnSync('pdfsig', ['-nssdir', `sql:${database}`, copy], { encoding: 'utf8' });
    const text = `${report.stdout}${report.stderr}`;
    assert.match(text, /Signature is Valid/, text);
    assert.match(text, /Total document signed/, text);
    assert.match(text, /Camille Testeur/, text);
    const mutool = spawnSync('mutool', ['sign', '-v', copy], { encoding: 'utf8' });
    assert.match(`${mutool.stdout}${mutool.stderr}`, /The document is unchanged since signing\./, mutool.stdout);
    // The stamp is drawn inside the frame, and nothing outside it changed.
    const inside = [240, 270, 300, 330, 360].flatMap((px) => [60, 75, 90, 105, 120].map((py) => renderedColour(copy, 1, px, py)));
    assert.ok(inside.some((colour) => colour.some((value) => value < 200)), 'ink inside the frame');
    assertColour(renderedColour(copy, 1, 100, 60), [255, 255, 255], 'paper outside the frame');
  } finally {
    await session.stop();
  }
});

test('a line rewritten with the keyboard, undone with Ctrl+Z and rewritten again is saved as a copy', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-lines-'));
  const original = writeDocument(folder, 'letter.pdf', [`${textLine(40, 220, 20, 'Dear reader of Tarvix')}\n${textLine(40, 120, 14, 'This line stays as it was')}`]);
  const before = readFileSync(original);
  const copy = path.join(folder, 'letter-edited.pdf');
  const session = new Session(x, folder, ['letter.pdf'], { TARVIX_COPIE: copy });
  const firstLineText = '(async () => (await tarvixText.lines(0)).map((line) => line.text))()';
  const edit = async (text) => {
    // The box of the first line, from the page's own list, clicked in its middle once it has stood
    // still for ten frames: after an edit or an undo the page is reopened and put back in place,
    // and a box measured meanwhile is not where the line ends up.
    const box = await session.still('document', `() => { const boxes = document.querySelectorAll('.tarvix-lignes .tarvix-ligne:not([hidden])');
      if (boxes.length < 2 || window.tarvixText?.busy) return null; const r = boxes[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }`,
    'the first line box', 10);
    x.xdotool('mousemove', ...session.screen('document', box[0] + box[2] / 2, box[1] + box[3] / 2), 'click', 1);
    await session.until('document', 'document.activeElement?.classList.contains("tarvix-saisie")', (value) => value === true, 'the line input');
    x.xdotool('key', 'ctrl+a');
    x.xdotool('type', '--delay', '20', text);
    x.xdotool('key', 'Return');
  };
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/letter\.pdf/, readerLoad);
    await session.switchMode('modification');
    await session.until('document', firstLineText, (lines) => lines?.[0] === 'Dear reader of Tarvix', 'the lines of page 1');

    await edit('Hello Tarvix user');
    await session.program.waitFor(() => session.program.journalLines().filter((l) => /^ligne modifiée en \d+ ms$/.test(l)).length === 1,
      'the first edit');
    await session.until('document', firstLineText, (lines) => lines?.[0] === 'Hello Tarvix user', 'the edited line shown');

    // Ctrl+Z with the focus on the page, not in an input: the line comes back.
    await session.until('document', '!document.activeElement?.closest("input") && !tarvixText.busy', (value) => value === true, 'no input');
    x.xdotool('key', 'ctrl+z');
    await session.until('document', firstLineText, (lines) => lines?.[0] === 'Dear reader of Tarvix', 'the line restored');

    await edit('Kind regards from Tarvix');
    await session.until('document', firstLineText, (lines) => lines?.[0] === 'Kind regards from Tarvix' && lines?.[1] === 'This line stays as it was',
      'the second edit shown');
    await session.until('document', '!tarvixText.busy && tarvixText.modified', (value) => value === true, 'the edited page reloaded');
    session.program.screenshot('line-edited');

    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await openedInReading(session, copy, pagesBefore);
    session.program.screenshot('edited-copy-in-reading');

    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    qpdfCheck(copy);
    const text = execFileSync('pdftotext', ['-layout', copy, '-'], { encoding: 'utf8' });
    assert.match(text, /Kind regards from Tarvix/);
    assert.match(text, /This line stays as it was/);
    assert.doesNotMatch(text, /Dear reader|Hello Tarvix/);
  } finally {
    await session.stop();
  }
});

test('a free text typed in a chosen family and an ink stroke drawn with the pointer are saved into a copy', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-annotate-'));
  const original = writeDocument(folder, 'notes.pdf', [1, 2].map((n) => textLine(40, 250, 18, `Notes page ${n}`)));
  const before = readFileSync(original);
  const copy = path.join(folder, 'notes-annotated.pdf');
  const session = new Session(x, folder, ['notes.pdf'], { TARVIX_COPIE: copy });
  const note = 'Note de test';
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/notes\.pdf/, readerLoad);
    await session.switchMode('edition');
    await session.until('document', 'Boolean(window.tarvixFonts) && PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3',
      (value) => value === true, 'the annotate page ready');

    // The free-text tool, its family chosen in our menu once the installed families are listed.
    await session.clickElement('document', '#editorFreeTextButton');
    await session.until('document', '[...document.querySelectorAll("#tarvixFreeTextFont option")].some((o) => o.value === "Liberation Serif")',
      (value) => value === true, 'Liberation Serif listed');
    await session.ask('document', `(() => { const s = document.getElementById("tarvixFreeTextFont"); s.value = "Liberation Serif";
      s.dispatchEvent(new Event("change")); return s.value; })()`);
    const [textAt] = await session.pagePoints(0, [[60, 180]], { layer: 'tarvix-zones' });
    x.xdotool('mousemove', ...textAt, 'click', 1);
    await session.until('document', 'document.activeElement?.closest(".freeTextEditor") !== null && document.activeElement?.isContentEditable',
      (value) => value === true, 'the free text taking keys');
    x.xdotool('type', '--delay', '20', note);
    await session.until('document', 'document.activeElement?.textContent', (value) => value === note, 'the note typed');
    x.xdotool('key', 'Escape');
    await session.until('document', `(() => { const texts = window.tarvixFonts.free_texts();
      return texts.map((t) => [t.value, t.font]); })()`,
    (value) => value?.length === 1 && value[0][0] === note && value[0][1] === 'Liberation Serif', 'the free text committed in its family');

    // The ink tool: one stroke across the lower half of page 1, each move seen by the page.
    await session.clickElement('document', '#editorInkButton');
    await session.until('document', 'PDFViewerApplication.pdfViewer.annotationEditorMode', (value) => value === 15, 'the ink tool on');
    const stroke = [[220, 90], [250, 90], [280, 90], [310, 90], [340, 90], [370, 90]];
    await session.dragSeen('document', await session.pagePoints(0, stroke, { layer: 'tarvix-zones' }));
    // The stroke is saved straight from its drawing session: no other tool or click ends it.
    await session.until('document', 'document.querySelectorAll("#viewerContainer .annotationEditorLayer svg path, #viewerContainer .draw path").length > 0',
      (value) => value === true, 'the stroke shown');
    session.program.screenshot('annotations-drawn');

    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await session.program.waitForJournal(/^textes libres redessinés en \d+ ms : \d+ octets ajoutés$/, slow);
    await openedInReading(session, copy, pagesBefore);
    session.program.screenshot('annotated-copy-in-reading');

    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    const written = readFileSync(copy);
    assert.ok(written.length > before.length && written.subarray(0, before.length).equals(before), 'the original is a prefix of the copy');
    qpdfCheck(copy);
    const text = execFileSync('pdftotext', ['-f', '1', '-l', '1', copy, '-'], { encoding: 'utf8' });
    assert.match(text, new RegExp(escaped(note)), text);
    // The family chosen is the one recorded with the free text, whose outlines are drawn on page 1.
    const expanded = path.join(folder, 'expanded.pdf');
    execFileSync('qpdf', ['--qdf', '--object-streams=disable', copy, expanded]);
    assert.match(readFileSync(expanded, 'latin1'), /\/TarvixPolice \(Liberation Serif\)/);
    // Darkest grey (0 black, 255 white) of a page box [left, bottom, right, top] in PDF units.
    const darkest = (file, page, [left, bottom, right, top]) => {
      const stem = path.join(folder, `box-${path.basename(file, '.pdf')}-${page}`);
      execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', String(page), '-l', String(page), '-singlefile', '-png', file, stem]);
      return Number(execFileSync('convert', [`${stem}.png`, '-crop', `${right - left}x${top - bottom}+${left}+${pageHeight - top}`, '+repage',
        '-format', '%[fx:int(255*minima)]', 'info:'], { encoding: 'utf8' }));
    };
    // The free text near where it was placed, drawn in outlines.
    assert.ok(darkest(copy, 1, [55, 170, 130, 195]) < 128, 'the free text drawn on page 1');
    // Ink along the stroke, none on the same place of the untouched original nor on page 2.
    for (const px of [230, 290, 350]) {
      assert.ok(darkest(copy, 1, [px, 84, px + 10, 96]) < 128, `ink at x ${px} on page 1 of the copy`);
      assert.ok(darkest(original, 1, [px, 84, px + 10, 96]) > 240, `paper at x ${px} on page 1 of the original`);
    }
    assert.ok(darkest(copy, 2, [200, 60, 390, 200]) > 240, 'page 2 of the copy untouched');
  } finally {
    await session.stop();
  }
});

// `pdfinfo -box` of page 1: its size and every box.
function pageBoxes(file) {
  const info = execFileSync('pdfinfo', ['-box', file], { encoding: 'utf8' });
  return info.split('\n').filter((line) => line.startsWith('Page size:') || line.includes('Box:')).join('\n');
}

test('an A4 page made by Cairo keeps its size when redacted on a French desktop', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-a4-'));
  const original = path.join(folder, 'a4.pdf');
  execFileSync(path.join(buildDir, 'tests/content/cairo_text_pdf'), [original, 'a4']);
  assert.match(pageBoxes(original), /595\.28 x 841\.89/);
  const before = readFileSync(original);
  const copy = path.join(folder, 'a4-redacted.pdf');
  const session = new Session(x, folder, ['a4.pdf'], { TARVIX_COPIE: copy, LANG: 'fr_FR.UTF-8' });
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/a4\.pdf/, readerLoad);
    await session.switchMode('caviardage');
    // The whole A4 page in view, where the pointer can reach its top; set again until it holds, as
    // the page restores the document's own zoom once its first view is set.
    const pageFit = "const viewer = PDFViewerApplication?.pdfViewer; if (viewer?.pdfDocument && viewer.currentScaleValue !== 'page-fit') viewer.currentScaleValue = 'page-fit';";
    // Over the first line, "Quarterly report of the reading group" (Cairo's y runs down from the top).
    dragBox(await session.pagePoints(0, [[60, 841.89 - 80], [400, 841.89 - 108]], { layer: 'tarvix-zones', prepare: pageFit }));
    await session.program.waitFor(() => session.uiState()?.zones === 1, 'the shape counted', slow);
    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await session.program.waitForJournal(/^caviardage : 1 forme\(s\) incrustée\(s\)$/, slow);
    await openedInReading(session, copy, pagesBefore);
    // The reader draws the copy: its black shape shows in the document zone.
    const window = await session.program.windowGeometry();
    const zone = [window.x + 20, window.y + 140, window.x + window.width - 20, window.y + window.height - 40];
    const blackPixels = (file) => screenColours(file, zone).filter((c) => c.colour.every((v) => v < 40))
      .reduce((sum, c) => sum + c.count, 0);
    await session.program.screenshotWhen('a4-redacted-in-reading', (file) => blackPixels(file) > 5000, 'the shape drawn in reading', slow);

    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    qpdfCheck(copy);
    assert.equal(pageBoxes(copy), pageBoxes(original));
    const stem = path.join(folder, 'a4-page');
    execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-singlefile', '-png', copy, stem]);
    const colour = execFileSync('convert', [`${stem}.png`, '-format', '%[fx:int(255*p{230,94}.r)] %[fx:int(255*p{230,94}.g)] %[fx:int(255*p{230,94}.b)]', 'info:'],
      { encoding: 'utf8' }).trim().split(' ').map(Number);
    assertColour(colour, [0, 0, 0], 'the shape over the first line');
  } finally {
    await session.stop();
  }
});

// Where a colour shows in a 72 dpi poppler rendering of page 1: the count of pixels within 24 of
// `rgb` in the box [left, bottom, right, top] (PDF points, origin bottom left) of a page `height` high.
function renderedCrop(file, [left, bottom, right, top], height) {
  const stem = path.join(path.dirname(file), `crop-${path.basename(file, '.pdf')}`);
  execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-singlefile', '-png', file, stem]);
  const crop = `${stem}-${left}-${bottom}.png`;
  execFileSync('convert', [`${stem}.png`, '-crop', `${right - left}x${top - bottom}+${left}+${Math.round(height - top)}`, '+repage', crop]);
  return crop;
}

// Pixels that differ (beyond a small fuzz) between two images of the same size.
function differingPixels(a, b) {
  const result = spawnSync('compare', ['-metric', 'AE', '-fuzz', '8%', a, b, 'null:'], { encoding: 'utf8' });
  return Number.parseFloat(result.stderr);
}

test('a shape across two empty fields of a LibreOffice form is painted; the other field and the page stay as they were', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-lo-form-'));
  const original = path.join(folder, 'inscription.pdf');
  writeFileSync(original, readFileSync(path.resolve(here, '../fixtures/producers/libreoffice_form.pdf')));
  const before = readFileSync(original);
  const copy = path.join(folder, 'inscription-redacted.pdf');
  const session = new Session(x, folder, ['inscription.pdf'], { TARVIX_COPIE: copy, LANG: 'fr_FR.UTF-8' });
  const red = '#d02236';
  const a4 = [595.304, 841.89];
  // Over the right part of the fields "Nom" (92–334 × 750–765) and "Adresse" (107–348 × 718–733);
  // "Ville" (92–334 × 686–701), holding "Lyon", stays beside it.
  const shape = [[200, 758], [300, 712]];
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/inscription\.pdf/, readerLoad);
    await session.switchMode('caviardage');
    await session.clickElement('document', '#tarvixCouleur');
    await session.clickElement('document', `.tarvix-pastille[title="${red}"]`);
    await session.until('document', 'window.tarvixRedaction && tarvixRedaction.color', (value) => value === red, 'red chosen');
    const pageFit = "const viewer = PDFViewerApplication?.pdfViewer; if (viewer?.pdfDocument && viewer.currentScaleValue !== 'page-fit') viewer.currentScaleValue = 'page-fit';";
    dragBox(await session.pagePoints(0, shape, { layer: 'tarvix-zones', prepare: pageFit }));
    await session.program.waitFor(() => session.uiState()?.zones === 1, 'the shape counted', slow);
    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await session.program.waitForJournal(/^caviardage : 1 forme\(s\) incrustée\(s\)$/, slow);
    await openedInReading(session, copy, pagesBefore);
    assert.deepEqual(visibleWindows(french.messages.error_title), [], 'no notice over the copy');

    // The reader draws the copy: the red shape shows in the document zone.
    const window = await session.program.windowGeometry();
    x.xdotool('mousemove', window.x + 5, window.y + 5);
    const zone = [window.x + 20, window.y + 140, window.x + window.width - 20, window.y + window.height - 40];
    const redPixels = (file) => screenColours(file, zone)
      .filter((c) => c.colour.every((value, i) => Math.abs(value - hexColour(red)[i]) <= 24))
      .reduce((sum, c) => sum + c.count, 0);
    await session.program.screenshotWhen('libreoffice-form-redacted-in-reading', (file) => redPixels(file) > 2000,
      'the shape drawn in reading', slow);

    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    assert.ok(readFileSync(copy).subarray(0, before.length).equals(before), 'the original is a prefix of the copy');
    qpdfCheck(copy);
    // In poppler: the shape red over its whole inside, the field "Ville" and the title as they were.
    const inside = renderedCrop(copy, [204, 716, 296, 754], a4[1]);
    const reds = screenColours(inside, [0, 0, 92, 38]).filter((c) => !c.colour.every((value, i) => Math.abs(value - hexColour(red)[i]) <= 24));
    assert.deepEqual(reds, [], 'the shape shows only its colour in poppler');
    for (const box of [[40, 680, 360, 706], [40, 790, 360, 830]]) {
      assert.equal(differingPixels(renderedCrop(copy, box, a4[1]), renderedCrop(original, box, a4[1])), 0,
        `the page outside the shape, ${JSON.stringify(box)}, unchanged in poppler`);
    }
  } finally {
    await session.stop();
  }
});

// A sound file whose startxref was moved a few bytes, as in files written by careless tools:
// viewers rebuild its cross-references and show it; no revision appended to it would be read
// alike everywhere.
function withStartxrefOff(bytes, by) {
  const text = bytes.toString('latin1');
  const at = text.lastIndexOf('startxref\n') + 'startxref\n'.length;
  const end = text.indexOf('\n', at);
  return Buffer.from(text.slice(0, at) + String(Number(text.slice(at, end)) + by) + text.slice(end), 'latin1');
}

function writeRepairedDocument(folder, name, contents) {
  const file = path.join(folder, name);
  writeFileSync(file, withStartxrefOff(pdfBytes(contents), 7));
  assert.notEqual(spawnSync('qpdf', ['--check', file]).status, 0, `qpdf finds ${name} damaged`);
  return file;
}

// The editing page's alerts, also reported to the test; the user still sees them.
const reportAlerts = `(() => { const shown = window.alert.bind(window); window.alert = (message) => {
  window.webkit.messageHandlers.tarvixE2E.postMessage('ALERT ' + JSON.stringify(String(message))); shown(message); }; })();`;

const printed = (program, tag) => [...program.output.matchAll(new RegExp(`^${tag} (.*)$`, 'gm'))].map((m) => JSON.parse(m[1]));

// A word of GTK's own French catalogue, as GNU gettext reads it: the oracle for a box's buttons.
const gtkFrench = (text) => execFileSync('gettext', [text], {
  env: { ...process.env, LANG: 'fr_FR.UTF-8', LC_ALL: '', LANGUAGE: 'fr', TEXTDOMAIN: 'gtk30' }, encoding: 'utf8',
});

// The X window a window is kept over (WM_TRANSIENT_FOR), as a number.
function transientFor(id) {
  const property = spawnSync('xprop', ['-display', x.display, '-id', id, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' }).stdout;
  return Number(property.match(/window id # (0x[0-9a-f]+)/)?.[1] ?? NaN);
}

test('a file viewers open only by repairing it is refused when the Modify mode opens, before a line is typed', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-repaired-lines-'));
  writeRepairedDocument(folder, 'repaired.pdf', [`${textLine(40, 220, 20, 'Shown after a repair')}\n${textLine(40, 120, 14, 'Second line')}`]);
  const session = new Session(x, folder, ['repaired.pdf'], { TARVIX_E2E_PAGE_SCRIPT: reportAlerts, TARVIX_E2E_PRINT_WINDOWS: '1' });
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/repaired\.pdf/, readerLoad);
    await session.switchMode('modification', { measure: false });
    const alert = await session.program.waitForOutput(/^E2E-VIEWER ALERT (.*)$/m, slow);
    const shown = JSON.parse(alert[1]);
    const heading = `${french.interface.editeur.openFailed}\n\n${french.messages.edit_text_failed}\n\n`;
    assert.ok(shown.startsWith(heading), shown);
    assert.match(shown.slice(heading.length), /startxref/, 'the reason follows');

    // The user reads it in the program's own notice over the main window, as every notice: not in
    // the engine's box titled "JavaScript - <the page's address>".
    const dialogs = () => printed(session.program, 'E2E-DIALOG');
    const report = await session.program.waitFor(() => dialogs().find((r) => r.text === shown), 'the notice', slow);
    assert.match(report.parent ?? '', / – repaired\.pdf – Tarvix$/, 'kept over the main window');
    assert.deepEqual({ ...report, parent: undefined }, {
      title: french.messages.error_title, parent: undefined, rtl: false, buttons: [gtkFrench('_OK')], columns: [], text: shown,
    });
    assert.notEqual(report.buttons[0], '_OK', 'in the interface language');
    const title = french.messages.error_title;
    const notice = await settledWindow(title, 'the notice on the screen');
    assert.equal(transientFor(notice), Number(await session.program.mainWindow()), 'the notice is kept over the main window');
    session.program.screenshot('repaired-file-refused-in-modify');
    assert.deepEqual(dialogs().filter((r) => /JavaScript/.test(r.title)), [], 'no box of the engine');
    assert.deepEqual(x.findWindows('--name', 'JavaScript'), [], 'no window titled JavaScript');
    assert.equal(dialogs().length, 1, 'one box');

    // Once the user has read it, the page has no document and no line to type into.
    await x.activate(notice, slow);
    x.xdotool('key', '--clearmodifiers', 'Return');
    await session.program.waitFor(() => !visibleWindows(title).includes(notice), 'the notice closed', slow);
    const left = await session.until('document', `({ document: Boolean(PDFViewerApplication.pdfDocument),
      boxes: document.querySelectorAll('.tarvix-ligne').length })`, (value) => value && !value.failed, 'the page after the alert');
    assert.deepEqual(left, { document: false, boxes: 0 });
    assert.equal(session.program.journalLines().filter((line) => /^ligne modifiée/.test(line)).length, 0);
    assert.equal(session.uiState()?.unsaved, false);
  } finally {
    await session.stop();
  }
});

test('signing a file viewers open only by repairing it is refused before the certificate picker and the save dialog', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-repaired-sign-'));
  const database = signingDatabase(folder);
  writeRepairedDocument(folder, 'contract.pdf', [`${textLine(40, 240, 20, 'Agreement')}\n${textLine(40, 200, 12, 'Signed below.')}`]);
  // No copy path given: a save dialog would come up if the command went that far.
  const session = new Session(x, folder, ['contract.pdf'], { TARVIX_NSSDB: database, TARVIX_E2E_PRINT_DIALOGS: '1' });
  try {
    await placeSignatureFrame(session);

    x.xdotool('key', 'ctrl+s');
    await session.program.waitFor(() => printed(session.program, 'E2E-NOTICE error').length > 0, 'the refusal', slow);
    const [refusal] = printed(session.program, 'E2E-NOTICE error');
    assert.ok(refusal.startsWith(`${french.messages.sign_failed}\n\ndocument illisible (`), refusal);
    await session.program.waitFor(() => visibleWindow(french.messages.error_title) !== null, 'the notice shown', slow);
    session.program.screenshot('repaired-file-refused-before-signing');
    assert.deepEqual(printed(session.program, 'E2E-PICKER'), [], 'no certificate picker');
    assert.deepEqual(printed(session.program, 'E2E-SAVE-DIALOG'), [], 'no save dialog');
    assert.equal(visibleWindow(french.messages.sign_choose_title), null);
  } finally {
    await session.stop();
  }
});

test('a protected certificate database asks for its password in a dialog: cancel and three wrong answers refuse, the right one signs', async () => {
  const password = 'Mot de passe 42';
  const title = french.messages.sign_password_title;
  const prompt = french.messages.sign_password_prompt.replace('{jeton}', 'NSS Certificate DB');
  const wrongPrompt = `${french.messages.sign_password_wrong}\n\n${prompt}`;
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-locked-sign-'));
  const database = signingDatabase(folder, password);
  const original = writeDocument(folder, 'contract.pdf', [`${textLine(40, 240, 20, 'Agreement')}\n${textLine(40, 200, 12, 'Signed below.')}`]);
  const copy = path.join(folder, 'contract-signed.pdf');

  // Waits for the password dialog's `count`th showing, then types `typed` and Return (or Escape
  // when nothing is typed). The entry takes keys once the dialog is the active window.
  const answer = async (session, count, typed) => {
    await session.program.waitFor(() => printed(session.program, 'E2E-PASSWORD').length >= count, `password dialog ${count}`, slow);
    const dialog = await settledWindow(title, 'the password dialog shown');
    await x.activate(dialog, slow);
    await session.program.waitForActive(title, slow);
    if (typed === null) {
      x.xdotool('key', '--clearmodifiers', 'Escape');
    } else {
      x.xdotool('type', '--delay', '30', typed);
      x.xdotool('key', '--clearmodifiers', 'Return');
    }
    await session.program.waitFor(() => visibleWindow(title) === null || printed(session.program, 'E2E-PASSWORD').length > count,
      'the dialog answered', slow);
  };

  // First session: a cancel refuses quietly; three wrong answers refuse with a clear text.
  let session = new Session(x, folder, ['contract.pdf'], { TARVIX_COPIE: copy, TARVIX_NSSDB: database, TARVIX_E2E_PRINT_DIALOGS: '1' });
  try {
    await placeSignatureFrame(session);
    x.xdotool('key', 'ctrl+s');
    await session.program.waitFor(() => visibleWindow(title), 'the password dialog', slow);
    session.program.screenshot('certificate-password-dialog');
    await answer(session, 1, null);
    // A second Ctrl+S asks again: the cancel was not remembered.
    await session.program.waitFor(() => visibleWindow(title) === null, 'the dialog gone', slow);
    x.xdotool('key', 'ctrl+s');
    await answer(session, 2, 'wrong one');
    await answer(session, 3, 'wrong two');
    await answer(session, 4, 'wrong three');
    await session.program.waitFor(() => printed(session.program, 'E2E-NOTICE error').length > 0, 'the refusal', slow);
    assert.deepEqual(printed(session.program, 'E2E-PASSWORD'), [prompt, prompt, wrongPrompt, wrongPrompt]);
    assert.deepEqual(printed(session.program, 'E2E-NOTICE error'),
      [`${french.messages.sign_failed}\n\nsignature refusée par NSS (mot de passe de « NSS Certificate DB » refusé trois fois)`]);
    assert.deepEqual(printed(session.program, 'E2E-PICKER'), [], 'no certificate picker');
    assert.equal(existsSync(copy), false);
    for (const line of session.program.journalLines()) assert.ok(!line.includes('wrong') && !line.includes(password), line);
  } finally {
    await session.stop();
  }

  // Second session: a wrong answer, then the right one; the copy is signed and valid.
  session = new Session(x, folder, ['contract.pdf'], { TARVIX_COPIE: copy, TARVIX_NSSDB: database, TARVIX_E2E_PRINT_DIALOGS: '1' });
  try {
    await placeSignatureFrame(session);
    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await answer(session, 1, 'not it');
    await answer(session, 2, password);
    await chooseTheCertificate(session);
    await session.program.waitForJournal(/^signature en \d+ ms : \d+ octets$/, slow);
    await openedInReading(session, copy, pagesBefore);
    assert.deepEqual(printed(session.program, 'E2E-PASSWORD'), [prompt, wrongPrompt]);
    for (const line of session.program.journalLines()) assert.ok(!line.includes(password), line);
    const report = spawnSync('pdfsig', ['-nssdir', `sql:${database}`, copy], { encoding: 'utf8' });
    const text = `${report.stdout}${report.stderr}`;
    assert.match(text, /Signature is Valid/, text);
    assert.match(text, /Camille Testeur/, text);
    const mutool = spawnSync('mutool', ['sign', '-v', copy], { encoding: 'utf8' });
    assert.match(`${mutool.stdout}${mutool.stderr}`, /The document is unchanged since signing\./, mutool.stdout);
    assert.ok(readFileSync(original).length > 0);
  } finally {
    await session.stop();
  }
});

test('an annotated copy is made from the version the page was given when another program rewrote the original', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-rewritten-'));
  const original = writeDocument(folder, 'notes.pdf', [textLine(40, 250, 18, 'Notes as opened')]);
  const before = readFileSync(original);
  const copy = path.join(folder, 'notes-annotated.pdf');
  const session = new Session(x, folder, ['notes.pdf'], { TARVIX_COPIE: copy, TARVIX_E2E_PRINT_DIALOGS: '1' });
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/notes\.pdf/, readerLoad);
    await session.switchMode('edition');
    await session.until('document', 'Boolean(window.tarvixFonts) && PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3',
      (value) => value === true, 'the annotate page ready');
    await session.clickElement('document', '#editorInkButton');
    await session.until('document', 'PDFViewerApplication.pdfViewer.annotationEditorMode', (value) => value === 15, 'the ink tool on');
    const stroke = [[220, 90], [260, 90], [300, 90], [340, 90], [370, 90]];
    await session.dragSeen('document', await session.pagePoints(0, stroke, { layer: 'tarvix-zones' }));
    await session.until('document', 'document.querySelectorAll("#viewerContainer .annotationEditorLayer svg path, #viewerContainer .draw path").length > 0',
      (value) => value === true, 'the stroke shown');

    // Meanwhile another program writes a new version of the file.
    const rewritten = pdfBytes([textLine(40, 250, 18, 'Rewritten elsewhere')]);
    writeFileSync(original, rewritten);

    const pagesBefore = shownPages(session.program);
    x.xdotool('key', 'ctrl+s');
    await session.program.waitFor(() => printed(session.program, 'E2E-NOTICE warning').length > 0, 'the warning', slow);
    assert.deepEqual(printed(session.program, 'E2E-NOTICE warning'),
      [french.messages.original_changed.replace('{fichier}', 'notes.pdf')]);
    await session.program.waitFor(() => visibleWindow(french.messages.error_title) !== null, 'the notice shown', slow);
    session.program.screenshot('original-rewritten-notice');
    await openedInReading(session, copy, pagesBefore);
    session.program.screenshot('copy-in-reading-beside-the-warning');
    // The warning is the one notice: the copy is shown, and its tab names it.
    assert.equal(visibleWindows(french.messages.error_title).length, 1, 'the warning alone');
    await closeNotice(session, 'the warning');
    session.program.screenshot('copy-of-the-version-given-in-reading');

    assert.deepEqual(printed(session.program, 'E2E-NOTICE information'), []);
    assert.deepEqual(printed(session.program, 'E2E-NOTICE error'), []);
    assert.deepEqual(readFileSync(original), rewritten, "the other program's version is left alone");
    const written = readFileSync(copy);
    assert.ok(written.length > before.length && written.subarray(0, before.length).equals(before),
      'the version the page was given is a prefix of the copy');
    qpdfCheck(copy);
    const text = execFileSync('pdftotext', [copy, '-'], { encoding: 'utf8' });
    assert.match(text, /Notes as opened/);
    assert.doesNotMatch(text, /Rewritten elsewhere/);
    const stem = path.join(folder, 'copy-page');
    execFileSync('pdftoppm', ['-r', '72', '-gray', '-singlefile', '-png', copy, stem]);
    const darkest = Number(execFileSync('convert', [`${stem}.png`, '-crop', `160x12+215+${pageHeight - 96}`, '+repage',
      '-format', '%[fx:int(255*minima)]', 'info:'], { encoding: 'utf8' }));
    assert.ok(darkest < 128, `the ink stroke in the copy (darkest ${darkest})`);
  } finally {
    await session.stop();
  }
});
