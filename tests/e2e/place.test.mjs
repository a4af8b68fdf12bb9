// The user's place in the real program under Xvfb, driven by the pointer and the keyboard: the
// annotate and redaction pages open where PDF.js last showed the document, line editing on its
// first page, and reading takes up again where reading was; a copy opens in reading where the
// reader puts it; and a line edited in the Modify mode reloads the page at the same zoom
// and scroll with the sidebar as the user left it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { useX } from './harness.mjs';
import { Session, readerLoad, slow } from './page_session.mjs';
import { pdf_from_objects } from '../pages/support/make-pdf.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const writer = path.resolve(here, '../fixtures/producers/libreoffice_writer.pdf');
const x = useX();

// Ten A4 pages written by LibreOffice, put together by qpdf.
function writerDocument(folder) {
  const file = path.join(folder, 'minutes.pdf');
  execFileSync('qpdf', ['--empty', '--pages', ...Array(5).fill(writer), '--', file]);
  return file;
}

// Three A4 pages of Helvetica lines from top to bottom, in a document that asks viewers to open
// with their sidebar of page thumbnails.
function linesDocument(folder) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R /PageMode /UseThumbs >>', null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  const kids = [];
  for (let page = 1; page <= 3; page++) {
    const lines = [];
    for (let bottom = 780; bottom > 60; bottom -= 40) lines.push(`BT /F1 14 Tf 72 ${bottom} Td (Page ${page} line at ${bottom}) Tj ET`);
    const content = lines.join('\n');
    kids.push(`${objects.length + 1} 0 R`);
    objects.push('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ' +
      `/Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length + 2} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
  const body = pdf_from_objects(objects);
  const file = path.join(folder, 'lines.pdf');
  writeFileSync(file, body);
  execFileSync('qpdf', ['--check', file]);
  return file;
}

test('annotate and redaction open where PDF.js last showed the document, line editing on page 1; reading takes up where reading was', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-place-'));
  writerDocument(folder);
  const session = new Session(x, folder, ['minutes.pdf']);
  try {
    await session.reading('minutes.pdf', 1, 'minutes.pdf read on page 1', 0);
    let since = session.mark();
    await session.nextPages(6);
    await session.reading('minutes.pdf', 7, 'the reader on page 7', since, slow);
    // PDF.js has never shown the document: its first page. The page the user then goes to is the
    // one PDF.js opens it at in the next modes, except line editing.
    const steps = [
      { mode: 'edition', opens: 1, moves: 2 },
      { mode: 'caviardage', opens: 3, moves: 1 },
      { mode: 'modification', opens: 1, moves: 0 },
    ];
    for (const step of steps) {
      await session.switchMode(step.mode);
      assert.equal(await session.shownEditingPage(), step.opens, `${step.mode} opens at page ${step.opens}`);
      session.program.screenshot(`place-${step.mode}-at-${step.opens}`);
      if (step.moves) {
        await session.nextPages(step.moves);
        const page = step.opens + step.moves;
        await session.until('document', 'PDFViewerApplication.page', (shown) => shown === page, `${step.mode} on page ${page}`);
      }
      since = session.mark();
      await session.pressBar('#mode-lecture');
      await session.reading('minutes.pdf', 7, `reading back on page 7 after ${step.mode}`, since);
    }
    session.program.screenshot('place-reading-at-7');
  } finally {
    await session.stop();
  }
});

test('a copy opens in reading where the reader puts it, not at the page worked on', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-place-copy-'));
  writerDocument(folder);
  const copy = path.join(folder, 'minutes-redacted.pdf');
  const session = new Session(x, folder, ['minutes.pdf'], { TARVIX_COPIE: copy });
  try {
    await session.reading('minutes.pdf', 1, 'minutes.pdf read on page 1', 0);
    const since = session.mark();
    await session.nextPages(5);
    await session.reading('minutes.pdf', 6, 'the reader on page 6', since, slow);
    await session.switchMode('caviardage');
    assert.equal(await session.shownEditingPage(), 1);
    await session.nextPages(3);
    await session.until('document', 'PDFViewerApplication.page', (shown) => shown === 4, 'the editing page on page 4');
    // A rectangle dragged over page 4's first lines, once the page stands still in view.
    const box = await session.still('document', `() => {
      const layer = document.querySelector('.page[data-page-number="4"] .tarvix-zones');
      if (!layer) return { not: 'no layer' }; const r = layer.getBoundingClientRect();
      return r.top >= 0 && r.top + 200 < window.innerHeight ? [r.left, r.top] : { not: 'out of view', top: r.top }; }`, 'page 4 ready for shapes');
    const from = session.screen('document', box[0] + 60, box[1] + 60);
    const to = session.screen('document', box[0] + 300, box[1] + 160);
    const points = [];
    for (let i = 0; i <= 6; i++) points.push([Math.round(from[0] + ((to[0] - from[0]) * i) / 6), Math.round(from[1] + ((to[1] - from[1]) * i) / 6)]);
    await session.dragSeen('document', points);
    await session.program.waitFor(() => session.uiState()?.zones === 1, 'one shape counted', slow);
    const saved = session.mark();
    x.xdotool('key', 'ctrl+s');
    await session.program.waitFor(() => existsSync(copy), 'the copy written', slow);
    // The reading memory has nothing for the copy, so its address names no page: the engine's
    // viewer shows it where it last showed a document of the same identifier (an incremental copy
    // keeps the original's), page 6, and not at page 4, where the shape was drawn.
    await session.reading('minutes-redacted.pdf', 6, 'the copy read on page 6', saved);
    session.program.screenshot('place-copy-at-6');
  } finally {
    await session.stop();
  }
});

test('Modify: Enter on a line keeps the zoom, the scroll and a closed sidebar across the reload', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-place-lines-'));
  linesDocument(folder);
  const session = new Session(x, folder, ['lines.pdf']);
  const place = `(() => { const app = window.PDFViewerApplication; const c = app.pdfViewer.container;
    return { scale: app.pdfViewer.currentScale, top: c.scrollTop, left: c.scrollLeft, sidebar: app.viewsManager.isOpen,
      page: app.page, busy: window.tarvixText?.busy ?? true, modified: window.tarvixText?.modified ?? false }; })()`;
  try {
    await session.reading('lines.pdf', 1, 'lines.pdf read on page 1', 0);
    await session.switchMode('modification');
    await session.shownEditingPage();
    // The document asks for the sidebar; the user closes it with its button.
    await session.until('document', 'PDFViewerApplication.viewsManager.isOpen', (open) => open === true, 'the sidebar open');
    await session.clickElement('document', '#viewsManagerToggleButton');
    await session.until('document', 'PDFViewerApplication.viewsManager.isOpen', (open) => open === false, 'the sidebar closed');
    // Zoomed in with the keyboard to 150 % or more, then scrolled with the wheel to mid-page 2.
    await session.nextPages(0);
    for (let i = 0; i < 8; i++) {
      const { scale } = await session.ask('document', place);
      if (scale >= 1.5) break;
      x.xdotool('key', 'ctrl+equal');
      await session.until('document', place, (now) => now.scale > scale, 'the zoom grown');
    }
    const window = await session.program.windowGeometry();
    x.xdotool('mousemove', Math.round(window.x + window.width / 2), Math.round(window.y + window.height / 2));
    const target = await session.ask('document', `(() => { const view = PDFViewerApplication.pdfViewer.getPageView(1);
      return view.div.offsetTop + view.div.clientHeight / 2 - 150; })()`);
    for (let i = 0; i < 60; i++) {
      const { top } = await session.ask('document', place);
      if (top >= target) break;
      x.xdotool('click', '--repeat', 4, '--delay', 40, 5);
    }
    // Wheel scrolling goes on after the last click: the lines are measured once the view has stood
    // still for ten frames, or the click lands where a line was.
    await session.until('document', `(async () => { const c = PDFViewerApplication.pdfViewer.container;
      const frame = () => new Promise((done) => requestAnimationFrame(done)); const top = c.scrollTop;
      for (let i = 0; i < 10; i++) { await frame(); if (c.scrollTop !== top) return null; } return top; })()`,
    (top) => typeof top === 'number', 'the scrolling ended');
    // A line fully in view and standing still, clicked, rewritten, and Enter.
    const box = await session.still('document', `() => {
      const boxes = [...document.querySelectorAll('.page[data-page-number="2"] .tarvix-ligne')].map((b) => b.getBoundingClientRect())
        .filter((r) => r.top > 120 && r.bottom < window.innerHeight - 40);
      return boxes.length ? [boxes[0].left, boxes[0].top, boxes[0].width, boxes[0].height] : null; }`, 'a line of page 2 in view', 10);
    const before = await session.until('document', place, (now) => !now.busy, 'the page settled');
    assert.ok(before.scale >= 1.5 && before.page === 2 && !before.sidebar, JSON.stringify(before));
    session.program.screenshot('place-modify-before-enter');
    x.xdotool('mousemove', ...session.screen('document', box[0] + box[2] / 2, box[1] + box[3] / 2), 'click', 1);
    await session.until('document', 'document.activeElement?.classList.contains("tarvix-saisie")', (value) => value === true, 'the line input');
    x.xdotool('key', 'ctrl+a');
    x.xdotool('type', '--delay', '20', 'Rewritten line');
    x.xdotool('key', 'Return');
    await session.program.waitForJournal(/^ligne modifiée en \d+ ms$/, slow);
    const after = await session.until('document', place, (now) => now.modified && !now.busy, 'the edited page reloaded');
    await session.until('document', `[...document.querySelectorAll('.page[data-page-number="2"] .tarvix-ligne')].length`,
      (count) => count > 0, 'the lines back on page 2');
    // What the user sees: page 2 drawn again (PDF.js's "finished" rendering state), not only its lines.
    await session.until('document', 'PDFViewerApplication.pdfViewer.getPageView(1).renderingState', (state) => state === 3,
      'page 2 drawn again');
    session.program.screenshot('place-modify-after-enter');
    assert.equal(after.scale, before.scale, 'the zoom kept');
    assert.ok(Math.abs(after.top - before.top) <= 2, `scroll top ${after.top} instead of ${before.top}`);
    assert.ok(Math.abs(after.left - before.left) <= 2, `scroll left ${after.left} instead of ${before.left}`);
    assert.equal(after.sidebar, false, 'the sidebar stays closed');
    assert.equal(after.page, 2);
    const lines = await session.ask('document', '(async () => (await tarvixText.lines(1)).map((line) => line.text))()');
    assert.ok(lines.includes('Rewritten line'), JSON.stringify(lines));
  } finally {
    await session.stop();
  }
});
