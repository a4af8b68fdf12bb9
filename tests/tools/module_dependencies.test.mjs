// Which module includes which, read from the includes of src/ and platform/, must be the table
// below. A new dependency fails here until it is added to the table on purpose: docs/modules.md
// says which way includes may go. A dependency that is gone must leave the table too, so the table
// stays a true map of the tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

// module: the modules its files include. `main` is src/main.cpp.
const allowed = {
  base: [],
  config: [],
  i18n: ['base'],
  pdf: ['base'],
  content: ['base', 'fonts', 'pdf'],
  fonts: ['base', 'lib', 'pdf'],
  files: ['base', 'i18n', 'lib', 'shell'],
  tabs: ['files', 'lib', 'shell'],
  editor: ['base', 'files', 'fonts', 'freetext', 'i18n', 'lib', 'pdf', 'platform', 'shell', 'tabs', 'viewer'],
  freetext: ['base', 'editor', 'fonts', 'i18n', 'lib', 'pdf'],
  cover: ['base', 'content', 'editor', 'files', 'freetext', 'i18n', 'lib', 'pdf', 'shell'],
  signing: ['base', 'editor', 'fonts', 'freetext', 'i18n', 'lib', 'pdf', 'platform', 'shell'],
  text_edit: ['base', 'content', 'editor', 'files', 'fonts', 'i18n', 'lib', 'pdf', 'shell'],
  reading: ['base', 'files', 'lib', 'shell', 'viewer'],
  viewer: ['base', 'config', 'files', 'i18n', 'lib', 'platform', 'reading', 'shell', 'tabs'],
  restart: ['i18n', 'lib', 'platform', 'reading', 'shell', 'viewer'],
  shell: ['base', 'config', 'editor', 'files', 'i18n', 'lib', 'platform', 'tabs', 'viewer'],
  lib: ['base', 'config', 'cover', 'editor', 'files', 'fonts', 'freetext', 'i18n', 'platform', 'reading', 'restart',
        'shell', 'signing', 'tabs', 'text_edit', 'viewer'],
  main: ['lib', 'platform/linux'],
  platform: ['base'],
  'platform/linux': ['base', 'platform'],
  'platform/fake': ['platform'],
};

// The layer rules docs/modules.md states, checked apart from the table so that an edit of the
// table cannot quietly break them.
const rules = [
  { name: 'the base includes no module', holds: (from, to) => from !== 'base' },
  { name: 'the platform never includes the core', holds: (from, to) => !from.startsWith('platform') || to === 'base' || to.startsWith('platform') },
  { name: 'the PDF layer includes only the base', holds: (from, to) => from !== 'pdf' || to === 'base' },
];

function* sources(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(path);
    else if (/\.(h|cpp|h\.in)$/.test(entry.name)) yield path;
  }
}

function moduleOfFile(file) {
  const parts = relative(root, file).split(sep);
  if (parts[0] === 'src') return parts.length > 2 ? parts[1] : 'main';
  return parts.length > 2 ? `platform/${parts[1]}` : 'platform';
}

// "pdf/document.h" → pdf; "platform/linux/x.h" → platform/linux; <vector> and "x.h" → none.
function moduleOfInclude(include) {
  const parts = include.split('/');
  if (parts.length < 2) return null;
  if (parts[0] === 'platform') return parts.length > 2 ? `platform/${parts[1]}` : 'platform';
  return parts[0];
}

function includedModules() {
  const found = new Map();
  for (const top of ['src', 'platform']) {
    for (const file of sources(join(root, top))) {
      const from = moduleOfFile(file);
      if (!found.has(from)) found.set(from, new Map());
      for (const [, include] of readFileSync(file, 'utf8').matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
        const to = moduleOfInclude(include);
        if (to === null || to === from) continue;
        if (!found.get(from).has(to)) found.get(from).set(to, relative(root, file));
      }
    }
  }
  return found;
}

test('every module includes exactly the modules the table allows', () => {
  const found = includedModules();
  const problems = [];
  for (const [from, targets] of found) {
    if (!(from in allowed)) {
      problems.push(`${from}: a new module; add it to the table`);
      continue;
    }
    for (const [to, file] of targets) {
      if (!allowed[from].includes(to)) problems.push(`${from} → ${to}: new (${file}); see docs/modules.md`);
    }
    for (const to of allowed[from]) {
      if (!targets.has(to)) problems.push(`${from} → ${to}: no longer included; take it out of the table`);
    }
  }
  for (const from of Object.keys(allowed)) {
    if (!found.has(from)) problems.push(`${from}: no such module any more; take it out of the table`);
  }
  assert.deepEqual(problems, []);
});

test('the table keeps the layer rules', () => {
  const broken = [];
  for (const [from, targets] of Object.entries(allowed)) {
    for (const to of targets) {
      for (const rule of rules) if (!rule.holds(from, to)) broken.push(`${from} → ${to}: ${rule.name}`);
    }
  }
  assert.deepEqual(broken, []);
});

test('the include reader finds modules as the build sees them', () => {
  const cases = [
    { include: 'pdf/document.h', expected: 'pdf' },
    { include: 'platform/linux/gtk_window.h', expected: 'platform/linux' },
    { include: 'platform/shell.h', expected: 'platform' },
    { include: 'identity_values.h', expected: null },
  ];
  for (const c of cases) assert.equal(moduleOfInclude(c.include), c.expected, c.include);
  assert.equal(moduleOfFile(join(root, 'src', 'main.cpp')), 'main');
  assert.equal(moduleOfFile(join(root, 'src', 'cover', 'redaction.cpp')), 'cover');
  assert.equal(moduleOfFile(join(root, 'platform', 'fake', 'fake_platform.h')), 'platform/fake');
});
