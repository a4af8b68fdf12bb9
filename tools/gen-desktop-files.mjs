#!/usr/bin/env node
// Fills a desktop-integration template (the desktop entry or the AppStream metainfo) with the
// product identity and the installer texts of every catalogue. In a template, {identity:<key>}
// takes a value of config/tarvix.json, and a line holding {text:<key>} is written once in English
// and once per other catalogue, marked with its language. Rewrites the output only when it changes.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';

const kReference = 'en';
const kSection = 'installeur';
// Desktops match a region-less tag against every region, and our Chinese and Portuguese are
// Simplified Chinese and Brazilian Portuguese: those two carry the region they are written for.
const kLocaleTags = { zh: 'zh_CN', pt: 'pt_BR' };
const kPlaceholder = /\{(identity|text):([A-Za-z_]+)\}/g;

const [identityFile, template, output, ...catalogueFiles] = process.argv.slice(2);
if (!identityFile || !template || !output || catalogueFiles.length === 0) {
  console.error('usage: gen-desktop-files.mjs <identity.json> <template> <output> <catalogue.json>...');
  process.exit(2);
}

function fail(message) {
  console.error(`${basename(template)}: ${message}`);
  process.exit(1);
}

const identity = JSON.parse(readFileSync(identityFile, 'utf8'));
const languages = catalogueFiles
  .map((file) => {
    const code = basename(file, '.json');
    const texts = JSON.parse(readFileSync(file, 'utf8'))[kSection];
    if (texts === null || typeof texts !== 'object') fail(`${basename(file)} has no ${kSection} section`);
    return { code, tag: kLocaleTags[code] ?? code, texts };
  })
  // English is the untranslated value every other line falls back to, so it comes first.
  .sort((a, b) => (a.code === kReference ? -1 : b.code === kReference ? 1 : a.code < b.code ? -1 : 1));
if (languages[0].code !== kReference) fail(`the ${kReference} catalogue is missing`);

const xml = template.endsWith('.xml.in');

function escapeXml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// A desktop entry value is one line; a blank at either end would be dropped by its readers.
function escapeDesktop(text) {
  if (text !== text.trim()) fail(`a value starts or ends with a blank: "${text}"`);
  return text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/\t/g, '\\t').replace(/\r/g, '\\r');
}

const escape = xml ? escapeXml : escapeDesktop;

function fill(line, language) {
  return line.replace(kPlaceholder, (_, kind, key) => {
    const value = kind === 'identity' ? identity[key] : language.texts[key];
    if (typeof value !== 'string' || value === '') {
      fail(kind === 'identity' ? `identity value ${key} missing` : `${language.code}.json: ${kSection}.${key} missing`);
    }
    return escape(value);
  });
}

// The same line for another language: `Key[tag]=` in a desktop entry, xml:lang on the element.
function marked(line, tag) {
  if (xml) return line.replace(/^(\s*<[A-Za-z_]+)/, `$1 xml:lang="${tag}"`);
  return line.replace(/^([A-Za-z0-9-]+)=/, `$1[${tag}]=`);
}

const lines = [];
for (const line of readFileSync(template, 'utf8').split('\n')) {
  if (!/\{text:/.test(line)) {
    lines.push(fill(line, languages[0]));
    continue;
  }
  if (xml ? !/^\s*<[A-Za-z_]+/.test(line) : !/^[A-Za-z0-9-]+=/.test(line)) {
    fail(`a translated line must start with ${xml ? 'an element' : 'a key'}: ${line}`);
  }
  lines.push(fill(line, languages[0]));
  for (const language of languages.slice(1)) lines.push(marked(fill(line, language), language.tag));
}
const text = lines.join('\n');

if (!existsSync(output) || readFileSync(output, 'utf8') !== text) writeFileSync(output, text);
