// Language of our pages: the language object the program injects (or French without it), text
// lookup by catalogue key, named placeholders, plural forms and the writing direction.
//
// Every function here returns plain text. Callers put it into the page with textContent or an
// attribute, never as markup: catalogue values and the values put into them are data.
import catalogue_fr from "../locales/fr.json" with { type: "json" };

// The program's own vocabulary is French, so a page opened without the injected object (a page
// loaded outside the program, or before the program could inject it) speaks French.
const kFallbackLanguage = Object.freeze({
  code: "fr",
  dir: "ltr",
  pdfjs: "fr",
  textes: catalogue_fr.interface,
  langues: [{ code: "fr", nom: "Français" }],
});

// The languages of the program's table that are written right to left; only used when the
// injected object does not say its direction itself.
const kRightToLeftCodes = new Set(["ar", "ur"]);

// The same shape of language tag that the page preamble accepts before writing it into the page.
const kLanguageTag = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8}){0,3}$/;

const kPlaceholder = /\{(\w+)\}/g;

function is_record(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Only a record's own members count: a key such as "constructor" or "__proto__" must never
// reach Object.prototype and come back as a function or an object.
function own_member(record, key) {
  if (!is_record(record) || typeof key !== "string" || !Object.hasOwn(record, key)) return undefined;
  return record[key];
}

function injected_language() {
  try {
    const langue = typeof window === "undefined" ? undefined : window.tarvixLangue;
    return is_record(langue) ? langue : null;
  } catch {
    return null;
  }
}

export const pageLanguage = injected_language() ?? kFallbackLanguage;

// A code that is not a language tag would make Intl.PluralRules throw at load and take the
// whole page down with it; the fallback language's rules keep the page working.
function language_code(language) {
  const code = own_member(language, "code");
  return typeof code === "string" && kLanguageTag.test(code) ? code : kFallbackLanguage.code;
}

export const pageCode = language_code(pageLanguage);

// "rtl" or "ltr", nothing else: the injected dir wins, then the older rtl flag that the
// preamble also honours, then the language code.
function language_direction(language) {
  const dir = own_member(language, "dir");
  if (dir === "rtl" || dir === "ltr") return dir;
  const rtl = own_member(language, "rtl");
  if (typeof rtl === "boolean") return rtl ? "rtl" : "ltr";
  const primary = language_code(language).split("-")[0].toLowerCase();
  return kRightToLeftCodes.has(primary) ? "rtl" : "ltr";
}

export const pageDirection = language_direction(pageLanguage);

function make_plural_rules(code) {
  try {
    return new Intl.PluralRules(code);
  } catch {
    return new Intl.PluralRules(kFallbackLanguage.code);
  }
}

const pluralRules = make_plural_rules(pageCode);

// select() throws on a symbol or a BigInt; such a count takes the catch-all form.
function plural_category(n) {
  try {
    return pluralRules.select(n);
  } catch {
    return "other";
  }
}

export function textGroup(name) {
  const group = own_member(own_member(pageLanguage, "textes"), name);
  return is_record(group) ? group : {};
}

export function groupText(group, key) {
  const text = own_member(group, key);
  return typeof text === "string" ? text : key;
}

// Numbers are written in plain decimal: String() would give 1e+21 or 1e-7 for such values, and
// a locale-aware conversion would add grouping separators.
function plain_decimal(number) {
  const shortest = String(number);
  const exponent_form = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(shortest);
  if (!exponent_form) return shortest;
  const [, sign, first, rest = "", exponent_text] = exponent_form;
  const digits = first + rest;
  const point = 1 + Number(exponent_text);
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

// The ten digits the language's numbers are written with in this engine, 0 to 9, or null for the
// ASCII ones. The document viewers write page numbers through the engine's number format (with the
// desktop's ICU, Arabic takes the Arabic-Indic digits): the bar writes them with the same digits.
function language_digits(code) {
  try {
    const format = new Intl.NumberFormat(code, { useGrouping: false });
    const digits = Array.from({ length: 10 }, (_, digit) => format.format(digit));
    if (digits.some((digit) => [...digit].length !== 1)) return null;
    return digits.join("") === "0123456789" ? null : digits;
  } catch {
    return null;
  }
}

const pageDigits = language_digits(pageCode);

// `text` with its ASCII digits written in the page language's digits; the rest is left as it is.
export function localDigits(text) {
  return pageDigits === null ? text : text.replace(/[0-9]/g, (digit) => pageDigits[Number(digit)]);
}

function value_text(value) {
  if (typeof value === "number") return localDigits(plain_decimal(value));
  try {
    return String(value);
  } catch {
    // An object without any string conversion (null prototype, throwing toString).
    return null;
  }
}

// One pass over the template: a value that itself reads "{nom}" is put in as it is and never
// looked at again.
export function formatText(template, values) {
  const text = typeof template === "string" ? template : String(template ?? "");
  return text.replace(kPlaceholder, (placeholder, name) => {
    if (!is_record(values) || !Object.hasOwn(values, name)) return placeholder;
    const replacement = value_text(values[name]);
    return replacement === null ? placeholder : replacement;
  });
}

// A plural object without the language's category falls back to "other"; one without "other"
// either (a damaged catalogue) gives the key, as a missing text does.
export function pluralText(group, key, n) {
  const entry = own_member(group, key);
  let text;
  if (is_record(entry)) {
    const form = own_member(entry, plural_category(n));
    const other = own_member(entry, "other");
    text = typeof form === "string" ? form : typeof other === "string" ? other : key;
  } else {
    text = groupText(group, key);
  }
  return formatText(text, { n });
}
