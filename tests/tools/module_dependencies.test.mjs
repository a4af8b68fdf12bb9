// The modules form a one-way stack: each has a rank, and a module may include only modules of a
// lower rank. So no include loop can form, and a module that starts including one above it fails
// here until the code moves to where it belongs. docs/modules.md shows the same ranks as its layer
// table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

// module: its rank, bottom to top. `main` is src/main.cpp.
export const ranks = {
  base: 0,
  config: 1,
  i18n: 1,
  pdf: 1,
  platform: 1,
  app: 2,
  'platform/linux': 2,
  'platform/fake': 2,
  files: 3,
  fonts: 3,
  content: 4,
  tabs: 4,
  reading: 4,
  freetext: 5,
  viewer: 5,
  editor: 6,
  cover: 7,
  signing: 7,
  text_edit: 7,
  restart: 7,
  shell: 8,
  lib: 9,
  main: 10,
};

// Rules the ranks alone do not say, from docs/modules.md.
const rules = [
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

// Every include that goes sideways or up, with the file it is in.
export function rankProblems(found, rankOf) {
  const problems = [];
  for (const [from, targets] of found) {
    if (!(from in rankOf)) {
      problems.push(`${from}: a new module; give it a rank`);
      continue;
    }
    for (const [to, file] of targets) {
      if (!(to in rankOf)) problems.push(`${from} → ${to}: no such module (${file})`);
      else if (rankOf[to] >= rankOf[from]) {
        problems.push(`${from} (${rankOf[from]}) → ${to} (${rankOf[to]}): not below it (${file}); see docs/modules.md`);
      }
      for (const rule of rules) if (!rule.holds(from, to)) problems.push(`${from} → ${to}: ${rule.name} (${file})`);
    }
  }
  for (const from of Object.keys(rankOf)) {
    if (!found.has(from)) problems.push(`${from}: no such module any more; take it out of the ranks`);
  }
  return problems;
}

test('every module includes only modules of a lower rank', () => {
  assert.deepEqual(rankProblems(includedModules(), ranks), []);
});

test('the rank check refuses a loop, a sideways include and an unknown module', () => {
  const graph = (edges) => {
    const found = new Map();
    for (const [from, to] of edges) {
      if (!found.has(from)) found.set(from, new Map());
      if (to) found.get(from).set(to, `src/${from}/x.cpp`);
    }
    return found;
  };
  const cases = [
    { name: 'a clean stack', edges: [['a', 'base'], ['b', 'a'], ['base', null]], rankOf: { base: 0, a: 1, b: 2 }, refused: 0 },
    { name: 'a loop of two', edges: [['a', 'b'], ['b', 'a']], rankOf: { a: 1, b: 2 }, refused: 1 },
    { name: 'a loop of three', edges: [['a', 'b'], ['b', 'c'], ['c', 'a']], rankOf: { a: 1, b: 2, c: 3 }, refused: 2 },
    { name: 'sideways, same rank', edges: [['a', 'b'], ['b', null]], rankOf: { a: 1, b: 1 }, refused: 1 },
    { name: 'a module without a rank', edges: [['a', null], ['z', 'a']], rankOf: { a: 1 }, refused: 1 },
    { name: 'the platform reaching the core', edges: [['platform/linux', 'app'], ['app', null]], rankOf: { app: 2, 'platform/linux': 3 }, refused: 1 },
  ];
  for (const c of cases) assert.equal(rankProblems(graph(c.edges), c.rankOf).length, c.refused, c.name);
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
