// Builds the PDF.js viewer tree that the program serves under /pdfjs/: the generic viewer
// shipped inside ng2-pdfjs-viewer, stripped of that wrapper's own additions and trimmed to our locales.
//
// Every edit checks that the text it expects is there exactly once: a changed package must stop
// the build, never produce a tree that half works.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const kPdfjsVersion = "6.0.227";
export const kTreeVersion = `${kPdfjsVersion}+tarvix.5`;

// The PDF.js locale folders of the interface languages, in the case the folders use.
export const kLocales = Object.freeze([
  "ar", "bn", "de", "en-US", "es-ES", "fr", "hi-IN", "id", "ja", "mr", "pt-BR", "ru", "ur", "vi",
  "zh-CN",
]);

// Files the wrapper adds to the plain PDF.js viewer.
export const kWrapperFiles = Object.freeze(["web/ng2-customization.css", "web/postmessage-wrapper.js"]);

// The wrapper ships fonts, character maps, a colour profile and decoders without their licences;
// they come back from pdfjs-dist of the same version (its folder, our folder under web/).
export const kResourceLicences = Object.freeze([
  "cmaps/LICENSE", "iccs/LICENSE", "standard_fonts/LICENSE_FOXIT", "standard_fonts/LICENSE_LIBERATION",
  "wasm/LICENSE_JBIG2", "wasm/LICENSE_OPENJPEG", "wasm/LICENSE_PDFJS_JBIG2", "wasm/LICENSE_PDFJS_OPENJPEG",
  "wasm/LICENSE_PDFJS_QCMS", "wasm/LICENSE_QCMS",
]);

const kViewerScript = '<script src="viewer.mjs" type="module"></script>';
const kWrapperStyleLink = /^[ \t]*<link rel="stylesheet" href="ng2-customization\.css" ?\/?>[ \t]*\r?\n/gm;
// The wrapper moved the viewer module to the end of the body and put two scripts around it.
const kWrapperBodyScripts = new RegExp(
  String.raw`^[ \t]*<script src="wasm/openjpeg_nowasm_fallback\.js" type="module"></script>[ \t]*\r?\n` +
    String.raw`[ \t]*<script src="viewer\.mjs" type="module"></script>[ \t]*\r?\n` +
    String.raw`[ \t]*<script src="postmessage-wrapper\.js"></script>[ \t]*\r?\n(?=[ \t]*</body>)`,
  "gm",
);
const kHeadEnd = /^([ \t]*)<\/head>/gm;
// The page's own policy: no inline script, and commands and documents come from our origin only.
export const kViewerPolicy =
  "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; style-src 'self'; " +
  "img-src 'self' blob: data:; media-src blob:; font-src 'self' data:; connect-src 'self' blob: data:; " +
  "base-uri 'none'; form-action 'none';";
const kPolicyContent = /(http-equiv="Content-Security-Policy"\s+content=")[^"]*(")/g;
// Our bridge runs before PDF.js so that it hears PDF.js's `webviewerloaded`; modules run in order.
export const kBridgeScript = '<script src="../../tarvix-editeur.js" type="module"></script>';
export const kBridgeStyle = '<link rel="stylesheet" href="../../tarvix-editeur.css" />';
const kPdfScript = /^([ \t]*)(<script src="\.\.\/build\/pdf\.mjs" type="module"><\/script>)/gm;
const kViewerStyle = /^([ \t]*)(<link rel="stylesheet" href="viewer\.css" \/>)/gm;
// The built-in default opens a sample PDF that is not shipped; an empty URL opens nothing.
const kDefaultUrl = 'defaultUrl={value:"compressed.tracemonkey-pldi-09.pdf"';
const kEmptyDefaultUrl = 'defaultUrl={value:""';
// A page redrawn while its annotation layer still waits for its annotations cancels that layer and
// may start a new one; the first drawing then goes on to link the URLs of the text into whichever
// layer the page holds by now, cancelled or not yet rendered, and the viewer throws and logs an
// error. A layer whose render was cancelled or is not done takes no links: the drawing that
// renders it links them itself.
export const kLinkInjectionGuard =
  'if(null===this.#it)throw new Error("`render` method must be called before `injectLinkAnnotations`.");' +
  "if(this._cancelled||this.#Va)return;";
export const kSafeLinkInjectionGuard = "if(this._cancelled||null===this.#it||this.#Va)return;";

export class TreeError extends Error {}

const here = path.dirname(fileURLToPath(import.meta.url));
const repo_root = path.resolve(here, "..");

export function sources_in(node_modules) {
  return {
    viewer_root: path.join(node_modules, "ng2-pdfjs-viewer", "pdfjs"),
    dist_root: path.join(node_modules, "pdfjs-dist"),
  };
}

export function default_sources() {
  return sources_in(path.join(repo_root, "node_modules"));
}

function fail(message) {
  throw new TreeError(message);
}

function require_file(file) {
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    fail(`missing file: ${file}`);
  }
  if (!stat.isFile()) fail(`not a regular file: ${file}`);
}

