#!/usr/bin/env node
// Writes the C++ source that compiles the language catalogues into the program: one raw string
// literal per language and the lookup by code. Rewrites the output only when it changes.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';

const kDelimiter = 'tvxcat';

function literal(text, file) {
  if (text.includes(`)${kDelimiter}"`)) throw new Error(`${file}: contains the raw string delimiter`);
  return `R"${kDelimiter}(${text})${kDelimiter}"`;
}

const [output, ...files] = process.argv.slice(2);
if (!output || files.length === 0) {
  console.error('usage: gen-catalogues.mjs <output.cpp> <catalogue.json>...');
  process.exit(2);
}

const entries = files
  .map((file) => ({ code: basename(file, '.json'), text: readFileSync(file, 'utf8'), file }))
  .sort((a, b) => (a.code < b.code ? -1 : a.code > b.code ? 1 : 0));

const source = [
  '// Generated from dist/locales by tools/gen-catalogues.mjs; edit the catalogues, not this file.',
  '#include <string_view>',
  '',
  '#include "i18n/language.h"',
  '',
  'namespace tarvix::i18n {',
  'namespace {',
  '',
  'struct EmbeddedCatalogue {',
  '  std::string_view code;',
  '  std::string_view text;',
  '};',
  '',
  `constexpr EmbeddedCatalogue kEmbeddedCatalogues[] = {`,
  ...entries.map(({ code, text, file }) => `    {"${code}", ${literal(text, file)}},`),
  '};',
  '',
  '}  // namespace',
  '',
  'std::string_view embedded_catalogue(std::string_view code) {',
  '  for (const EmbeddedCatalogue& catalogue : kEmbeddedCatalogues) {',
  '    if (catalogue.code == code) return catalogue.text;',
  '  }',
  '  return {};',
  '}',
  '',
  '}  // namespace tarvix::i18n',
  '',
].join('\n');

if (!existsSync(output) || readFileSync(output, 'utf8') !== source) writeFileSync(output, source);
