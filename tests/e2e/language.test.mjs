// Changing the language in the real program: the native settings menu over a document, the
// question, and the restart into the new language with the same tabs and the same active tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
let x;

before(async () => { x = await startX(); });
after(() => x.stop());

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

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
}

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
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/b\.pdf$/, 40000);
    await program.waitFor(() => openMenus(x.display).length === 1, 'the settings menu');
    program.screenshot('settings-menu-fr');

    // Keyboard only, as a user could: the language submenu, then the fifth language.
    xdotool(x.display, 'key', 'Down', 'Down', 'Right');
    await program.waitFor(() => openMenus(x.display).length === 2, 'the language submenu');
    program.screenshot('settings-menu-fr-languages');
    xdotool(x.display, 'key', 'Down', 'Down', 'Down', 'Down', 'Return');
    await program.waitFor(() => windowMapped(x.display, 'Langue de Tarvix'), 'the restart question');
    program.screenshot('language-question-fr');
    // The question has the focus, on its accepting button.
    xdotool(x.display, 'key', 'Return');

    const exit = await program.exited;
    assert.deepEqual(exit, { code: 0, signal: null });
    restarted = await program.waitFor(() => restartedProcess(program.child.pid), 'the new process');
    assert.deepEqual(restarted.line.slice(1, -1), [
      path.join(folder, 'a.pdf'), path.join(folder, 'b.pdf'), path.join(folder, 'c.pdf'), '--tarvix-onglet=1',
      `--tarvix-attendre=${program.child.pid}`, '--tarvix-langue=ar',
    ]);
    // The new process writes to the same output: it speaks Arabic and shows the same tabs.
    await program.waitForOutput(/E2E-LANGUAGE ar\n/);
    await program.waitFor(() => {
      const after = program.output.slice(program.output.indexOf('E2E-LANGUAGE ar'));
      const state = lastUiState(after);
      return state && state.mode === 'lecture' && state.tabs.length === 3 ? state : null;
    }, 'the tabs in the new process', 40000);
    const after = lastUiState(program.output.slice(program.output.indexOf('E2E-LANGUAGE ar')));
    assert.deepEqual(after.tabs.map((tab) => [tab.name, tab.active]), [['a.pdf', false], ['b.pdf', true], ['c.pdf', false]]);
    const stored = readFileSync(path.join(program.home, '.config/com.tarvix.viewer/settings.json'), 'utf8');
    assert.match(stored, /"Langue":\s*"ar"/);

    await program.waitFor(() => openMenus(x.display).length === 1, 'the settings menu in Arabic', 40000);
    program.screenshot('settings-menu-ar');
    xdotool(x.display, 'key', 'Escape');
    await program.waitFor(() => openMenus(x.display).length === 0, 'the menu closed');
  } finally {
    await program.stop();
    if (restarted) {
      try { process.kill(restarted.pid, 'SIGTERM'); } catch {}
    }
  }
});