function require_dir(dir) {
  let stat;
  try {
    stat = fs.statSync(dir);
  } catch {
    fail(`missing folder: ${dir}`);
  }
  if (!stat.isDirectory()) fail(`not a folder: ${dir}`);
}

function count_matches(text, pattern) {
  if (typeof pattern === "string") return text.split(pattern).length - 1;
  return [...text.matchAll(pattern)].length;
}

function replace_once(text, pattern, replacement, what) {
  const found = count_matches(text, pattern);
  if (found !== 1) fail(`${what}: expected exactly one match, found ${found}`);
  return typeof pattern === "string" ? text.replace(pattern, () => replacement)
                                     : text.replace(pattern, replacement);
}

export function patch_viewer_html(html) {
  let out = replace_once(html, kWrapperStyleLink, "", "wrapper style sheet link in viewer.html");
  out = replace_once(out, kWrapperBodyScripts, "", "wrapper scripts at the end of viewer.html");
  if (count_matches(out, kViewerScript) !== 0) fail("viewer.html still loads viewer.mjs elsewhere");
  out = replace_once(out, kHeadEnd, (_, indent) => `${indent}${kViewerScript}\n${indent}</head>`,
                     "</head> in viewer.html");
  out = replace_once(out, kPolicyContent, (_, head, tail) => `${head}${kViewerPolicy}${tail}`,
                     "security policy of viewer.html");
  out = replace_once(out, kPdfScript, (_, indent, script) => `${indent}${kBridgeScript}\n${indent}${script}`,
                     "PDF.js script in viewer.html");
  out = replace_once(out, kViewerStyle, (_, indent, link) => `${indent}${link}\n${indent}${kBridgeStyle}`,
                     "viewer.css link in viewer.html");
  for (const leftover of ["ng2-", "postmessage-wrapper", "openjpeg_nowasm_fallback"]) {
    if (out.includes(leftover)) fail(`viewer.html still mentions ${leftover}`);
  }
  return out;
}

export function patch_viewer_module(source) {
  const out = replace_once(source, kDefaultUrl, kEmptyDefaultUrl, "default document URL in viewer.mjs");
  return replace_once(out, kLinkInjectionGuard, kSafeLinkInjectionGuard, "link injection guard in viewer.mjs");
}

export function trimmed_locale_map(original) {
  let map;
  try {
    map = JSON.parse(original);
  } catch (error) {
    fail(`locale.json is not JSON: ${error.message}`);
  }
  if (map === null || typeof map !== "object" || Array.isArray(map)) fail("locale.json is not an object");
  const trimmed = {};
  for (const folder of kLocales) {
    const key = folder.toLowerCase();
    const file = `${folder}/viewer.ftl`;
    if (map[key] !== file) fail(`locale.json maps ${key} to ${JSON.stringify(map[key])}, expected ${file}`);
    trimmed[key] = file;
  }
  return JSON.stringify(trimmed);
}

