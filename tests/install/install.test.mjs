// `cmake --install` into a throw-away prefix, then the installed files used as a desktop uses them:
// validated by the desktop's own tools, read in other languages by GLib, made the default program
// for PDF files, and launched with files as a file manager does, under Xvfb.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX, xdotool } from '../e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(here, '../..');
const fixture = path.join(sourceDir, 'tests/fixtures/files/one_page.pdf');
const identity = JSON.parse(readFileSync(path.join(sourceDir, 'config/tarvix.json'), 'utf8'));
const id = identity.identifier;
const cmake = process.env.TARVIX_CMAKE ?? 'cmake';
const iconSizes = [16, 24, 32, 48, 64, 128, 256];

// The usual system prefix, staged under DESTDIR as a package build does: a destination outside
// the prefix would show up beside it in the stage.
const kSystemPrefix = '/usr/local';
let stage;
// A prefix installed into directly, as a user does; the tests below use this one.
let prefix;
let x;
let desktopFile;

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  if (result.error) throw result.error;
  return result;
}

function filesUnder(root) {
  const found = [];
  for (const entry of readdirSync(root, { withFileTypes: true, recursive: true })) {
    if (!entry.isDirectory()) found.push(path.relative(root, path.join(entry.parentPath ?? entry.path, entry.name)));
  }
  return found.sort();
}

// The desktop entry's main group as key → value, the localized keys included.
function desktopEntry(file) {
  const entry = new Map();
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const match = line.match(/^([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)$/);
    if (match) entry.set(match[1], match[2]);
  }
  return entry;
}

function catalogue(code) {
  return JSON.parse(readFileSync(path.join(sourceDir, 'dist/locales', `${code}.json`), 'utf8')).installeur;
}

// A desktop session of its own: a fresh home, the prefix first among the data folders, the
// installed program first on the PATH. Nothing from the caller's desktop leaks in.
function desktopEnvironment(home, extra = {}) {
  return {
    PATH: `${prefix}/bin:/usr/local/bin:/usr/bin:/bin`,
    HOME: home,
    LANG: process.env.LANG || 'fr_FR.UTF-8',
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_DATA_DIRS: `${prefix}/share:/usr/share`,
    XDG_RUNTIME_DIR: home,
    ...extra,
  };
}

function install(prefixArgument, env = process.env) {
  const installed = run(cmake, ['--install', buildDir, '--prefix', prefixArgument], { env });
  assert.equal(installed.status, 0, installed.stdout + installed.stderr);
  assert.doesNotMatch(installed.stderr, /warning/i);
}

before(() => {
  stage = mkdtempSync(path.join(tmpdir(), 'tarvix-stage-'));
  install(kSystemPrefix, { ...process.env, DESTDIR: stage });
  prefix = path.join(mkdtempSync(path.join(tmpdir(), 'tarvix-prefix-')), 'local');
  install(prefix);
  desktopFile = path.join(prefix, 'share/applications', `${id}.desktop`);
});

after(() => {
  x?.stop();
  for (const folder of [stage, prefix && path.dirname(prefix)]) if (folder) rmSync(folder, { recursive: true, force: true });
});

test('the program, its icons, the entry and the metainfo are installed under the prefix and nowhere else', () => {
  const installed = [
    'bin/tarvix',
    `share/applications/${id}.desktop`,
    `share/metainfo/${id}.metainfo.xml`,
    ...iconSizes.map((size) => `share/icons/hicolor/${size}x${size}/apps/${id}.png`),
    `share/icons/hicolor/scalable/apps/${id}.svg`,
  ];
  // A package gets the files only: the system's triggers index the desktop entries.
  assert.deepEqual(filesUnder(stage), installed.map((file) => path.join(kSystemPrefix.slice(1), file)).sort());
  // Installed straight into a prefix, the entries' index that GIO reads for "Open with" comes too.
  assert.deepEqual(filesUnder(prefix), [...installed, 'share/applications/mimeinfo.cache'].sort());
  assert.match(readFileSync(path.join(prefix, 'share/applications/mimeinfo.cache'), 'utf8'),
               new RegExp(`^application/pdf=${id.replace(/\./g, '\\.')}\\.desktop;$`, 'm'));
});

