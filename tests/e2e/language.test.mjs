// Changing the language in the real program: the native settings menu over a document, the
// question, and the restart into the new language with the same tabs and the same active tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

// PDF.js's editing page loading in the engine, on a machine that builds or tests beside this suite.
const editorLoad = 180000;

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const x = useX();

// Opens the settings menu once the bar page shows a document, in whatever language it speaks.
const kOpenMenuScript = `if (location.pathname === '/nocturne.html') {
  (function step() {
    const find = document.getElementById('rechercher');
    if (find && !find.disabled) {
      document.getElementById('parametres').click();
      return;
    }
    setTimeout(step, 200);
  })();
}`;

// The override-redirect windows GTK maps for an open menu (and its submenus).
function openMenus(display) {
  const tree = spawnSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' }).stdout;
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  return ids.filter((id) => {
    const info = spawnSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8' }).stdout;
    const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1] ?? -1);
    // GTK keeps a small helper window mapped off the screen; a menu is on it and larger.
    return /Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info) &&
      number('Absolute upper-left X') >= 0 && number('Width') > 10 && number('Height') > 10;
  });
}

function windowMapped(display, name) {
  return spawnSync('xwininfo', ['-display', display, '-name', name], { encoding: 'utf8' }).status === 0;
}

function lastUiState(output) {
  const states = [...output.matchAll(/E2E-UI-STATE (.*)\n/g)];
  return states.length ? JSON.parse(states[states.length - 1][1]) : null;
}

// The process started by `parent` with its restart options, if any.
function restartedProcess(parentPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const line = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (line.includes(`--tarvix-attendre=${parentPid}`)) return { pid: Number(entry), line };
    } catch {}
  }
  return null;
}

test('choosing Arabic in the settings menu restarts into Arabic with the same tabs', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-language-'));
  for (const name of ['a.pdf', 'b.pdf', 'c.pdf']) copyFileSync(fixture, path.join(folder, name));
  const program = new Program(host, {
    display: x.display,
    args: ['a.pdf', 'b.pdf', 'c.pdf', '--tarvix-onglet=1'],
    cwd: folder,
    env: {
      TARVIX_E2E_PRINT_UI_STATE: '1',
      TARVIX_E2E_PAGE_SCRIPT: kOpenMenuScript,
    },
  });
  let restarted = null;
  try {
    await program.waitForOutput(/E2E-LANGUAGE fr\n/);
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/b\.pdf$/, 120000);
    await program.waitFor(() => openMenus(x.display).length === 1, 'the settings menu');
    program.screenshot('settings-menu-fr');

    // Keyboard only, as a user could: the language submenu, then the fifth language.
    x.xdotool('key', 'Down', 'Down', 'Right');
    await program.waitFor(() => openMenus(x.display).length === 2, 'the language submenu');
    program.screenshot('settings-menu-fr-languages');
    x.xdotool('key', 'Down', 'Down', 'Down', 'Down', 'Return');
    await program.windowGeometry('Langue de Tarvix');
    // The question takes the keyboard once the window manager has given it; the focus is then on
    // its accepting button.
    await program.waitForActive('Langue de Tarvix');
    program.screenshot('language-question-fr');
    x.xdotool('key', 'Return');

    const exit = await program.exited;
    assert.deepEqual(exit, { code: 0, signal: null });
    restarted = await program.waitFor(() => restartedProcess(program.child.pid), 'the new process');
    assert.deepEqual(restarted.line.slice(1, -1), [
      path.join(folder, 'a.pdf'), path.join(folder, 'b.pdf'), path.join(folder, 'c.pdf'), '--tarvix-onglet=1',
      `--tarvix-attendre=${program.child.pid}`, '--tarvix-langue=ar',
    ]);
    // It finds the desktop's language settings as the first one found them (none here), not the
    // interface language the first one gave GTK.
    const environment = readFileSync(`/proc/${restarted.pid}/environ`, 'utf8').split('\0');
    assert.deepEqual(environment.filter((entry) => entry.startsWith('LANGUAGE=')), []);
    // The new process writes to the same output: it speaks Arabic and shows the same tabs.
    await program.waitForOutput(/E2E-LANGUAGE ar\n/);
    await program.waitFor(() => {
      const after = program.output.slice(program.output.indexOf('E2E-LANGUAGE ar'));
      const state = lastUiState(after);
      return state && state.mode === 'lecture' && state.tabs.length === 3 ? state : null;
    }, 'the tabs in the new process', 120000);
    const after = lastUiState(program.output.slice(program.output.indexOf('E2E-LANGUAGE ar')));
    assert.deepEqual(after.tabs.map((tab) => [tab.name, tab.active]), [['a.pdf', false], ['b.pdf', true], ['c.pdf', false]]);
    const stored = readFileSync(path.join(program.home, '.config/com.tarvix.viewer/settings.json'), 'utf8');
    assert.match(stored, /"Langue":\s*"ar"/);

    await program.waitFor(() => openMenus(x.display).length === 1, 'the settings menu in Arabic', 120000);
    program.screenshot('settings-menu-ar');
    x.xdotool('key', 'Escape');
    await program.waitFor(() => openMenus(x.display).length === 0, 'the menu closed');
  } finally {
    await program.stop();
    if (restarted) {
      try { process.kill(restarted.pid, 'SIGTERM'); } catch {}
    }
  }
});