function check_sources({ viewer_root, dist_root }) {
  require_dir(viewer_root);
  require_file(path.join(dist_root, "LICENSE"));
  for (const licence of kResourceLicences) {
    require_file(path.join(dist_root, licence));
    require_dir(path.join(viewer_root, "web", path.dirname(licence)));
  }
  for (const file of ["build/pdf.mjs", "build/pdf.worker.mjs", "web/viewer.html", "web/viewer.mjs",
                      "web/viewer.css", "web/locale/locale.json", ...kWrapperFiles]) {
    require_file(path.join(viewer_root, file));
  }
  for (const folder of kLocales) require_file(path.join(viewer_root, "web", "locale", folder, "viewer.ftl"));
  require_file(path.join(dist_root, "package.json"));
  let dist_version;
  try {
    dist_version = JSON.parse(fs.readFileSync(path.join(dist_root, "package.json"), "utf8")).version;
  } catch (error) {
    fail(`pdfjs-dist package.json is not JSON: ${error.message}`);
  }
  if (dist_version !== kPdfjsVersion) fail(`pdfjs-dist is ${dist_version}, expected ${kPdfjsVersion}`);
  const pdf = fs.readFileSync(path.join(viewer_root, "build", "pdf.mjs"), "utf8");
  if (!pdf.includes(`"${kPdfjsVersion}"`)) fail(`build/pdf.mjs is not PDF.js ${kPdfjsVersion}`);
}

function copy_filter(viewer_root) {
  const locale_dir = path.join(viewer_root, "web", "locale");
  const dropped = new Set(kWrapperFiles.map((file) => path.join(viewer_root, file)));
  const kept = new Set(kLocales);
  return (source) => {
    if (dropped.has(source)) return false;
    if (path.dirname(source) === locale_dir && fs.statSync(source).isDirectory()) {
      return kept.has(path.basename(source));
    }
    return true;
  };
}

// Writes <out_dir>/pdfjs; replaces whatever was there.
export function build_pdfjs_tree(out_dir, sources = default_sources()) {
  check_sources(sources);
  const target = path.join(out_dir, "pdfjs");
  fs.rmSync(target, { recursive: true, force: true });
  fs.mkdirSync(out_dir, { recursive: true });
  fs.cpSync(sources.viewer_root, target, { recursive: true, filter: copy_filter(sources.viewer_root) });

  const html_path = path.join(target, "web", "viewer.html");
  fs.writeFileSync(html_path, patch_viewer_html(fs.readFileSync(html_path, "utf8")));
  const module_path = path.join(target, "web", "viewer.mjs");
  fs.writeFileSync(module_path, patch_viewer_module(fs.readFileSync(module_path, "utf8")));
  const locale_path = path.join(target, "web", "locale", "locale.json");
  fs.writeFileSync(locale_path, trimmed_locale_map(fs.readFileSync(locale_path, "utf8")));

  fs.writeFileSync(path.join(target, "VERSION"), kTreeVersion);
  fs.copyFileSync(path.join(sources.dist_root, "LICENSE"), path.join(target, "LICENSE"));
  for (const licence of kResourceLicences) {
    fs.copyFileSync(path.join(sources.dist_root, licence), path.join(target, "web", licence));
  }
  return target;
}

// The optional second argument names another node_modules folder to take the packages from.
function main(argv) {
  if (argv.length < 1 || argv.length > 2) {
    console.error("usage: node tools/pdfjs-tree.mjs <outdir> [<node_modules folder>]");
    return 2;
  }
  const sources = argv.length === 2 ? sources_in(path.resolve(argv[1])) : default_sources();
  try {
    build_pdfjs_tree(path.resolve(argv[0]), sources);
  } catch (error) {
    console.error(`pdfjs-tree: ${error.message}`);
    return 1;
  }
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  process.exitCode = main(process.argv.slice(2));
}
