// The PDF.js tree step: run on the pinned package it must keep everything but the wrapper's
// additions and the other locales; run on a changed package it must stop with an error.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { build_pdfjs_tree, default_sources, kBridgeScript, kBridgeStyle, kLinkInjectionGuard, kLocales, kViewerPolicy, kResourceLicences, kSafeLinkInjectionGuard, kTreeVersion, kWrapperFiles, TreeError }
  from "../../tools/pdfjs-tree.mjs";
import { kRepoRoot } from "./support/server.mjs";

const kTool = path.join(kRepoRoot, "tools", "pdfjs-tree.mjs");
const temporary = [];

function temp_dir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-pdfjs-"));
  temporary.push(dir);
  return dir;
}

after(() => {
  for (const dir of temporary) fs.rmSync(dir, { recursive: true, force: true });
});

function list_files(root) {
  return fs.readdirSync(root, { recursive: true })
    .filter((name) => fs.statSync(path.join(root, name)).isFile())
    .map((name) => name.split(path.sep).join("/"))
    .sort();
}

function run_tool(...args) {
  return spawnSync(process.execPath, [kTool, ...args], { encoding: "utf8" });
}

describe("tree built from the pinned package", () => {
  const sources = default_sources();
  let tree;

  before(() => {
    const out = temp_dir();
    const run = run_tool(out);
    assert.equal(run.status, 0, run.stderr);
    tree = path.join(out, "pdfjs");
  });

  test("keeps exactly our fifteen locales, mapped in locale.json", () => {
    const folders = fs.readdirSync(path.join(tree, "web", "locale"), { withFileTypes: true })
      .filter((entry) => entry.isDirectory()).map((entry) => entry.name).sort();
    assert.deepEqual(folders, [...kLocales].sort());
    for (const folder of folders) {
      assert.deepEqual(fs.readdirSync(path.join(tree, "web", "locale", folder)), ["viewer.ftl"]);
    }
    const map = JSON.parse(fs.readFileSync(path.join(tree, "web", "locale", "locale.json"), "utf8"));
    assert.deepEqual(map, Object.fromEntries(kLocales.map((l) => [l.toLowerCase(), `${l}/viewer.ftl`])));
  });

  test("leaves none of the wrapper's files and keeps every other file unchanged", () => {
    const dropped_locales = fs.readdirSync(path.join(sources.viewer_root, "web", "locale"))
      .filter((name) => name !== "locale.json" && !kLocales.includes(name));
    assert.ok(dropped_locales.length > 50);
    const patched = new Set(["web/viewer.html", "web/viewer.mjs", "web/locale/locale.json"]);
    const expected = list_files(sources.viewer_root).filter((file) =>
      !kWrapperFiles.includes(file) && !dropped_locales.some((l) => file.startsWith(`web/locale/${l}/`)));
    const built = list_files(tree);
    const licences = kResourceLicences.map((l) => `web/${l}`);
    assert.deepEqual(built, [...expected, ...licences, "LICENSE", "VERSION"].sort());
    for (const file of expected.filter((f) => !patched.has(f))) {
      assert.ok(fs.readFileSync(path.join(tree, file)).equals(fs.readFileSync(path.join(sources.viewer_root, file))),
                `${file} differs from the package`);
    }
  });

  test("viewer.html loads viewer.mjs from its head, lost only the wrapper's lines and gained ours", () => {
    const original = fs.readFileSync(path.join(sources.viewer_root, "web", "viewer.html"), "utf8").split("\n");
    const html = fs.readFileSync(path.join(tree, "web", "viewer.html"), "utf8");
    const lines = html.split("\n");
    const viewer_script = '<script src="viewer.mjs" type="module"></script>';
    const pdf_script = '<script src="../build/pdf.mjs" type="module"></script>';
    assert.equal(html.split(viewer_script).length - 1, 1);
    assert.ok(html.indexOf(viewer_script) < html.indexOf("</head>"));
    assert.ok(!/ng2-|postmessage-wrapper|openjpeg_nowasm_fallback/.test(html));
    assert.ok(html.includes(pdf_script));
    assert.ok(html.includes('<link rel="stylesheet" href="viewer.css" />'));

    // Our bridge runs before PDF.js, our sheet comes after PDF.js's, and only our policy is left.
    assert.ok(html.indexOf(kBridgeScript) >= 0 && html.indexOf(kBridgeScript) < html.indexOf(pdf_script));
    assert.ok(html.indexOf(kBridgeStyle) > html.indexOf('href="viewer.css"'));
    const policies = [...html.matchAll(/http-equiv="Content-Security-Policy"\s+content="([^"]*)"/g)].map((m) => m[1]);
    assert.deepEqual(policies, [kViewerPolicy]);
    assert.match(kViewerPolicy, /connect-src 'self' blob: data:;/);
    assert.doesNotMatch(kViewerPolicy, /\*|'unsafe-inline'|'unsafe-eval'/);

    const removed = original.filter((line) => /ng2-customization|<script src="(wasm\/openjpeg_nowasm_fallback\.js|viewer\.mjs|postmessage-wrapper\.js)"/.test(line));
    assert.equal(removed.length, 4);
    const ours = new Set([viewer_script, kBridgeScript, kBridgeStyle]);
    const is_policy = (line) => /^\s*content="default-src/.test(line);
    assert.deepEqual(lines.filter((line) => !ours.has(line.trim()) && !is_policy(line)),
                     original.filter((line) => !removed.includes(line) && !is_policy(line)));
  });

  test("viewer.mjs opens no document by default, links no unrendered layer and differs in nothing else", () => {
    const original = fs.readFileSync(path.join(sources.viewer_root, "web", "viewer.mjs"), "utf8");
    const patched = fs.readFileSync(path.join(tree, "web", "viewer.mjs"), "utf8");
    assert.ok(!patched.includes("compressed.tracemonkey-pldi-09.pdf"));
    assert.ok(!patched.includes("must be called before `injectLinkAnnotations`"));
    assert.equal(patched, original.replace('defaultUrl={value:"compressed.tracemonkey-pldi-09.pdf"',
                                           'defaultUrl={value:""')
                                  .replace(kLinkInjectionGuard, kSafeLinkInjectionGuard));
  });

  test("carries its version, the PDF.js licence and the licences of its resources", () => {
    assert.equal(fs.readFileSync(path.join(tree, "VERSION"), "utf8"), kTreeVersion);
    assert.equal(kTreeVersion, "6.0.227+tarvix.5");
    assert.ok(fs.readFileSync(path.join(tree, "LICENSE")).equals(fs.readFileSync(path.join(sources.dist_root, "LICENSE"))));
    for (const licence of kResourceLicences) {
      const text = fs.readFileSync(path.join(tree, "web", licence));
      assert.ok(text.length > 100, licence);
      assert.ok(text.equals(fs.readFileSync(path.join(sources.dist_root, licence))), licence);
    }
  });

  test("a second run over an existing tree gives the same files", () => {
    const out = path.dirname(tree);
    fs.writeFileSync(path.join(tree, "web", "stale.txt"), "left over");
    const before_files = list_files(tree).filter((f) => f !== "web/stale.txt");
    build_pdfjs_tree(out);
    assert.deepEqual(list_files(tree), before_files);
  });
});

