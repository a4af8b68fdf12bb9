// The pages build: what it writes must load under a policy without inline scripts, carry the
// entry names the program refers to, and come out the same from the same sources.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { build_pages, check_out_dir } from "../../tools/build-pages.mjs";
import { kRepoRoot } from "./support/server.mjs";

const temporary = [];
after(() => {
  for (const dir of temporary) fs.rmSync(dir, { recursive: true, force: true });
});

function temp_dir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvix-pages-"));
  temporary.push(dir);
  return dir;
}

function digest_tree(root) {
  return fs.readdirSync(root, { recursive: true })
    .filter((name) => fs.statSync(path.join(root, name)).isFile())
    .sort()
    .map((name) => `${name} ${crypto.createHash("sha256").update(fs.readFileSync(path.join(root, name))).digest("hex")}`);
}

function png_size(file) {
  const bytes = fs.readFileSync(file);
  assert.ok(bytes.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), `${file} is no PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("built pages folder", () => {
  let first;
  let second;

  before(async () => {
    first = path.join(temp_dir(), "pages");
    second = path.join(temp_dir(), "pages");
    await build_pages(first);
    fs.mkdirSync(second, { recursive: true });
    fs.writeFileSync(path.join(second, "stale.txt"), "left from an earlier build");
    await build_pages(second);
  });

  test("two builds of the same sources are identical, and nothing old survives", () => {
    assert.ok(!fs.existsSync(path.join(second, "stale.txt")));
    assert.deepEqual(digest_tree(second), digest_tree(first));
  });

  test("entry scripts and style sheets are named after their pages", () => {
    const assets = fs.readdirSync(path.join(first, "assets"));
    for (const pattern of [/^nocturne-[\w-]{8}\.js$/, /^nocturne-[\w-]{8}\.css$/,
                           /^accueil-[\w-]{8}\.js$/, /^accueil-[\w-]{8}\.css$/]) {
      assert.equal(assets.filter((name) => pattern.test(name)).length, 1, `${pattern} in ${assets}`);
    }
    const cases = [
      { page: "nocturne.html", prefix: "nocturne-" },
      { page: "index.html", prefix: "accueil-" },
    ];
    for (const c of cases) {
      const html = fs.readFileSync(path.join(first, c.page), "utf8");
      assert.match(html, new RegExp(`<script type="module" crossorigin src="/assets/${c.prefix}[\\w-]{8}\\.js"></script>`));
      assert.match(html, new RegExp(`<link rel="stylesheet" crossorigin href="/assets/${c.prefix}[\\w-]{8}\\.css">`));
      assert.ok(html.indexOf('<script src="/preambule.js"></script>') < html.indexOf("/assets/"), c.page);
    }
  });

  test("no page has an inline script or an inline event handler", () => {
    for (const page of ["nocturne.html", "index.html"]) {
      const html = fs.readFileSync(path.join(first, page), "utf8");
      const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
      assert.equal(scripts.length, 2, page);
      for (const [, attributes, body] of scripts) {
        assert.match(attributes, /\ssrc="\/[^"]+"/, page);
        assert.equal(body.trim(), "", page);
      }
      assert.ok(!/\son[a-z]+\s*=/i.test(html), page);
    }
  });

  test("every URL of a page is root-absolute and names a built file", () => {
    for (const page of ["nocturne.html", "index.html"]) {
      const html = fs.readFileSync(path.join(first, page), "utf8");
      const urls = [...html.matchAll(/\s(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
      assert.ok(urls.length >= 5, page);
      for (const url of urls) {
        assert.match(url, /^\/[^/]/, `${page}: ${url}`);
        assert.ok(fs.statSync(path.join(first, url)).isFile(), `${page}: ${url}`);
      }
    }
  });

  test("the logos are the icon's 256 and 64 pixel images", () => {
    const cases = [
      { file: "logo.png", icon: "tarvix-256.png", size: [256, 256] },
      { file: "logo-barre.png", icon: "tarvix-64.png", size: [64, 64] },
    ];
    for (const c of cases) {
      assert.deepEqual(png_size(path.join(first, c.file)), c.size);
      assert.ok(fs.readFileSync(path.join(first, c.file)).equals(fs.readFileSync(path.join(kRepoRoot, "icons", c.icon))));
    }
  });

  test("the icon set has every size", () => {
    for (const size of [16, 20, 24, 32, 40, 48, 64, 128, 256]) {
      assert.deepEqual(png_size(path.join(kRepoRoot, "icons", `tarvix-${size}.png`)), [size, size]);
    }
    assert.match(fs.readFileSync(path.join(kRepoRoot, "icons", "tarvix.svg"), "utf8"), /^<svg [^>]*viewBox="0 0 256 256"/);
  });

  test("the PDF.js tree sits beside the pages", () => {
    assert.equal(fs.readFileSync(path.join(first, "pdfjs", "VERSION"), "utf8"), "6.0.227+tarvix.5");
    assert.ok(fs.statSync(path.join(first, "pdfjs", "web", "viewer.html")).isFile());
  });
});

describe("output folder guard", () => {
  const cases = [
    { name: "the repository itself", dir: kRepoRoot, refused: true },
    { name: "a folder above the repository", dir: path.dirname(kRepoRoot), refused: true },
    { name: "the page sources", dir: path.join(kRepoRoot, "dist"), refused: true },
    { name: "inside the page sources", dir: path.join(kRepoRoot, "dist", "out"), refused: true },
    { name: "the installed packages", dir: path.join(kRepoRoot, "node_modules", "x"), refused: true },
    { name: "a build folder in the repository", dir: path.join(kRepoRoot, "build-x", "pages"), refused: false },
    { name: "a temporary folder", dir: path.join(os.tmpdir(), "tarvix-out"), refused: false },
  ];
  for (const c of cases) {
    test(c.name, () => {
      if (c.refused) assert.throws(() => check_out_dir(c.dir), /refusing/);
      else assert.equal(check_out_dir(c.dir), path.resolve(c.dir));
    });
  }
});