test('each icon has the size of the theme folder it is in, and the theme index lists every folder', () => {
  for (const size of iconSizes) {
    const png = readFileSync(path.join(prefix, `share/icons/hicolor/${size}x${size}/apps/${id}.png`));
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `${size}x${size}`);
  }
  const index = readFileSync('/usr/share/icons/hicolor/index.theme', 'utf8');
  const folders = index.match(/^Directories=(.*)$/m)[1].split(',');
  for (const folder of [...iconSizes.map((size) => `${size}x${size}/apps`), 'scalable/apps']) {
    assert.ok(folders.includes(folder), `hicolor has no folder ${folder}`);
  }
  const cache = run('gtk-update-icon-cache', ['--force', '--ignore-theme-index', path.join(prefix, 'share/icons/hicolor')]);
  assert.equal(cache.status, 0, cache.stderr);
  assert.ok(existsSync(path.join(prefix, 'share/icons/hicolor/icon-theme.cache')));
  rmSync(path.join(prefix, 'share/icons/hicolor/icon-theme.cache'));
});

test('the desktop entry and the metainfo pass their validators and name each other', () => {
  const validated = run('desktop-file-validate', [desktopFile]);
  assert.equal(validated.status, 0, validated.stdout + validated.stderr);
  assert.equal(validated.stdout + validated.stderr, '', 'no warning either');

  const metainfo = path.join(prefix, 'share/metainfo', `${id}.metainfo.xml`);
  const appstream = run('appstreamcli', ['validate', '--no-net', '--no-color', metainfo]);
  assert.equal(appstream.status, 0, appstream.stdout + appstream.stderr);

  const entry = desktopEntry(desktopFile);
  assert.equal(entry.get('Exec'), 'tarvix %F');
  assert.equal(entry.get('MimeType'), 'application/pdf;');
  assert.equal(entry.get('Icon'), id);
  assert.equal(entry.get('StartupWMClass'), id);
  const xml = readFileSync(metainfo, 'utf8');
  assert.equal(xml.match(/<id>(.*)<\/id>/)[1], id);
  assert.equal(xml.match(/<launchable type="desktop-id">(.*)<\/launchable>/)[1], `${id}.desktop`);
  assert.match(xml, /<content_rating type="oars-1\.1"\s*\/>/);
  assert.equal(xml.match(/<summary>(.*)<\/summary>/)[1], catalogue('en').comment);
  assert.equal(xml.match(/<summary xml:lang="ja">(.*)<\/summary>/)[1], catalogue('ja').comment);
});

test('GLib reads the name, generic name, comment and keywords in the desktop\'s language', () => {
  const reader = path.join(buildDir, 'tests/install/desktop_entry_texts');
  const cases = [
    { name: 'French', locale: 'fr_FR.UTF-8', code: 'fr' },
    { name: 'Arabic', locale: 'ar_EG.UTF-8', code: 'ar' },
    { name: 'Japanese', locale: 'ja_JP.UTF-8', code: 'ja' },
    { name: 'Brazilian Portuguese', locale: 'pt_BR.UTF-8', code: 'pt' },
    { name: 'Simplified Chinese', locale: 'zh_CN.UTF-8', code: 'zh' },
    { name: 'a language without a catalogue falls back to English', locale: 'it_IT.UTF-8', code: 'en' },
  ];
  for (const c of cases) {
    // GLib refuses an entry whose program is not on the PATH.
    const read = run(reader, [desktopFile], { env: { PATH: `${prefix}/bin:/usr/bin:/bin`, LC_ALL: c.locale } });
    assert.equal(read.status, 0, `${c.name}: ${read.stderr}`);
    const texts = Object.fromEntries(read.stdout.trim().split('\n').map((line) => line.split('\t')));
    const expected = catalogue(c.code);
    assert.deepEqual(texts, {
      name: identity.product_name,
      generic_name: expected.genericName,
      comment: expected.comment,
      keywords: expected.keywords,
    }, c.name);
  }
  // The catalogues really differ: a reader that ignored the language would not pass above.
  assert.notEqual(catalogue('fr').comment, catalogue('en').comment);
  assert.notEqual(catalogue('ar').comment, catalogue('ja').comment);
});