// A small stand-in for the package with the same markers as the real one.
const kViewerHtml = `<!doctype html>
<html dir="ltr">
  <head>
    <meta charset="utf-8" />
  <meta
      http-equiv="Content-Security-Policy"
      content="default-src 'none'; connect-src * blob: data:;"
    />
<script src="../build/pdf.mjs" type="module"></script>

    <link rel="stylesheet" href="viewer.css" />
    <link rel="stylesheet" href="ng2-customization.css">

  </head>
  <body tabindex="0">
    <div id="printContainer"></div>
    <script src="wasm/openjpeg_nowasm_fallback.js" type="module"></script>
    <script src="viewer.mjs" type="module"></script>
    <script src="postmessage-wrapper.js"></script>
  </body>
</html>
`;

function write_fake_package(root) {
  const viewer = path.join(root, "ng2-pdfjs-viewer", "pdfjs");
  const files = {
    "build/pdf.mjs": 'const version="6.0.227";',
    "build/pdf.worker.mjs": "",
    "web/viewer.html": kViewerHtml,
    "web/viewer.mjs": 'const o={defaultUrl={value:"compressed.tracemonkey-pldi-09.pdf",kind:1}};' + kLinkInjectionGuard,
    "web/viewer.css": "",
    "web/ng2-customization.css": "",
    "web/postmessage-wrapper.js": "",
    "web/locale/locale.json": JSON.stringify(Object.fromEntries(
      [...kLocales, "it", "nl"].map((l) => [l.toLowerCase(), `${l}/viewer.ftl`]))),
  };
  for (const l of [...kLocales, "it", "nl"]) files[`web/locale/${l}/viewer.ftl`] = `# ${l}\n`;
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(viewer, name)), { recursive: true });
    fs.writeFileSync(path.join(viewer, name), text);
  }
  fs.mkdirSync(path.join(root, "pdfjs-dist"), { recursive: true });
  fs.writeFileSync(path.join(root, "pdfjs-dist", "package.json"), JSON.stringify({ version: "6.0.227" }));
  for (const licence of ["LICENSE", ...kResourceLicences]) {
    const file = path.join(root, "pdfjs-dist", licence);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, `licence ${licence}\n`);
    fs.mkdirSync(path.join(viewer, "web", path.dirname(licence)), { recursive: true });
  }
  return viewer;
}

function edit(file, change) {
  fs.writeFileSync(file, change(fs.readFileSync(file, "utf8")));
}

