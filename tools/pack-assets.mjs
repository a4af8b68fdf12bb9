#!/usr/bin/env node
// Packs a folder of built pages into an asset table compiled into the program:
//   node pack-assets.mjs <pagesdir> <out.cpp> <out.S> <blob.bin> [--name=<function>]
// Every file becomes one Brotli stream; the streams are concatenated into <blob.bin>, which
// <out.S> embeds as read-only data, and <out.cpp> holds the index, the script hashes and a
// perfect-hash lookup over the paths. Same input, same bytes out.

import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

// Offsets and sizes are 32-bit in the generated index.
const kMaxBlobBytes = 0xffffffff;
const kMaxSeedTries = 1 << 22;
const kEmptySlot = 0xffffffff;

function fail(message) {
  process.stderr.write(`pack-assets: ${message}\n`);
  process.exit(1);
}

function parse_arguments(argv) {
  const positional = [];
  let name = "embedded_assets";
  for (const arg of argv) {
    if (arg.startsWith("--name=")) {
      name = arg.slice("--name=".length);
    } else {
      positional.push(arg);
    }
  }
  if (positional.length !== 4) {
    fail("usage: pack-assets.mjs <pagesdir> <out.cpp> <out.S> <blob.bin> [--name=<function>]");
  }
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) fail(`not a C++ identifier: ${name}`);
  const [pages_dir, out_cpp, out_asm, out_blob] = positional;
  return { pages_dir, out_cpp, out_asm, out_blob, name };
}

function compare_bytes(a, b) {
  return Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));
}

// Symlinked folders are skipped so that a link loop cannot make the walk endless.
function list_files(root) {
  const found = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const asset_path = `${prefix}/${entry.name}`;
      if (entry.isDirectory()) {
        walk(full, asset_path);
      } else if (entry.isFile()) {
        found.push({ asset_path, full });
      } else if (entry.isSymbolicLink() && fs.statSync(full).isFile()) {
        found.push({ asset_path, full });
      }
    }
  };
  walk(root, "");
  found.sort((a, b) => compare_bytes(a.asset_path, b.asset_path));
  return found;
}

