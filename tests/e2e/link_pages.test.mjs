// A table of contents printed to PDF by Chromium, a page covered with links, in the real program
// under Xvfb: redaction shapes dragged from the links themselves are drawn and painted into the
// copy (poppler sees them), and a signature frame is placed the same way in the annotate page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { useX } from './harness.mjs';
import { Session, readerLoad, slow } from './page_session.mjs';
import { launch_browser } from '../pages/support/browser.mjs';

// PDF.js and the engine's own viewer can be slow to come up under Xvfb on a loaded machine.
const x = useX();


// Forty chapters listed one link a line, every fifth to a web page, each chapter on a page of its own.
async function printTableOfContents(file) {
  const chapters = Array.from({ length: 40 }, (_, i) => i + 1);
  const html = `<!doctype html><html lang="fr"><head><meta charset="utf-8"><style>
    body { font: 15px/1.5 "DejaVu Sans", sans-serif; margin: 0; }
    nav a { display: block; color: #123; text-decoration: none; padding: 2px 0; border-bottom: 1px dotted #999; }
    section { break-before: page; }
  </style></head><body><h1>Table des matières</h1><nav>
  ${chapters.map((n) => n % 5 === 0 ? `<a href="https://example.org/chapitre-${n}">Chapitre ${n} — annexe en ligne</a>`
    : `<a href="#c${n}">Chapitre ${n} — titre de la section ${n}</a>`).join('\n')}
  </nav>${chapters.map((n) => `<section id="c${n}"><h2>Chapitre ${n}</h2><p>Texte du chapitre ${n}.</p></section>`).join('')}
  </body></html>`;
  const browser = await launch_browser();
  try {
    const page = await browser.newPage();
    await page.setContent(html);
    await page.pdf({ path: file, format: 'A4', margin: { top: '15mm', bottom: '15mm', left: '20mm', right: '20mm' } });
  } finally {
    await browser.close();
  }
  execFileSync('qpdf', ['--check', file]);
}

// The link annotations of the first page, counted in qpdf's uncompressed copy of that page alone.
function linksOnFirstPage(file) {
  const alone = path.join(path.dirname(file), 'first-page.qdf.pdf');
  execFileSync('qpdf', ['--qdf', '--object-streams=disable', '--empty', '--pages', file, '1', '--', alone]);
  return (readFileSync(alone, 'latin1').match(/\/Subtype \/Link\b/g) ?? []).length;
}

// The colour of a page point (PDF units, origin bottom left) in poppler's 72 dpi rendering.
function renderedColour(file, page, px, py) {
  const size = /size:\s+([\d.]+) x ([\d.]+) pts/.exec(execFileSync('pdfinfo', ['-f', String(page), '-l', String(page), file],
    { encoding: 'utf8' }));
  const height = Number(size[2]);
  const out = execFileSync('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page), '-x', String(Math.round(px)),
    '-y', String(Math.round(height - py)), '-W', '1', '-H', '1', file]);
  return [...out.subarray(out.length - 3)];
}

// The links of the first page fully in view once it stands still: their boxes in the page and
// the stacking level PDF.js gave each, in page order.
function visibleLinks(session) {
  return session.still('document', `() => {
    const view = window.PDFViewerApplication?.pdfViewer?.getPageView(0);
    if (!view || view.renderingState !== 3) return { not: 'not rendered' };
    if (!view.div.querySelector('.tarvix-zones')) return { not: 'no layer' };
    const links = [...view.div.querySelectorAll('.annotationLayer section.linkAnnotation')];
    if (links.length < 30) return { not: 'links ' + links.length };
    const bar = document.getElementById('toolbarContainer')?.getBoundingClientRect().bottom ?? 0;
    return links.map((link, index) => { const r = link.getBoundingClientRect();
      return { index, z: Number(link.style.zIndex), left: r.left, top: r.top, width: r.width, height: r.height,
        seen: r.top > bar + 4 && r.bottom < window.innerHeight - 4 }; }).filter((link) => link.seen);
  }`, 'the links of page 1');
}

// Zooms out with the keyboard until link `index` of page 1 is in view.
async function bringIntoView(session, index) {
  const window = await session.program.windowGeometry();
  x.xdotool('mousemove', window.x + 12, Math.round(window.y + window.height / 2), 'click', 1);
  for (let step = 0; step < 8; step++) {
    const links = await visibleLinks(session);
    if (links.some((link) => link.index === index)) return links;
    const scale = await session.ask('document', 'PDFViewerApplication.pdfViewer.currentScale');
    x.xdotool('key', 'ctrl+minus');
    await session.until('document', 'PDFViewerApplication.pdfViewer.currentScale', (now) => now < scale, 'the zoom lowered');
  }
  throw new Error(`link ${index + 1} never came into view`);
}

