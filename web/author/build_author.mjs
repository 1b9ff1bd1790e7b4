// Builds an author's page from the author's settings (a small JSON file, see examples/author/):
// DIR/index.html with its modules, the programs and the patches beside it, to serve from any
// static web server, and DIR/single.html, the same page as one file that works opened from disk.
// A patch may also be given as the two files it turns one into the other ("from", "to" and
// "format"): the native zembrix-diff makes it, and the page carries it as if the author had
// given it. Every patch is checked first by the native zembrix-convert (its format, that it is
// whole, the file it names); anything wrong ends the build with one line. DIR is a new folder,
// an empty one or an earlier build of an author's page, and is replaced only once the page is
// complete (out_folder.mjs).
import { spawnSync } from "node:child_process";
import {
  accessSync,
  constants,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { fail } from "../build_failure.mjs";
import { buildPage, pageSources } from "../build_page.mjs";
import { patchFileName } from "../src/page/text.js";
import { kFactsLead, kModules } from "../src/protocol.js";
import { bundle } from "./bundle.mjs";
import { jsonStop } from "./json_stop.mjs";
import { outFolder, scratchBeside } from "./out_folder.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, "..", "src");
const nativeDir = process.env.ZEMBRIX_NATIVE_DIR || join(here, "..", "..", "build");
const converter = join(nativeDir, "zembrix-convert");
const differ = join(nativeDir, "zembrix-diff");

// The formats a patch may be made in from two files, as zembrix-diff --to names them.
const kMadeFormats = ["ips", "ups", "bps", "vcdiff", "ppf", "rup", "aps-n64", "aps-gba"];

// The settings, or the build's one line on what is wrong with them. A byte order mark, which some
// editors write first, is no part of them.
function readSettings(path) {
  let text;
  try {
    text = readFileSync(path, "utf8").replace(/^\ufeff/, "");
  } catch (error) {
    fail(`${path}: cannot read it (${error.code || error.message})`);
  }
  try {
    return JSON.parse(text);
  } catch {
    const { at, what } = jsonStop(text);
    const before = text.slice(0, at).split("\n");
    const column = what === "the text ends too early" ? "" : ` at column ${before.at(-1).length + 1}`;
    fail(`${path}: line ${before.length}: not JSON: ${what}${column}`);
  }
}

const isText = (v) => typeof v === "string" && v.trim() !== "";
// A name the patched file or the expected file may have: one component, nothing a browser or a
// disk would change.
// eslint-disable-next-line no-control-regex -- control characters are what it looks for
const isFileName = (v) => isText(v) && !/[/\\\x00-\x1f]/.test(v) && v !== "." && v !== "..";

function check(settings, path) {
  const where = (field) => `${path}: ${field}`;
  if (settings === null || typeof settings !== "object" || Array.isArray(settings))
    fail(`${path}: the settings are no JSON object`);
  if (!isText(settings.title)) fail(where("title: give the page a title"));
  if (settings.description !== undefined && typeof settings.description !== "string")
    fail(where("description: not text"));
  if (!isFileName(settings.output)) fail(where("output: give the patched file's name (one file name, no folder)"));
  const file = settings.file ?? {};
  if (!isFileName(file.name)) fail(where("file.name: give the name of the file the patch is for"));
  if (file.size !== undefined && !(Number.isSafeInteger(file.size) && file.size >= 0))
    fail(where("file.size: not a size in bytes"));
  if (file.crc32 !== undefined && !/^[0-9A-Fa-f]{8}$/.test(String(file.crc32)))
    fail(where("file.crc32: not eight hexadecimal digits"));
  if (!Array.isArray(settings.patches) || settings.patches.length === 0)
    fail(where("patches: list at least one patch"));
  const names = new Set();
  settings.patches.forEach((p, i) => {
    const at = `patches[${i}]`;
    if (p === null || typeof p !== "object") fail(where(`${at}: not an object`));
    const made = madeOf(p);
    if (made && p.path !== undefined) fail(where(`${at}.path: give the patch's file, or from and to, not both`));
    if (!made && !isText(p.path))
      fail(where(`${at}.path: give the patch's file, or from and to, the two files to make it of`));
    if (made) checkMade(p, where, at);
    if (!isText(p.title)) fail(where(`${at}.title: give the patch a title`));
    if (p.description !== undefined && typeof p.description !== "string") fail(where(`${at}.description: not text`));
    if (p.chosen !== undefined && typeof p.chosen !== "boolean") fail(where(`${at}.chosen: true or false`));
    const key = made ? "to" : "path";
    const name = patchName(p);
    if (!isFileName(name)) fail(where(`${at}.${key}: ${p[key]} has no usable file name`));
    if (names.has(name)) fail(where(`${at}.${key}: two patches are named ${name}`));
    names.add(name);
  });
}

// The format a patch is to be made in, in any case, as zembrix-diff --to takes it.
const formatOf = (p) => (typeof p.format === "string" ? p.format.toLowerCase() : null);

// Whether a patch of the settings is to be made of two files: it gives one of their keys.
const madeOf = (p) => p.from !== undefined || p.to !== undefined || p.format !== undefined;

function checkMade(p, where, at) {
  if (!isText(p.from)) fail(where(`${at}.from: give the file the patch is for`));
  if (!isText(p.to)) fail(where(`${at}.to: give the file the patch makes`));
  if (!kMadeFormats.includes(formatOf(p)))
    fail(where(`${at}.format: give the format to make the patch in: ${kMadeFormats.join(", ")}`));
}

// The name the page carries a patch by: its file's, or for a patch made, the name of the file it
// makes with the format's, as the make tab names it ("game-fixed.sfc": "game-fixed.bps").
const patchName = (p) => (madeOf(p) ? patchFileName(basename(p.from), basename(p.to), formatOf(p)) : basename(p.path));

// A file the build reads, there and readable, or the build's one line on it.
function readable(path, at) {
  if (!existsSync(path)) fail(`${at}: no such file`);
  if (!statSync(path).isFile()) fail(`${at}: not a file`);
  try {
    accessSync(path, constants.R_OK);
  } catch (error) {
    fail(`${at}: cannot read it (${error.code || error.message})`);
  }
}

// The patch of `p` that the native zembrix-diff makes of its two files, into `path`.
function makePatch(base, p, path, at) {
  if (!existsSync(differ))
    fail(
      `build.mjs: no ${differ}: build the native programs first (cmake --preset default && cmake --build --preset default)`,
    );
  // Run beside the settings, so that what it says names the files as the settings do.
  const run = spawnSync(differ, ["--to", formatOf(p), "-o", path, p.from, p.to], { cwd: base, encoding: "utf8" });
  if (run.status !== 0) {
    const said = run.stderr.split("\n").find((l) => l !== "");
    fail(`${at}: ${said ?? `zembrix-diff ended with status ${run.status ?? run.signal}`}`);
  }
}

// What the native converter says of the patch: its facts, and its refusal where it refuses.
function factsOf(base, patchPath, empty) {
  if (!existsSync(converter))
    fail(
      `build.mjs: no ${converter}: build the native programs first (cmake --preset default && cmake --build --preset default)`,
    );
  // Run beside the settings, so that what it says names the patch as the settings do.
  const run = spawnSync(converter, ["--facts", "-o", join(dirname(empty), "out.pat"), patchPath, empty], {
    cwd: base,
    encoding: "utf8",
  });
  const lines = run.stderr.split("\n").filter((l) => l !== "");
  const factsLine = lines.find((l) => l.startsWith(kFactsLead));
  const said = lines.filter((l) => l !== factsLine);
  return { facts: factsLine ? JSON.parse(factsLine.slice(kFactsLead.length)) : null, said };
}

export function buildAuthor(jsonPath, out) {
  const settings = readSettings(jsonPath);
  check(settings, jsonPath);
  const base = dirname(resolve(jsonPath));
  // What the build reads of each patch: its file, or the two files it is made of.
  const read = settings.patches.flatMap((p) => (madeOf(p) ? [p.from, p.to] : [p.path])).map((f) => resolve(base, f));
  // Nothing the build reads may be in the folder it replaces.
  const target = outFolder(out, {
    inputs: [jsonPath, ...read, converter, differ, pageSources.src, pageSources.wasm, pageSources.modules],
    copied: [pageSources.src],
  });
  // The converter's probe and the patches made, until the page is built.
  const probes = mkdtempSync(join(tmpdir(), "zembrix-author-"));
  try {
    const patches = takePatches(settings, jsonPath, base, probes);
    const page = pageOf(settings, jsonPath, patches);
    // Built beside the folder, which it takes the place of once it is complete.
    const { scratch, done, drop } = scratchBeside(target);
    try {
      const { wasmDir } = buildPage(scratch, { author: true });
      writeFileSync(join(scratch, "author.json"), `${JSON.stringify(page, null, 2)}\n`);
      mkdirSync(join(scratch, "patches"), { recursive: true });
      for (const p of patches) copyFileSync(p.path, join(scratch, "patches", p.name));
      writeSingle(scratch, page, patches, wasmDir);
      done();
    } catch (error) {
      drop();
      throw error;
    }
  } finally {
    rmSync(probes, { recursive: true, force: true });
  }
  console.log(`built the author's page in ${out} (index.html, and single.html to hand out as one file)`);
}

// Each patch of the settings, given or made of its two files (into `probes`), with what the
// native converter says of it: { path, name, shown, facts }, `shown` as the build's lines name it.
function takePatches(settings, jsonPath, base, probes) {
  const empty = join(probes, "empty.bin");
  writeFileSync(empty, "");
  return settings.patches.map((p, i) => {
    const name = patchName(p);
    // The converter is given a patch of the settings as they name it, so that what it says does.
    let given = p.path;
    let shown = p.path;
    if (madeOf(p)) {
      readable(resolve(base, p.from), `${jsonPath}: patches[${i}].from: ${p.from}`);
      readable(resolve(base, p.to), `${jsonPath}: patches[${i}].to: ${p.to}`);
      shown = `${name} (made from ${p.from} to ${p.to})`;
      given = join(probes, name);
      makePatch(base, p, given, `${jsonPath}: patches[${i}]: ${shown}`);
    }
    const path = resolve(base, given);
    const at = `${jsonPath}: patches[${i}]: ${shown}`;
    if (!existsSync(path) || !statSync(path).isFile()) fail(`${at}: no such file`);
    const { facts, said } = factsOf(base, given, empty);
    if (facts?.format == null) fail(`${at}: ${said[0] ?? "not a patch zembrix-convert reads"}`);
    if (facts.refused === "damaged") fail(`${at}: ${said[0]}`);
    return { path, name, shown, facts };
  });
}

// The settings as the page reads them (author.json): the file the first patch is for, as the
// settings give it and as the patch names it, and each patch by the name the page carries it by.
function pageOf(settings, jsonPath, patches) {
  const file = { ...settings.file };
  const named = patches[0].facts.source;
  if (named !== null) {
    const first = `${jsonPath}: patches[0]: ${patches[0].shown}`;
    if (file.size !== undefined && file.size !== named.size)
      fail(`${jsonPath}: file.size is ${file.size}, but ${first} is for a file of ${named.size} bytes`);
    if (file.crc32 !== undefined && String(file.crc32).toUpperCase() !== named.crc) {
      fail(
        `${jsonPath}: file.crc32 is ${String(file.crc32).toUpperCase()}, but ${first} is for a file with CRC-32 ${named.crc}`,
      );
    }
    file.size = named.size;
    file.crc32 = named.crc;
  } else if (file.crc32 !== undefined) {
    file.crc32 = String(file.crc32).toUpperCase();
  }
  return {
    title: settings.title,
    description: settings.description ?? "",
    output: settings.output,
    file,
    patches: settings.patches.map((p, i) => ({
      name: patches[i].name,
      title: p.title,
      description: p.description ?? "",
      chosen: p.chosen !== false,
      format: patches[i].facts.format,
    })),
  };
}

// The page as one file: its styles and scripts inline, the worker, the programs and the patches
// as data in the file.
function writeSingle(out, page, patches, wasmDir) {
  // The built page's modules, its vendored ones among them, with where.js taken from the file.
  const replace = { [resolve(out, "where.js")]: join(here, "where_inline.js") };
  const pageScript = bundle(resolve(out, "author.js"), { replace });
  const workerScript = bundle(resolve(out, "worker.js"), { replace });
  const data = {
    settings: page,
    patches: Object.fromEntries(patches.map((p) => [p.name, readFileSync(p.path).toString("base64")])),
    wasm: Object.fromEntries(
      kModules.map((program) => [program, readFileSync(join(wasmDir, `${program}.wasm`)).toString("base64")]),
    ),
    worker: workerScript,
  };
  // Nothing in the data or the scripts may end their element early.
  const safe = (text) => text.replace(/<\/(script)/gi, "<\\/$1").replace(/<!--/g, "<\\!--");
  const json = JSON.stringify(data).replace(/</g, "\\u003c");
  let html = readFileSync(join(src, "author.html"), "utf8");
  html = html.replace(
    '<link rel="stylesheet" href="style.css">',
    () => `<style>\n${readFileSync(join(src, "style.css"), "utf8")}</style>`,
  );
  html = html.replace('<script type="module" src="author.js"></script>\n', "");
  html = html.replace(
    "</body>",
    () =>
      `<script type="application/json" id="zembrix-inline">${json}</script>\n<script>\n${safe(pageScript)}</script>\n</body>`,
  );
  writeFileSync(join(out, "single.html"), html);
}