function compress(bytes) {
  return zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

function csp_hash(bytes) {
  return `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
}

function is_script(asset_path) {
  return asset_path.endsWith(".js") || asset_path.endsWith(".mjs");
}

function is_html(asset_path) {
  return asset_path.endsWith(".html") || asset_path.endsWith(".htm");
}

// Inline scripts are <script> elements without a src attribute; their text between the tags is
// what a content security policy hash covers.
function inline_script_hashes(html_bytes) {
  const text = html_bytes.toString("utf8");
  const pattern = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  const hashes = new Set();
  for (const match of text.matchAll(pattern)) {
    if (/(^|\s)src\s*=/i.test(match[1])) continue;
    hashes.add(csp_hash(Buffer.from(match[2], "utf8")));
  }
  return [...hashes].sort(compare_bytes);
}

// Must stay identical to asset_path_hash() in src/config/asset_table.cpp.
function path_hash(bytes, seed) {
  let h = (0x811c9dc5 ^ Math.imul(seed, 0x9e3779b9)) >>> 0;
  for (const byte of bytes) h = Math.imul(h ^ byte, 0x01000193) >>> 0;
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b) >>> 0;
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35) >>> 0;
  h ^= h >>> 16;
  return h >>> 0;
}

// Hash and displace: the seed-0 hash picks a bucket, and each bucket gets the first seed that
// places all its keys in free slots. Largest buckets go first while most slots are still free.
function build_perfect_hash(keys) {
  const bucket_count = Math.max(1, Math.ceil(keys.length / 4));
  for (let slot_count = Math.max(1, keys.length); ; slot_count += Math.max(1, keys.length >> 3)) {
    const buckets = Array.from({ length: bucket_count }, (_, index) => ({ index, keys: [] }));
    keys.forEach((key, entry) => buckets[path_hash(key, 0) % bucket_count].keys.push(entry));
    const order = [...buckets].sort((a, b) => b.keys.length - a.keys.length || a.index - b.index);
    const seeds = new Array(bucket_count).fill(0);
    const slots = new Array(slot_count).fill(kEmptySlot);
    let placed_all = true;
    for (const bucket of order) {
      if (bucket.keys.length === 0) break;
      let placed = false;
      for (let seed = 1; seed < kMaxSeedTries && !placed; ++seed) {
        const wanted = bucket.keys.map((entry) => path_hash(keys[entry], seed) % slot_count);
        if (new Set(wanted).size !== wanted.length) continue;
        if (wanted.some((slot) => slots[slot] !== kEmptySlot)) continue;
        wanted.forEach((slot, i) => (slots[slot] = bucket.keys[i]));
        seeds[bucket.index] = seed;
        placed = true;
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return { seeds, slots };
  }
}

// Octal escapes of fixed width cannot run into a following digit.
function cpp_string(text) {
  let out = '"';
  for (const byte of Buffer.from(text, "utf8")) {
    const printable = byte >= 0x20 && byte < 0x7f && byte !== 0x22 && byte !== 0x5c && byte !== 0x3f;
    out += printable ? String.fromCharCode(byte) : `\\${byte.toString(8).padStart(3, "0")}`;
  }
  return `${out}"`;
}

function string_view(text) {
  return `std::string_view{${cpp_string(text)}, ${Buffer.byteLength(text, "utf8")}}`;
}

function symbol_names(name) {
  return { start: `tarvix_${name}_blob_start`, end: `tarvix_${name}_blob_end` };
}

function asm_string(text) {
  return `"${text.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

function generate_asm(name, blob_path) {
  const { start, end } = symbol_names(name);
  return `/* Generated by tools/pack-assets.mjs: the compressed asset streams as read-only data. */
    .section .rodata
    .balign 16
    .global ${start}
    .hidden ${start}
    .type ${start}, @object
${start}:
    .incbin ${asm_string(path.resolve(blob_path))}
    .global ${end}
    .hidden ${end}
    .type ${end}, @object
${end}:
    .byte 0
    .section .note.GNU-stack,"",@progbits
`;
}

function join_lines(items, indent = "    ") {
  return items.length === 0 ? "" : `${items.map((item) => `${indent}${item},`).join("\n")}\n`;
}

// Zero-length arrays are not valid C++; every array gets at least one element and the spans
// carry the real counts.
function array_or_placeholder(items, placeholder) {
  return items.length === 0 ? [placeholder] : items;
}

function generate_cpp(name, entries, global_hashes, page_hashes, perfect) {
  const { start, end } = symbol_names(name);
  const entry_lines = entries.map(
    (e) =>
      `AssetEntry{${string_view(e.asset_path)}, ${e.offset}u, ${e.stored_size}u, ${e.size}u, ` +
      `${e.hash_first}u, ${e.hash_count}u}`,
  );
  const global_lines = global_hashes.map((h) => string_view(h));
  const page_lines = page_hashes.map((h) => string_view(h));
  return `// Generated by tools/pack-assets.mjs from the built pages; do not edit.
#include <cstdint>
#include <span>
#include <string_view>

#include "config/asset_table.h"

extern "C" const std::uint8_t ${start}[];
extern "C" const std::uint8_t ${end}[];

namespace tarvix::config {
namespace {

constexpr AssetEntry kEntries[] = {
${join_lines(array_or_placeholder(entry_lines, "AssetEntry{}"))}};

constexpr std::string_view kGlobalScriptHashes[] = {
${join_lines(array_or_placeholder(global_lines, "std::string_view{}"))}};

constexpr std::string_view kPageScriptHashes[] = {
${join_lines(array_or_placeholder(page_lines, "std::string_view{}"))}};

constexpr std::uint32_t kBucketSeeds[] = {
${join_lines(perfect.seeds.map((s) => `${s}u`))}};

constexpr std::uint32_t kSlots[] = {
${join_lines(perfect.slots.map((s) => `${s}u`))}};

}  // namespace

const AssetTable& ${name}() {
  static const AssetTable table{AssetIndex{
      std::span<const AssetEntry>{kEntries, ${entries.length}},
      std::span<const std::uint8_t>{${start}, static_cast<std::size_t>(${end} - ${start})},
      std::span<const std::string_view>{kGlobalScriptHashes, ${global_hashes.length}},
      std::span<const std::string_view>{kPageScriptHashes, ${page_hashes.length}},
      std::span<const std::uint32_t>{kBucketSeeds},
      std::span<const std::uint32_t>{kSlots},
  }};
  return table;
}

}  // namespace tarvix::config
`;
}

// A compiler started while the build step runs must never see a half-written file.
function write_whole(file, content) {
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, content);
  fs.renameSync(temporary, file);
}

function main() {
  const args = parse_arguments(process.argv.slice(2));
  if (!fs.existsSync(args.pages_dir) || !fs.statSync(args.pages_dir).isDirectory()) {
    fail(`not a folder: ${args.pages_dir}`);
  }
  const files = list_files(args.pages_dir);
  const streams = [];
  const entries = [];
  const global_hashes = [];
  const page_hashes = [];
  let offset = 0;
  for (const { asset_path, full } of files) {
    const bytes = fs.readFileSync(full);
    const stored = compress(bytes);
    if (zlib.brotliDecompressSync(stored).compare(bytes) !== 0) fail(`round trip failed: ${asset_path}`);
    const own = is_html(asset_path) ? inline_script_hashes(bytes) : [];
    entries.push({
      asset_path,
      offset,
      stored_size: stored.length,
      size: bytes.length,
      hash_first: own.length === 0 ? 0 : page_hashes.length,
      hash_count: own.length,
    });
    page_hashes.push(...own);
    if (is_script(asset_path)) global_hashes.push(csp_hash(bytes));
    streams.push(stored);
    offset += stored.length;
    if (offset > kMaxBlobBytes || bytes.length > kMaxBlobBytes) fail("assets exceed 4 GiB");
  }
  global_hashes.sort(compare_bytes);
  const keys = entries.map((e) => Buffer.from(e.asset_path, "utf8"));
  const perfect = build_perfect_hash(keys);

  for (const out of [args.out_cpp, args.out_asm, args.out_blob]) {
    fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
  }
  write_whole(args.out_blob, Buffer.concat(streams));
  write_whole(args.out_asm, generate_asm(args.name, args.out_blob));
  write_whole(args.out_cpp, generate_cpp(args.name, entries, global_hashes, page_hashes, perfect));
}

main();
