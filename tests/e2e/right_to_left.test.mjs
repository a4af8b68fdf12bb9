// The program in Arabic: a free text typed right to left is saved so that every reader reads it
// as typed, the family menu of the free-text tool shows its label whole, and the notice naming the
// copy and its folder keeps each of them in its own direction.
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
const arabic = JSON.parse(readFileSync(path.resolve(here, '../../dist/locales/ar.json'), 'utf8'));
const x = useX();

// Right-to-left embedding around each line of a notice, first-strong isolate around each name.
const RLE = '\u202B';
const PDF = '\u202C';
const FSI = '\u2068';
const PDI = '\u2069';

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

const printed = (program, tag) => [...program.output.matchAll(new RegExp(`^${tag} (.*)$`, 'gm'))].map((m) => JSON.parse(m[1]));

// Text of an extraction without the direction marks poppler puts around a right-to-left line.
const withoutMarks = (text) => text.replace(/[\u202A-\u202C]/g, '');

test('in Arabic, a free text typed right to left reads as typed in the copy, and a notice names a file whole', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-rtl-'));
  const original = path.join(folder, 'notes.pdf');
  writeDocument(original);
  const out = path.join(folder, 'docs');
  mkdirSync(out);
  const copy = path.join(out, 'notes-annotated.pdf');
  const session = new Session(x, folder, ['notes.pdf', '--tarvix-langue=ar'], { TARVIX_COPIE: copy, TARVIX_E2E_PRINT_DIALOGS: '1' });
  const note = 'ملاحظة عربية';
  try {
    await session.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/notes\.pdf/, readerLoad);
    await session.switchMode('edition');
    await session.until('document', 'Boolean(window.tarvixFonts) && PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3',
      (value) => value === true, 'the annotate page ready');

    await session.clickElement('document', '#editorFreeTextButton');
    await session.until('document', 'document.querySelectorAll("#tarvixFreeTextFont option").length > 1',
      (value) => value === true, 'the installed families listed');
    // The menu shows the default's label whole: at least as wide as a menu holding only that label
    // and sized by the engine to it.
    const fit = await session.ask('document', `(() => {
      const select = document.getElementById("tarvixFreeTextFont");
      const probe = select.cloneNode(false);
      probe.removeAttribute("id");
      probe.append(new Option(select.selectedOptions[0].text));
      probe.style.cssText = "width: auto; min-width: 0; max-width: none; position: absolute; visibility: hidden";
      select.parentElement.append(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      return { label: select.selectedOptions[0].text, need, width: select.getBoundingClientRect().width };
    })()`);
    assert.equal(fit.label, arabic.interface.editeur.fontDefault);
    assert.ok(fit.need > 50, `the label measured: ${JSON.stringify(fit)}`);
    assert.ok(fit.width >= fit.need - 0.5, `the label cut: ${JSON.stringify(fit)}`);
    session.program.screenshot('rtl-font-menu');
    const [textAt] = await session.pagePoints(0, [[60, 180]]);
    x.xdotool('mousemove', ...textAt, 'click', 1);
    await session.until('document', 'document.activeElement?.closest(".freeTextEditor") !== null && document.activeElement?.isContentEditable',
      (value) => value === true, 'the free text taking keys');
    await session.typeSeen(note);
    session.program.screenshot('rtl-free-text-typed');
    x.xdotool('key', 'Escape');
    await session.until('document', 'window.tarvixFonts.free_texts().map((t) => t.value)',
      (value) => value?.length === 1 && value[0] === note, 'the free text committed');

    x.xdotool('key', 'ctrl+s');
    await session.program.waitForJournal(/^textes libres redessinés en \d+ ms : \d+ octets ajoutés$/, slow);
    await session.program.waitFor(() => existsSync(copy), 'the copy written', slow);

    // The copy is shown in reading, its tab active; its text is read below.
    await session.program.waitFor(() => {
      const state = printed(session.program, 'E2E-UI-STATE').at(-1);
      return state?.mode === 'lecture' && state.tabs.some((tab) => tab.active && tab.name === 'notes-annotated.pdf');
    }, 'the copy shown in reading', readerLoad);

    // A notice that names a file: the name is isolated from the right-to-left text around it, so
    // that its digits and punctuation keep their order.
    const name = '2026-notes (v2).pdf';
    const launch = spawnSync(path.join(buildDir, 'tarvix'), [name], { cwd: folder, env: session.program.environment, timeout: 60000 });
    assert.equal(launch.status, 0, 'the second launch handed over');
    await session.program.waitFor(() => printed(session.program, 'E2E-NOTICE error').some((text) => text.includes(`${FSI}${name}${PDI}`)),
      () => `the notice naming ${name}; printed: ${JSON.stringify(printed(session.program, 'E2E-NOTICE error'))}`, slow);
    await session.program.waitFor(() => x.findWindows('--onlyvisible', '--name', `^${arabic.messages.error_title}$`).length > 0,
      'the notice shown', slow);
    session.program.screenshot('rtl-file-name-notice');

    // The copy reads in the order the note was typed (the freetext tests ask mupdf and PDF.js too;
    // mupdf 1.21 gives a one-line free text's invisible layer no text at all).
    const poppler = withoutMarks(execFileSync('pdftotext', ['-enc', 'UTF-8', copy, '-'], { encoding: 'utf8' }));
    assert.ok(poppler.includes(note), `pdftotext: ${poppler}`);
  } finally {
    await session.stop();
  }
});
