#!/usr/bin/env node
// Resolves the capability against the permission manifests into the command grant table:
//   node gen-capabilities.mjs <capability.json> <permissions dir> <out.cpp>
//                             [--expect-commands=N] [--expect-grants=N]
// Fails (and so fails the build) on a malformed manifest, an unknown permission, a permission
// cycle, or counts other than the expected ones.

import fs from "node:fs";
import path from "node:path";

const kMaxSetDepth = 16;

function fail(message) {
  process.stderr.write(`gen-capabilities: ${message}\n`);
  process.exit(1);
}

function parse_arguments(argv) {
  const positional = [];
  const expect = {};
  for (const arg of argv) {
    const match = /^--expect-(commands|grants)=(\d+)$/.exec(arg);
    if (match) {
      expect[match[1]] = Number(match[2]);
    } else if (arg.startsWith("--")) {
      fail(`unknown option ${arg}`);
    } else {
      positional.push(arg);
    }
  }
  if (positional.length !== 3) {
    fail("usage: gen-capabilities.mjs <capability.json> <permissions dir> <out.cpp> [--expect-commands=N] [--expect-grants=N]");
  }
  const [capability, permissions_dir, out_cpp] = positional;
  return { capability, permissions_dir, out_cpp, expect };
}

function read_json(file) {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (error) {
    fail(`${file}: ${error.message}`);
  }
}

function is_string_list(value) {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

function command_permission_name(command) {
  return command.replaceAll("_", "-");
}

function check_manifest(file, manifest) {
  const where = `${file} (${manifest.identifier})`;
  if (typeof manifest.identifier !== "string" || manifest.identifier === "") fail(`${file}: no identifier`);
  if (manifest.service !== null && typeof manifest.service !== "string") fail(`${where}: bad service`);
  if (!is_string_list(manifest.commands)) fail(`${where}: commands must be a list of names`);
  if (new Set(manifest.commands).size !== manifest.commands.length) fail(`${where}: duplicate command`);
  if (manifest.commands.length > 0 && !manifest.service) fail(`${where}: commands without a service`);
  if (!manifest.default || !is_string_list(manifest.default.permissions)) fail(`${where}: no default set`);
  if (!Array.isArray(manifest.permissions)) fail(`${where}: permissions must be a list`);
  const known = new Set(manifest.commands);
  const by_name = new Map();
  for (const permission of manifest.permissions) {
    const name = permission.identifier;
    if (typeof name !== "string" || name === "default") fail(`${where}: bad permission identifier`);
    if (by_name.has(name)) fail(`${where}: duplicate permission ${name}`);
    for (const key of ["allow", "deny"]) {
      const list = permission[key] ?? [];
      if (!is_string_list(list)) fail(`${where}: ${name}.${key} must be a list of commands`);
      for (const command of list) {
        if (!known.has(command)) fail(`${where}: ${name} names unknown command ${command}`);
      }
    }
    if ("scope" in permission) fail(`${where}: ${name} has a scope, which grants cannot carry`);
    by_name.set(name, permission);
  }
  for (const command of manifest.commands) {
    const stem = command_permission_name(command);
    if (!(by_name.get(`allow-${stem}`)?.allow ?? []).includes(command)) {
      fail(`${where}: no allow-${stem} granting ${command}`);
    }
    if (!(by_name.get(`deny-${stem}`)?.deny ?? []).includes(command)) {
      fail(`${where}: no deny-${stem} denying ${command}`);
    }
  }
  return by_name;
}

function load_manifests(dir) {
  const manifests = new Map();
  const files = fs.readdirSync(dir).filter((name) => name.endsWith(".json")).sort();
  for (const name of files) {
    const file = path.join(dir, name);
    const manifest = read_json(file);
    const by_name = check_manifest(file, manifest);
    if (manifests.has(manifest.identifier)) fail(`${file}: manifest ${manifest.identifier} defined twice`);
    manifests.set(manifest.identifier, { ...manifest, by_name });
  }
  return manifests;
}

// "core:window:allow-close" belongs to the manifest with the longest identifier that prefixes
// it; a bare "allow-close" inside a set belongs to that set's own manifest.
function split_reference(reference, manifests, home) {
  let owner = null;
  for (const identifier of manifests.keys()) {
    if (reference.startsWith(`${identifier}:`) && (!owner || identifier.length > owner.length)) {
      owner = identifier;
    }
  }
  if (owner) return { manifest: manifests.get(owner), name: reference.slice(owner.length + 1) };
  if (home && !reference.includes(":")) return { manifest: home, name: reference };
  fail(`unknown permission ${reference}`);
}

function resolve(reference, manifests, home, depth, leaves) {
  if (depth > kMaxSetDepth) fail(`permission sets nest deeper than ${kMaxSetDepth} at ${reference}`);
  const { manifest, name } = split_reference(reference, manifests, home);
  if (name === "default") {
    for (const inner of manifest.default.permissions) resolve(inner, manifests, manifest, depth + 1, leaves);
    return;
  }
  const permission = manifest.by_name.get(name);
  if (!permission) fail(`unknown permission ${reference}`);
  leaves.set(`${manifest.identifier}:${name}`, { manifest, permission });
}

function full_name(manifest, command) {
  return `plugin:${manifest.service}|${command}`;
}

function compare_bytes(a, b) {
  return Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));
}