// A text of GTK's own catalogue in `language` (a gettext list), as GNU gettext reads it: the
// oracle for the words of the dialogs GTK draws for us.
function gtkWord(text, language) {
  return execFileSync('gettext', [text], {
    env: { ...process.env, LANG: 'fr_FR.UTF-8', LC_ALL: '', LANGUAGE: language, TEXTDOMAIN: 'gtk30' }, encoding: 'utf8',
  });
}

const catalogue = (code) => JSON.parse(readFileSync(path.resolve(here, `../../dist/locales/${code}.json`), 'utf8'));

function dialogReports(program) {
  return [...program.output.matchAll(/^E2E-DIALOG (.*)$/gm)].map((match) => JSON.parse(match[1]));
}

// The X window that holds the main window's contents for the window manager, and the one a
// dialog titled `title` is kept over (WM_TRANSIENT_FOR).
function transientFor(display, title) {
  const info = spawnSync('xwininfo', ['-display', display, '-name', title], { encoding: 'utf8' }).stdout;
  const id = info.match(/Window id: (0x[0-9a-f]+)/)?.[1];
  const property = spawnSync('xprop', ['-display', display, '-id', id, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' }).stdout;
  return property.match(/window id # (0x[0-9a-f]+)/)?.[1] ?? null;
}

// The desktop's locale and the interface language apart: GTK's words follow the interface. No
// Arabic locale is installed here, as on many desktops whose user picks a language for one program.
const kDialogCases = [
  { name: 'French desktop, French interface', lang: 'fr_FR.UTF-8', args: [], code: 'fr', gettext: 'fr', rtl: false },
  { name: 'French desktop, Arabic interface', lang: 'fr_FR.UTF-8', args: ['--tarvix-langue=ar'], code: 'ar', gettext: 'ar', rtl: true },
  { name: 'Arabic desktop without its locale, Arabic interface', lang: 'ar_EG.UTF-8', args: [], code: 'ar', gettext: 'ar', rtl: true },
  { name: 'Arabic desktop, English interface', lang: 'ar_EG.UTF-8', args: ['--tarvix-langue=en'], code: 'en', gettext: 'en', rtl: false },
];

for (const c of kDialogCases) {
  test(`the open dialog speaks the interface language over the main window: ${c.name}`, async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-dialog-language-'));
    copyFileSync(fixture, path.join(folder, 'a.pdf'));
    const program = new Program(host, {
      display: x.display, args: ['a.pdf', ...c.args], cwd: folder, env: { LANG: c.lang, TARVIX_E2E_PRINT_WINDOWS: '1' },
    });
    try {
      await program.waitForOutput(new RegExp(`E2E-LANGUAGE ${c.code}\n`));
      await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/a\.pdf$/, 120000);
      const window = await program.windowGeometry();
      const main = window.id;
      x.xdotool('mousemove', String(window.x + window.width / 2), String(window.y + window.height / 2), 'click', '1');
      x.xdotool('key', 'ctrl+o');
      const title = catalogue(c.code).interface.accueil.bouton;
      const report = await program.waitFor(() => dialogReports(program).find((r) => r.title === title), 'the open dialog');
      assert.deepEqual({ ...report, columns: report.columns.slice(0, 1) }, {
        title,
        parent: 'a.pdf – Tarvix',
        rtl: c.rtl,
        buttons: [gtkWord('_Cancel', c.gettext), gtkWord('_Open', c.gettext)],
        columns: [gtkWord('Name', c.gettext)],
      });
      if (c.gettext !== 'en') assert.notEqual(report.buttons[0], '_Cancel', 'translated');
      await program.waitFor(() => windowMapped(x.display, title), 'the dialog on the screen');
      assert.equal(Number(transientFor(x.display, title)), Number(main), 'kept over the main window');
      program.screenshot(`open-dialog-${c.code}-desktop-${c.lang.slice(0, 2)}`);
      await program.waitForActive(title);
      x.xdotool('key', 'Escape');
      await program.waitFor(() => !windowMapped(x.display, title), 'the dialog closed');
    } finally {
      await program.stop();
    }
  });
}

// The visible window of the process `pid` kept over `main`, if any: a dialog without a title of
// its own cannot be looked up by name.
function dialogOver(pid, main) {
  for (const id of x.findWindows('--onlyvisible', '--pid', String(pid))) {
    const property = spawnSync('xprop', ['-display', x.display, '-id', id, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' }).stdout;
    const over = property.match(/window id # (0x[0-9a-f]+)/)?.[1];
    if (over && Number(over) === Number(main)) return id;
  }
  return null;
}

test('the save dialog of a copy speaks Arabic over the main window on a French desktop, without a title of its own', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-save-language-'));
  copyFileSync(fixture, path.join(folder, 'a.pdf'));
  const program = new Program(host, {
    display: x.display, args: ['a.pdf', '--tarvix-langue=ar'], cwd: folder, control: true,
    env: { TARVIX_E2E_PRINT_WINDOWS: '1' },
  });
  const clickWhenEnabled = (id) => `(function step() { const b = document.getElementById('${id}'); ` +
    `if (b && !b.disabled) { b.click(); return; } setTimeout(step, 100); })()`;
  try {
    await program.waitForJournal(/^page affichée : 1$/, 120000);
    await program.run('chrome', clickWhenEnabled('mode-edition'));
    await program.waitForJournal(/^mode édition en \d+ ms : tarvix-app:\/\/localhost\/pdfjs\/web\/viewer\.html$/, editorLoad);
    const buttons = [gtkWord('_Cancel', 'ar'), gtkWord('_Save', 'ar')];
    // The page may still be reading the document: the button is pressed again until the dialog comes.
    const shown = () => dialogReports(program).find((r) => JSON.stringify(r.buttons) === JSON.stringify(buttons));
    for (let presses = 1; !shown(); presses++) {
      await program.run('chrome', clickWhenEnabled('principal'));
      try {
        await program.waitFor(shown, 'the save dialog', 15000);
      } catch (error) {
        if (presses === 8) throw error;
      }
    }
    const report = shown();
    // The main window is titled with the mode, the document and the product.
    assert.match(report.parent, /^.+ – a\.pdf – Tarvix$/);
    assert.deepEqual({ ...report, parent: undefined, columns: report.columns.slice(0, 1) }, {
      title: '',
      parent: undefined,
      rtl: true,
      buttons,
      columns: [gtkWord('Name', 'ar')],
    });
    const main = await program.mainWindow();
    const dialog = await program.waitFor(() => dialogOver(program.child.pid, main), 'the dialog on the screen, kept over the main window');
    // Without a title of its own, GTK names the window after the program.
    const name = spawnSync('xprop', ['-display', x.display, '-id', dialog, '_NET_WM_NAME'], { encoding: 'utf8' }).stdout;
    assert.equal(name.trim(), '_NET_WM_NAME(UTF8_STRING) = "Tarvix"');
    program.screenshot('save-dialog-ar-desktop-fr');
  } finally {
    await program.stop();
  }
});

// What the bar's page count and the viewer's own page count say, whenever either changes (the
// viewer says "of 0" until the document is read).
const kBarPagesReporter = `if (location.pathname === '/nocturne.html') {
  let last = '';
  setInterval(() => {
    const text = document.getElementById('pages')?.textContent ?? '';
    if (text === last || text === '') return;
    last = text;
    window.webkit.messageHandlers.tarvixE2E.postMessage('bar-pages ' + text);
  }, 100);
}`;
const kViewerPagesReporter = `(function () {
  if (location.protocol !== 'webkit-pdfjs-viewer:') return;
  let last = '';
  setInterval(() => {
    const count = document.getElementById('numPages');
    const text = count ? count.textContent : '';
    if (text === last || !/[1-9\\u0661-\\u0669]/.test(text)) return;
    last = text;
    window.webkit.messageHandlers.tarvixE2E.postMessage('viewer-pages ' + text);
  }, 100);
})();`;

const digitSystems = (text) => [...new Set([...text].flatMap((c) =>
  (/[0-9]/.test(c) ? ['latin'] : /[\u0660-\u0669]/.test(c) ? ['arabic-indic'] : /[\u06f0-\u06f9]/.test(c) ? ['persian'] : [])))];

test('in Arabic the bar and the viewer write page numbers with the same digits', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-digits-'));
  const twelve = path.join(folder, 'twelve.pdf');
  execFileSync('qpdf', ['--empty', '--pages', ...Array(12).fill(fixture), '--', twelve]);
  const program = new Program(host, {
    display: x.display, args: ['twelve.pdf', '--tarvix-langue=ar'], cwd: folder,
    env: { TARVIX_E2E_PAGE_SCRIPT: kBarPagesReporter, TARVIX_E2E_VIEWER_SCRIPT: kViewerPagesReporter },
  });
  try {
    const reported = (what) => program.output.match(new RegExp(`^E2E-VIEWER ${what} (.*)$`, 'm'))?.[1];
    const bar = await program.waitFor(() => reported('bar-pages'), 'the bar\'s page count', 180000);
    const viewer = await program.waitFor(() => reported('viewer-pages'), 'the viewer\'s page count', 180000);
    await program.windowGeometry();
    program.screenshot('page-digits-ar');
    assert.equal(digitSystems(bar).length, 1, bar);
    assert.deepEqual(digitSystems(viewer), digitSystems(bar), `bar "${bar}", viewer "${viewer}"`);
  } finally {
    await program.stop();
  }
});

// Where the bar's mode buttons stand each time the main button's label changes.
const kModePlacesReporter = `if (location.pathname === '/nocturne.html') {
  let last = '';
  setInterval(() => {
    const label = document.getElementById('principal-libelle')?.textContent ?? '';
    const places = [...document.querySelectorAll('.modes button')].map((b) => Math.round(b.getBoundingClientRect().left));
    const text = JSON.stringify({ label, places, enabled: !document.getElementById('mode-edition').disabled });
    if (text === last) return;
    last = text;
    window.webkit.messageHandlers.tarvixE2E.postMessage('mode-places ' + text);
  }, 100);
}
// The annotating page says when its first page is drawn: what the screenshot may be taken of.
if (location.pathname.endsWith('/pdfjs/web/viewer.html')) {
  const drawn = setInterval(() => {
    if (!document.querySelector('.page[data-loaded] canvas')) return;
    clearInterval(drawn);
    window.webkit.messageHandlers.tarvixE2E.postMessage('mode-places-drawn');
  }, 100);
}`;

for (const code of ['fr', 'ar']) {
  test(`the mode buttons keep their place when the main button's label changes (${code})`, async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-mode-places-'));
    copyFileSync(fixture, path.join(folder, 'a.pdf'));
    const program = new Program(host, {
      display: x.display, args: ['a.pdf', `--tarvix-langue=${code}`], cwd: folder, control: true,
      env: { TARVIX_E2E_PAGE_SCRIPT: kModePlacesReporter },
    });
    const barre = catalogue(code).interface.barre;
    const reports = () => [...program.output.matchAll(/^E2E-VIEWER mode-places (.*)$/gm)].map((m) => JSON.parse(m[1]));
    try {
      const reading = await program.waitFor(() => reports().find((r) => r.enabled && r.label === barre.print), 'reading', 180000);
      await program.run('chrome', "document.getElementById('mode-edition').click()");
      const editing = await program.waitFor(() => reports().find((r) => r.label === barre.saveCopy), 'annotating', 180000);
      await program.waitForJournal(/^mode édition en \d+ ms/, editorLoad);
      await program.waitFor(() => /^E2E-VIEWER mode-places-drawn$/m.test(program.output), 'the first page drawn', editorLoad);
      program.screenshot(`mode-places-${code}`);
      assert.notEqual(editing.label, reading.label);
      assert.deepEqual(editing.places, reading.places);
    } finally {
      await program.stop();
    }
  });
}
