// A Japanese desktop without an input-method program: what is typed into a free text shows on the
// screen as it is typed, and the document zone goes on painting.
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { useX } from './harness.mjs';
import { Session, readerLoad, slow } from './page_session.mjs';
import { pdf_from_objects } from '../pages/support/make-pdf.mjs';

const x = useX();

function writeDocument(file) {
  const content = 'BT /F1 18 Tf 40 250 Td (Notes) Tj ET';
  writeFileSync(file, pdf_from_objects([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 300] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ]));
  execFileSync('qpdf', ['--check', file]);
}

// How many pixels of `box` ({x, y, width, height} on the screen) differ between two screenshots.
function changedPixels(before, after, box) {
  const geometry = `${Math.round(box.width)}x${Math.round(box.height)}+${Math.round(box.x)}+${Math.round(box.y)}`;
  const crop = (file) => {
    const out = `${file}.crop.png`;
    execFileSync('convert', [file, '-crop', geometry, '+repage', out]);
    return out;
  };
  // `compare` ends with 1 when the images differ; its count is on standard error either way.
  try {
    execFileSync('compare', ['-metric', 'AE', '-fuzz', '10%', crop(before), crop(after), 'null:'], { encoding: 'utf8', stdio: 'pipe' });
    return 0;
  } catch (error) {
    return Number(String(error.stderr).trim().split(/\s/)[0]);
  }
}

test('on a Japanese desktop without an input-method program, a free text shows what is typed as it is typed', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-ja-'));
  writeDocument(path.join(folder, 'notes.pdf'));
  // GTK's default input module for the locale, and no input-method server named anywhere.
  const session = new Session(x, folder, ['notes.pdf'], { LANG: 'ja_JP.UTF-8' });
  const typed = '日本語';
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/notes\.pdf/, readerLoad);
    await session.switchMode('edition');
    await session.until('document', 'Boolean(window.tarvixFonts) && PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3',
      (value) => value === true, 'the annotate page ready');
    await session.clickElement('document', '#editorFreeTextButton');
    const page = await session.screenBox('#viewerContainer .page');
    x.xdotool('mousemove', Math.round(page.x + 60), Math.round(page.y + 80), 'click', 1);
    await session.until('document', 'document.activeElement?.closest(".freeTextEditor") !== null && document.activeElement?.isContentEditable',
      (value) => value === true, 'the free text taking keys');
    const box = await session.screenBox('.freeTextEditor .internal');
    const wide = { x: box.x - 4, y: box.y - 4, width: Math.max(box.width, 120) + 8, height: box.height + 8 };
    const before = session.program.screenshot('ja-free-text-before');

    await session.typeSeen(typed);
    // The page has the text: the screen must show it too, within a bound.
    await session.program.screenshotWhen('ja-free-text-typed', (file) => changedPixels(before, file, wide) > 60,
      'the typed text painted on the screen', slow);

    // Painting goes on after typing: the next key shows too.
    const typedOnce = session.program.screenshot('ja-free-text-typed-once');
    await session.typeSeen('です', typed);
    await session.program.screenshotWhen('ja-free-text-typed-more', (file) => changedPixels(typedOnce, file, { ...wide, width: wide.width + 80 }) > 30,
      'the further text painted on the screen', slow);
  } finally {
    await session.stop();
  }
});
