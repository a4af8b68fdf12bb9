// The catalogue validator passes the shipped catalogues and refuses broken copies of them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const validator = join(root, 'tools', 'validate-catalogues.mjs');
const locales = join(root, 'dist', 'locales');

// The validator over `dir`, in a process of its own; the cases run a few at a time.
function run(dir) {
  return new Promise((resolve) => {
    execFile(process.execPath, [validator, dir], { encoding: 'utf8' }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, problems: stderr });
    });
  });
}

// A copy of the shipped catalogues with one file changed by `change` (on its parsed value, or on
// its text when `asText` is set).
function brokenCopy(t, code, change, asText = false) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvix-catalogues-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  cpSync(locales, dir, { recursive: true });
  const file = join(dir, `${code}.json`);
  const text = readFileSync(file, 'utf8');
  if (asText) {
    writeFileSync(file, change(text));
  } else {
    const value = JSON.parse(text);
    change(value);
    writeFileSync(file, JSON.stringify(value, null, 2) + '\n');
  }
  return dir;
}

describe('the catalogue validator', { concurrency: 4 }, () => {
  test('the shipped catalogues pass', async () => {
    const { status, problems } = await run(locales);
    assert.equal(problems, '');
    assert.equal(status, 0);
  });

  const cases = [
    {
      name: 'missing key',
      code: 'de',
      change: (c) => delete c.messages.cancel,
      expected: 'de.json: messages.cancel: missing key',
    },
    {
      name: 'extra key',
      code: 'ja',
      change: (c) => (c.interface.accueil.extra = 'x'),
      expected: 'ja.json: interface.accueil.extra: unknown key',
    },
    {
      name: 'changed placeholder',
      code: 'es',
      change: (c) => (c.messages.not_found = c.messages.not_found.replace('{fichier}', '{archivo}')),
      expected: 'es.json: messages.not_found: placeholders {archivo} instead of {fichier}',
    },
    {
      name: 'dropped placeholder in a plural form',
      code: 'ar',
      change: (c) => (c.interface.barre.pages.two = 'صفحتان'),
      expected: 'ar.json: interface.barre.pages.two: placeholders none instead of {n}',
    },
    {
      // Every catalogue may follow the English text, which must hold what the bar fills in.
      name: 'the fit option dropped from the English advice for small pages',
      code: 'en',
      change: (c) => (c.interface.barre.adviceActualSmall = 'Page smaller than A4 ({format}): raise <strong>{reelle}</strong>.'),
      expected: 'en.json: interface.barre.adviceActualSmall: placeholders {format}, {reelle} instead of {ajuster}, {format}, {reelle}',
    },
    {
      name: 'a placeholder the bar never fills in, in English',
      code: 'en',
      change: (c) => (c.interface.barre.print = 'Print {n}'),
      expected: 'en.json: interface.barre.print: placeholders {n} instead of none',
    },
    {
      name: 'missing plural category',
      code: 'ru',
      change: (c) => delete c.interface.barre.pages.few,
      expected: 'ru.json: interface.barre.pages: plural form "few" missing',
    },
    {
      name: 'plural category the language does not use',
      code: 'de',
      change: (c) => (c.interface.barre.redactZones = { one: '{n}', two: '{n}', other: '{n}' }),
      expected: 'de.json: interface.barre.redactZones: plural form "two" is not used by de',
    },
    {
      name: 'plural object replaced by a text',
      code: 'vi',
      change: (c) => (c.interface.barre.pages = '{n} trang'),
      expected: 'vi.json: interface.barre.pages: a plural object is expected',
    },
    {
      name: 'empty text',
      code: 'fr',
      change: (c) => (c.interface.editeur.color = '  '),
      expected: 'fr.json: interface.editeur.color: empty text',
    },
    {
      name: 'group replaced by a text',
      code: 'pt',
      change: (c) => (c.installeur = 'x'),
      expected: 'pt.json: installeur: an object is expected',
    },
    {
      name: 'keys out of order',
      code: 'hi',
      change: (c) => {
        const { pdf_filter, ...rest } = c.messages;
        c.messages = { ...rest, pdf_filter };
      },
      expected: "hi.json: messages: keys are not in the English file's order",
    },
    {
      name: 'invalid JSON',
      code: 'bn',
      change: (text) => text.replace('"messages": {', '"messages": {,'),
      asText: true,
      expected: 'bn.json: invalid JSON',
    },
    {
      name: 'not laid out with two spaces',
      code: 'id',
      change: (text) => JSON.stringify(JSON.parse(text)),
      asText: true,
      expected: 'id.json: not laid out as two-space JSON',
    },
    {
      name: 'a new key in the English file is missing everywhere else',
      code: 'en',
      change: (c) => (c.installeur.extra = 'x'),
      expected: 'zh.json: installeur.extra: missing key',
    },
  ];

  for (const c of cases) {
    test(`refuses a catalogue with: ${c.name}`, async (t) => {
      const dir = brokenCopy(t, c.code, c.change, c.asText);
      const { status, problems } = await run(dir);
      assert.equal(status, 1);
      assert.ok(problems.includes(c.expected), `expected "${c.expected}" in:\n${problems}`);
    });
  }

  test('every problem is printed, not only the first', async (t) => {
    const dir = brokenCopy(t, 'mr', (c) => {
      delete c.messages.cancel;
      delete c.interface.barre.close;
    });
    const { status, problems } = await run(dir);
    assert.equal(status, 1);
    assert.ok(problems.includes('mr.json: messages.cancel: missing key'));
    assert.ok(problems.includes('mr.json: interface.barre.close: missing key'));
  });

  test('a folder without the English catalogue is refused', async (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'tarvix-catalogues-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    cpSync(join(locales, 'fr.json'), join(dir, 'fr.json'));
    const { status, problems } = await run(dir);
    assert.equal(status, 1);
    assert.match(problems, /en\.json: missing/);
  });
});