// A permission reached through two sets still grants once; two distinct permissions that allow
// the same command give it two grants. A deny anywhere removes the command.
function resolve_capability(capability, manifests) {
  if (!is_string_list(capability.windows) || capability.windows.length === 0) fail("capability: no windows");
  if (capability.webviews !== undefined && !is_string_list(capability.webviews)) fail("capability: bad webviews");
  if (capability.local === false || capability.remote !== undefined) fail("capability: only local grants are supported");
  if (!is_string_list(capability.permissions)) fail("capability: permissions must be a list");
  const leaves = new Map();
  for (const reference of capability.permissions) resolve(reference, manifests, null, 0, leaves);
  const grant_counts = new Map();
  const denied = new Set();
  for (const { manifest, permission } of leaves.values()) {
    for (const command of permission.allow ?? []) {
      const name = full_name(manifest, command);
      grant_counts.set(name, (grant_counts.get(name) ?? 0) + 1);
    }
    for (const command of permission.deny ?? []) denied.add(full_name(manifest, command));
  }
  for (const name of denied) grant_counts.delete(name);
  return [...grant_counts.entries()].sort((a, b) => compare_bytes(a[0], b[0]));
}

function cpp_string(text) {
  let out = '"';
  for (const byte of Buffer.from(text, "utf8")) {
    const printable = byte >= 0x20 && byte < 0x7f && byte !== 0x22 && byte !== 0x5c && byte !== 0x3f;
    out += printable ? String.fromCharCode(byte) : `\\${byte.toString(8).padStart(3, "0")}`;
  }
  return `${out}"`;
}

function pattern_array(name, patterns) {
  return `constexpr std::string_view ${name}[] = {${patterns.map(cpp_string).join(", ")}};\n`;
}

function generate_cpp(capability, commands) {
  const web_views = capability.webviews ?? [];
  const counts = [...new Set(commands.map(([, count]) => count))].sort((a, b) => a - b);
  const grant_arrays = counts
    .map((n) => `constexpr CommandGrant kGrants${n}[] = {${new Array(n).fill("kGrant").join(", ")}};\n`)
    .join("");
  const web_view_span = web_views.length === 0 ? "{}" : "std::span<const std::string_view>{kWebViewPatterns}";
  const entries = commands.map(([name, count]) => `    CommandGrants{${cpp_string(name)}, kGrants${count}},\n`).join("");
  return `// Generated by tools/gen-capabilities.mjs from config/capabilities.json; do not edit.
#include <span>
#include <string_view>

#include "config/capabilities.h"

namespace tarvix::config {
namespace {

${pattern_array("kWindowPatterns", capability.windows)}${web_views.length ? pattern_array("kWebViewPatterns", web_views) : ""}
constexpr CommandGrant kGrant{ExecutionContext::Local, std::span<const std::string_view>{kWindowPatterns},
                              ${web_view_span}};

${grant_arrays}
constexpr CommandGrants kEntries[] = {
${entries}};

}  // namespace

const CommandGrantTable& command_grants() {
  static const CommandGrantTable table{std::span<const CommandGrants>{kEntries}};
  return table;
}

}  // namespace tarvix::config
`;
}

function main() {
  const args = parse_arguments(process.argv.slice(2));
  const manifests = load_manifests(args.permissions_dir);
  const capability = read_json(args.capability);
  const commands = resolve_capability(capability, manifests);
  if (commands.length === 0) fail("the capability grants no command");
  const grant_total = commands.reduce((sum, [, count]) => sum + count, 0);
  if (args.expect.commands !== undefined && commands.length !== args.expect.commands) {
    fail(`${commands.length} commands granted, ${args.expect.commands} expected`);
  }
  if (args.expect.grants !== undefined && grant_total !== args.expect.grants) {
    fail(`${grant_total} grants, ${args.expect.grants} expected`);
  }
  fs.mkdirSync(path.dirname(path.resolve(args.out_cpp)), { recursive: true });
  // Written whole and renamed so that a compiler never reads a half-written file.
  const temporary = `${args.out_cpp}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, generate_cpp(capability, commands));
  fs.renameSync(temporary, args.out_cpp);
}

main();
