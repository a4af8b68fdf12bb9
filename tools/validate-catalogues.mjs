#!/usr/bin/env node
// Checks the language catalogues of a folder against the English one: same keys in the same
// order, same placeholders in every text, the plural forms each language needs, no empty text,
// and the file's canonical layout. Prints every problem and exits non-zero when there is one.
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const kReference = 'en';
const kPluralOrder = ['zero', 'one', 'two', 'few', 'many', 'other'];
const kPlaceholder = /\{([A-Za-z0-9_]+)\}/g;

// The bar fills these placeholders in: the English texts hold exactly them, and every other
// catalogue follows the English one. Every other text of the bar holds none.
const kBarPlaceholders = {
  redactZones: ['n'], closeTab: ['nom'], bookmarkMove: ['n'], bookmarkGo: ['n'], bookmarkLabel: ['n'], pages: ['n'],
  adviceFit: ['ajuster', 'format'], adviceActualSmall: ['ajuster', 'format', 'reelle'], adviceActual: ['reelle'],
};

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A plural entry of the reference: an object made only of plural categories, `other` among them.
function isPluralEntry(value) {
  if (!isObject(value)) return false;
  const keys = Object.keys(value);
  return keys.includes('other') && keys.every((key) => kPluralOrder.includes(key));
}

function placeholders(text) {
  return [...new Set([...text.matchAll(kPlaceholder)].map((match) => match[1]))].sort();
}

export function pluralCategories(code) {
  const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
  return kPluralOrder.filter((category) => categories.includes(category));
}

function listPlaceholders(names) {
  return names.length === 0 ? 'none' : names.map((name) => `{${name}}`).join(', ');
}

function checkText(problems, where, text, referenceText) {
  if (typeof text !== 'string') {
    problems.push(`${where}: a text is expected`);
    return;
  }
  if (text.trim() === '') problems.push(`${where}: empty text`);
  const expected = placeholders(referenceText);
  const found = placeholders(text);
  if (expected.join(',') !== found.join(',')) {
    problems.push(`${where}: placeholders ${listPlaceholders(found)} instead of ${listPlaceholders(expected)}`);
  }
}

function checkPlural(problems, where, value, reference, code) {
  if (!isObject(value)) {
    problems.push(`${where}: a plural object is expected`);
    return;
  }
  const needed = pluralCategories(code);
  for (const category of needed) {
    if (!(category in value)) problems.push(`${where}: plural form "${category}" missing`);
  }
  for (const category of Object.keys(value)) {
    if (!needed.includes(category)) problems.push(`${where}: plural form "${category}" is not used by ${code}`);
  }
  const present = Object.keys(value).filter((category) => needed.includes(category));
  if (present.join(',') !== needed.filter((category) => category in value).join(',')) {
    problems.push(`${where}: plural forms out of order (expected ${needed.join(', ')})`);
  }
  for (const category of present) {
    checkText(problems, `${where}.${category}`, value[category], reference.other);
  }
}

function checkObject(problems, where, value, reference, code) {
  if (!isObject(value)) {
    problems.push(`${where || '(root)'}: an object is expected`);
    return;
  }
  const expectedKeys = Object.keys(reference);
  const keys = Object.keys(value);
  for (const key of expectedKeys) {
    if (!(key in value)) problems.push(`${where ? `${where}.` : ''}${key}: missing key`);
  }
  for (const key of keys) {
    if (!(key in reference)) problems.push(`${where ? `${where}.` : ''}${key}: unknown key`);
  }
  const common = keys.filter((key) => key in reference);
  if (common.join(',') !== expectedKeys.filter((key) => key in value).join(',')) {
    problems.push(`${where || '(root)'}: keys are not in the English file's order`);
  }
  for (const key of common) {
    const path = where ? `${where}.${key}` : key;
    const expected = reference[key];
    if (isPluralEntry(expected)) checkPlural(problems, path, value[key], expected, code);
    else if (isObject(expected)) checkObject(problems, path, value[key], expected, code);
    else checkText(problems, path, value[key], expected);
  }
}

function checkBarPlaceholders(problems, reference) {
  const bar = isObject(reference.interface) && isObject(reference.interface.barre) ? reference.interface.barre : {};
  for (const [key, value] of Object.entries(bar)) {
    const texts = isPluralEntry(value) ? Object.entries(value).map(([category, text]) => [`.${category}`, text])
      : [['', value]];
    for (const [suffix, text] of texts) {
      if (typeof text !== 'string') continue;
      const expected = kBarPlaceholders[key] ?? [];
      const found = placeholders(text);
      if (expected.join(',') !== found.join(',')) {
        problems.push(`${kReference}.json: interface.barre.${key}${suffix}: placeholders ${listPlaceholders(found)} ` +
                      `instead of ${listPlaceholders(expected)}`);
      }
    }
  }
}

function readCatalogue(problems, file) {
  const text = readFileSync(file, 'utf8');
  let value;
  try {
    value = JSON.parse(text);
  } catch (error) {
    problems.push(`${basename(file)}: invalid JSON: ${error.message}`);
    return null;
  }
  if (JSON.stringify(value, null, 2) + '\n' !== text) {
    problems.push(`${basename(file)}: not laid out as two-space JSON ending with one line feed`);
  }
  return value;
}

// Every problem of the catalogues in `dir`, as lines "<file>: <key path>: <problem>".
export function validateCatalogues(dir) {
  const problems = [];
  const files = readdirSync(dir).filter((name) => name.endsWith('.json')).sort();
  if (!files.includes(`${kReference}.json`)) return [`${kReference}.json: missing`];

  const referenceProblems = [];
  const reference = readCatalogue(referenceProblems, join(dir, `${kReference}.json`));
  problems.push(...referenceProblems);
  if (!isObject(reference)) {
    if (reference !== null) problems.push(`${kReference}.json: an object is expected`);
    return problems;
  }

  checkBarPlaceholders(problems, reference);
  for (const name of files) {
    const code = name.slice(0, -'.json'.length);
    if (!/^[a-z]{2}$/.test(code) || Intl.PluralRules.supportedLocalesOf([code]).length === 0) {
      problems.push(`${name}: not a known two-letter language code`);
      continue;
    }
    const fileProblems = [];
    const catalogue = name === `${kReference}.json` ? reference : readCatalogue(fileProblems, join(dir, name));
    if (catalogue !== null) checkObject(fileProblems, '', catalogue, reference, code);
    problems.push(...fileProblems.map((problem) => (problem.startsWith(name) ? problem : `${name}: ${problem}`)));
  }
  return problems;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: validate-catalogues.mjs <folder of catalogues>');
    process.exit(2);
  }
  const problems = validateCatalogues(dir);
  for (const problem of problems) console.error(problem);
  process.exit(problems.length === 0 ? 0 : 1);
}