// A drag from a point of the link's text to the right along the link, a few pixels down.
async function dragFrom(session, link) {
  const [cx, cy] = [link.left + 24, link.top + link.height / 2];
  // What the press lands on, once the page is drawn: the drawing layer, whatever link lies
  // beneath (PDF.js may still be drawing the page again at its new zoom).
  const top = await session.until('document', `(() => { const e = document.elementFromPoint(${cx}, ${cy});
    return e ? e.tagName + '.' + e.className + ' ' + getComputedStyle(e).pointerEvents : null; })()`,
  (found) => typeof found === 'string' && !found.includes('loading'), `page 1 drawn under link ${link.index + 1}`);
  assert.match(top, /^DIV\.tarvix-zones auto$/, `at link ${link.index + 1}`);
  const from = session.screen('document', cx, cy);
  const points = [];
  for (let i = 0; i <= 6; i++) points.push([from[0] + 25 * i, from[1] + i]);
  await session.dragSeen('document', points);
}

test('on a table of contents covered with links, drags started on the links draw shapes painted into the copy', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-links-'));
  const original = path.join(folder, 'sommaire.pdf');
  await printTableOfContents(original);
  assert.ok(linksOnFirstPage(original) >= 30, 'Chromium wrote the table of contents as links');
  const copy = path.join(folder, 'sommaire-caviarde.pdf');
  const session = new Session(x, folder, ['sommaire.pdf'], { TARVIX_COPIE: copy });
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/sommaire\.pdf/, readerLoad);
    await session.switchMode('caviardage');
    const links = await bringIntoView(session, 24);
    // PDF.js raises each link two levels above the one before: the later ones stood above the
    // drawing layer (level 30). Three of them, and two of the first.
    const high = links.filter((link) => link.z > 30);
    assert.ok(high.length >= 5, JSON.stringify(links.map((link) => link.z)));
    const picks = [links[0], links[2], high.at(-1), high.at(-3), high.at(-5)];
    session.program.screenshot('links-redaction-before');
    for (const [at, link] of picks.entries()) {
      await dragFrom(session, link);
      await session.program.waitFor(() => session.uiState()?.zones === at + 1,
        `the shape dragged from link ${link.index + 1} counted`, slow);
    }
    const shapes = await session.ask('document', 'tarvixRedaction.zones');
    assert.equal(shapes.length, picks.length);
    assert.ok(shapes.every((shape) => shape.page === 0), JSON.stringify(shapes));
    assert.equal(await session.ask('document', 'PDFViewerApplication.page'), 1, 'no link was followed');
    session.program.screenshot('links-redaction-shapes');

    x.xdotool('key', 'ctrl+s');
    await session.program.waitFor(() => existsSync(copy), 'the copy written', slow);
    await session.program.waitFor(() => session.uiState()?.mode === 'lecture' &&
      session.uiState()?.document === path.basename(copy), 'the copy in reading', readerLoad);
    const check = spawnSync('qpdf', ['--check', copy], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    for (const shape of shapes) {
      const middle = [(shape.left + shape.right) / 2, (shape.bottom + shape.top) / 2];
      assert.deepEqual(renderedColour(copy, 1, ...middle), [0, 0, 0], `black in the copy at ${middle}`);
      assert.deepEqual(renderedColour(original, 1, shape.left + 1, shape.bottom + 1), [255, 255, 255],
        `the original's paper at the corner of ${JSON.stringify(middle)}`);
    }

  } finally {
    await session.stop();
  }
});

test('on the same table of contents, a signature frame is placed from a link', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-links-frame-'));
  await printTableOfContents(path.join(folder, 'sommaire.pdf'));
  const session = new Session(x, folder, ['sommaire.pdf']);
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/sommaire\.pdf/, readerLoad);
    await session.switchMode('edition');
    const links = await bringIntoView(session, 24);
    const high = links.filter((link) => link.z > 30).at(-1);
    assert.ok(high, JSON.stringify(links.map((link) => link.z)));
    await session.clickElement('document', '#tarvixSignatureButton');
    await session.until('document', 'document.documentElement.classList.contains("tarvix-pose-signature")',
      (placing) => placing === true, 'placing a frame');
    await dragFrom(session, high);
    const frame = await session.until('document', 'window.tarvixSignature?.frame ?? null', (value) => value !== null,
      `a frame dragged from link ${high.index + 1}`);
    assert.equal(frame.page, 0);
    await session.program.waitFor(() => session.uiState()?.signature === true, 'the frame reported', slow);
    session.program.screenshot('links-signature-frame');
  } finally {
    await session.stop();
  }
});