describe("a changed package stops the build", () => {
  const cases = [
    { name: "the unchanged stand-in builds", change: () => {}, error: null },
    { name: "style sheet link gone", error: /wrapper style sheet link/,
      change: (v) => edit(path.join(v, "web/viewer.html"), (t) => t.replace(/.*ng2-customization.*\n/, "")) },
    { name: "wrapper scripts moved", error: /wrapper scripts/,
      change: (v) => edit(path.join(v, "web/viewer.html"), (t) => t.replace('<script src="postmessage-wrapper.js"></script>', "")) },
    { name: "viewer module already in the head", error: /viewer\.mjs elsewhere/,
      change: (v) => edit(path.join(v, "web/viewer.html"), (t) => t.replace("  </head>", '  <script src="viewer.mjs" type="module"></script>\n  </head>')) },
    { name: "security policy missing", error: /security policy of viewer\.html/,
      change: (v) => edit(path.join(v, "web/viewer.html"), (t) => t.replace("Content-Security-Policy", "X-Policy")) },
    { name: "PDF.js script moved", error: /PDF\.js script in viewer\.html/,
      change: (v) => edit(path.join(v, "web/viewer.html"), (t) => t.replace('<script src="../build/pdf.mjs" type="module"></script>', "")) },
    { name: "viewer.css link changed", error: /viewer\.css link/,
      change: (v) => edit(path.join(v, "web/viewer.html"), (t) => t.replace('href="viewer.css" />', 'href="viewer.css">')) },
    { name: "default document URL missing", error: /default document URL/,
      change: (v) => edit(path.join(v, "web/viewer.mjs"), (t) => t.replace("compressed.tracemonkey", "other")) },
    { name: "link injection guard changed", error: /link injection guard/,
      change: (v) => edit(path.join(v, "web/viewer.mjs"), (t) => t.replace("this._cancelled||", "")) },
    { name: "default document URL twice", error: /found 2/,
      change: (v) => edit(path.join(v, "web/viewer.mjs"), (t) => t + t) },
    { name: "a locale folder missing", error: /missing file: .*ur\/viewer\.ftl/,
      change: (v) => fs.rmSync(path.join(v, "web/locale/ur"), { recursive: true }) },
    { name: "locale.json maps a locale elsewhere", error: /locale\.json maps fr/,
      change: (v) => edit(path.join(v, "web/locale/locale.json"), (t) => t.replace('"fr/viewer.ftl"', '"fr-FR/viewer.ftl"')) },
    { name: "locale.json not JSON", error: /not JSON/,
      change: (v) => fs.writeFileSync(path.join(v, "web/locale/locale.json"), "{") },
    { name: "a wrapper file missing", error: /missing file: .*postmessage-wrapper\.js/,
      change: (v) => fs.rmSync(path.join(v, "web/postmessage-wrapper.js")) },
    { name: "another PDF.js version", error: /not PDF\.js 6\.0\.227/,
      change: (v) => fs.writeFileSync(path.join(v, "build/pdf.mjs"), 'const version="6.4.299";') },
    { name: "licences of another PDF.js version", error: /pdfjs-dist is 6\.4\.299/,
      change: (v) => fs.writeFileSync(path.join(v, "..", "..", "pdfjs-dist", "package.json"), '{"version":"6.4.299"}') },
    { name: "licence missing", error: /missing file: .*pdfjs-dist\/LICENSE$/m,
      change: (v) => fs.rmSync(path.join(v, "..", "..", "pdfjs-dist", "LICENSE")) },
    { name: "a resource licence missing", error: /missing file: .*standard_fonts\/LICENSE_FOXIT/,
      change: (v) => fs.rmSync(path.join(v, "..", "..", "pdfjs-dist", "standard_fonts", "LICENSE_FOXIT")) },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const modules = temp_dir();
      const viewer = write_fake_package(modules);
      c.change(viewer);
      const out = temp_dir();
      const run = run_tool(out, modules);
      if (c.error === null) {
        assert.equal(run.status, 0, run.stderr);
        assert.deepEqual(list_files(path.join(out, "pdfjs", "web", "locale")).filter((f) => f.includes("/")),
                         kLocales.map((l) => `${l}/viewer.ftl`).sort());
        const html = fs.readFileSync(path.join(out, "pdfjs", "web", "viewer.html"), "utf8");
        assert.match(html, /<script src="viewer\.mjs" type="module"><\/script>\n  <\/head>/);
        return;
      }
      assert.notEqual(run.status, 0);
      assert.match(run.stderr, c.error);
    });
  }

  test("the module reports the same failures as an error value", () => {
    const modules = temp_dir();
    const viewer = write_fake_package(modules);
    fs.rmSync(path.join(viewer, "web/ng2-customization.css"));
    assert.throws(() => build_pdfjs_tree(temp_dir(), { viewer_root: viewer,
                                                       dist_root: path.join(modules, "pdfjs-dist") }),
                  TreeError);
  });

  test("the command line wants an output folder", () => {
    const run = run_tool();
    assert.equal(run.status, 2);
    assert.match(run.stderr, /usage/);
  });
});
