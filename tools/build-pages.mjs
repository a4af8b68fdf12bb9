// Builds the folder of web assets that the program embeds: our own pages from dist/ (bundled
// by vite) and the PDF.js viewer tree beside them under pdfjs/.
//
// The folder is emptied first so that no file of an earlier build can slip into the program.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "vite";
import { build_pdfjs_tree } from "./pdfjs-tree.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo_root = path.resolve(here, "..");
const dist_dir = path.join(repo_root, "dist");
const kEditorBridge = "tarvix-editeur";

function is_within(child, parent) {
  const relative = path.relative(parent, child);
  return relative === "" || (!relative.startsWith("..") && !path.isAbsolute(relative));
}

// Emptying the output folder must never reach the sources or anything above them.
export function check_out_dir(out_dir) {
  const resolved = path.resolve(out_dir);
  if (is_within(repo_root, resolved)) throw new Error(`refusing to empty ${resolved}: it holds the sources`);
  for (const kept of ["dist", "node_modules", "tools", "src", "tests", "icons", "config", "platform"]) {
    if (is_within(resolved, path.join(repo_root, kept))) throw new Error(`refusing to write into ${resolved}`);
  }
  return resolved;
}

function vite_config(out_dir) {
  return {
    configFile: false,
    root: dist_dir,
    base: "/",
    publicDir: path.join(dist_dir, "public"),
    logLevel: "warn",
    clearScreen: false,
    build: {
      outDir: out_dir,
      emptyOutDir: true,
      // The pages run under a policy without inline scripts; the polyfill would be one.
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      sourcemap: false,
      reportCompressedSize: false,
      rollupOptions: {
        input: {
          nocturne: path.join(dist_dir, "nocturne.html"),
          accueil: path.join(dist_dir, "index.html"),
          [kEditorBridge]: path.join(dist_dir, "src", "editeur", `${kEditorBridge}.js`),
        },
        output: {
          // The PDF.js viewer page names its bridge script by a fixed path.
          entryFileNames: (chunk) => (chunk.name === kEditorBridge ? `${kEditorBridge}.js` : "assets/[name]-[hash].js"),
          chunkFileNames: "assets/[name]-[hash].js",
          assetFileNames: "assets/[name]-[hash][extname]",
        },
      },
    },
    // The bar's analysis worker loads PDF.js with import(), which only a module worker can do.
    worker: {
      format: "es",
      rollupOptions: {
        output: {
          entryFileNames: "assets/[name]-[hash].js",
          chunkFileNames: "assets/[name]-[hash].js",
        },
      },
    },
  };
}

export async function build_pages(out_dir) {
  const target = check_out_dir(out_dir);
  fs.rmSync(target, { recursive: true, force: true });
  fs.mkdirSync(target, { recursive: true });
  await build(vite_config(target));
  build_pdfjs_tree(target);
  return target;
}

async function main(argv) {
  if (argv.length !== 1) {
    console.error("usage: node tools/build-pages.mjs <outdir>");
    return 2;
  }
  try {
    await build_pages(argv[0]);
  } catch (error) {
    console.error(`build-pages: ${error.message}`);
    return 1;
  }
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  process.exitCode = await main(process.argv.slice(2));
}