test('made the default program for PDF files, the entry names itself', () => {
  const home = mkdtempSync(path.join(tmpdir(), 'tarvix-xdg-'));
  const env = desktopEnvironment(home);
  const registered = run('gio', ['mime', 'application/pdf'], { env: { ...env, LC_ALL: 'C' } });
  assert.match(registered.stdout, new RegExp(`Registered applications:[^]*\\b${id.replace(/\./g, '\\.')}\\.desktop`));
  const set = run('xdg-mime', ['default', `${id}.desktop`, 'application/pdf'], { env });
  assert.equal(set.status, 0, set.stderr);
  const query = run('xdg-mime', ['query', 'default', 'application/pdf'], { env });
  assert.equal(query.status, 0, query.stderr);
  assert.equal(query.stdout.trim(), `${id}.desktop`);
  rmSync(home, { recursive: true, force: true });
});

// The processes running the installed executable.
function installedPrograms() {
  const executable = realpathSync(path.join(prefix, 'bin/tarvix'));
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === executable;
    } catch {
      return false;  // ended meanwhile, or not ours to look at
    }
  });
}

function openings(program) {
  return program.journalLines().filter((line) => line.startsWith('ouverture en '));
}

// The n-th document opened (from 1) is `name`, shown again with its page when it was seen before.
function openedAs(program, n, folder, name) {
  return program.waitFor(() => {
    const line = openings(program)[n - 1];
    if (line === undefined) return false;
    assert.match(line, new RegExp(`^ouverture en \\d+ ms : file://${folder}/${name.replace('.', '\\.')}(#.*)?$`));
    return true;
  }, `opening ${n}: ${name}`, 40000);
}

test('launched from the entry with two files, then two more: the running program opens the first of them, three tabs in one window', async () => {
  x = await startX();
  const home = mkdtempSync(path.join(tmpdir(), 'tarvix-launch-'));
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-launched-'));
  for (const name of ['a.pdf', 'b.pdf', 'c.pdf', 'd.pdf']) copyFileSync(fixture, path.join(folder, name));
  const env = desktopEnvironment(home, { DISPLAY: x.display, TARVIX_JOURNAL: path.join(home, 'journal.txt') });
  // gio ends once it has started the program; the journal is the program's.
  const launch = (...files) => new Program('gio', { display: x.display, home, env, args: ['launch', desktopFile, ...files] });

  assert.deepEqual(installedPrograms(), [], 'no installed program runs before the test');
  const first = launch(path.join(folder, 'a.pdf'), path.join(folder, 'b.pdf'));
  let program;
  try {
    // As on the command line: both get a tab and the last one is shown.
    await openedAs(first, 1, folder, 'b.pdf');
    const running = installedPrograms();
    assert.equal(running.length, 1, 'the installed program runs');
    program = running[0];

    // The desktop groups the window with the entry by its class.
    const window = await first.waitFor(() => spawnSync('xwininfo', ['-display', x.display, '-name', 'b.pdf – Tarvix'],
                                                       { encoding: 'utf8' }).stdout.match(/Window id: (0x[0-9a-f]+)/)?.[1],
                                       'the window');
    const windowClass = execFileSync('xprop', ['-display', x.display, '-id', window, 'WM_CLASS'], { encoding: 'utf8' });
    const wanted = desktopEntry(desktopFile).get('StartupWMClass');
    assert.equal(windowClass.trim(), `WM_CLASS(STRING) = "${wanted}", "${wanted}"`);

    // A second launch hands its files to the running program, which opens the first, and ends.
    const second = launch(path.join(folder, 'c.pdf'), path.join(folder, 'd.pdf'));
    await openedAs(first, 2, folder, 'c.pdf');
    await second.exited;
    await first.waitFor(() => installedPrograms().length === 1, 'the second program ended');
    assert.deepEqual(installedPrograms(), [program]);

    // Ctrl+Tab goes through the three tabs: from the last one it wraps to a, b and back to c.
    const { x: left, y: top, width, height } = await first.windowGeometry('c.pdf – Tarvix');
    xdotool(x.display, 'mousemove', left + width / 2, top + height / 2, 'click', 1);
    for (const [n, name] of [[3, 'a.pdf'], [4, 'b.pdf'], [5, 'c.pdf']]) {
      xdotool(x.display, 'key', 'ctrl+Tab');
      await openedAs(first, n, folder, name);
    }
    assert.ok(!openings(first).some((line) => line.includes('/d.pdf')), 'the second file of the second launch is not opened');
  } finally {
    for (const pid of installedPrograms()) process.kill(pid, 'SIGTERM');
    await first.waitFor(() => installedPrograms().length === 0, 'the program ended', 20000).catch(() => {});
    for (const made of [folder, home]) rmSync(made, { recursive: true, force: true });
  }
});
