// Builds an author's page from the author's settings (a small JSON file, see examples/author/):
// DIR/index.html with its modules, the programs and the patches beside it, to serve from any
// static web server, and DIR/single.html, the same page as one file that works opened from disk.
// Every patch is checked first by the native zembrix-convert (its format, that it is whole, the
// file it names); anything wrong ends the build with one line. DIR is a new folder, an empty one
// or an earlier build of an author's page, and is replaced only once the page is complete
// (out_folder.mjs).
import { spawnSync } from "node:child_process";
import {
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
import { kFactsLead, kModules } from "../src/protocol.js";
import { bundle } from "./bundle.mjs";
import { jsonStop } from "./json_stop.mjs";
import { outFolder, scratchBeside } from "./out_folder.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, "..", "src");
const nativeDir = process.env.ZEMBRIX_NATIVE_DIR || join(here, "..", "..", "build");
const converter = join(nativeDir, "zembrix-convert");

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
    if (!isText(p.path)) fail(where(`${at}.path: give the patch's file`));
    if (!isText(p.title)) fail(where(`${at}.title: give the patch a title`));
    if (p.description !== undefined && typeof p.description !== "string") fail(where(`${at}.description: not text`));
    if (p.chosen !== undefined && typeof p.chosen !== "boolean") fail(where(`${at}.chosen: true or false`));
    const name = basename(p.path);
    if (!isFileName(name)) fail(where(`${at}.path: ${p.path} has no usable file name`));
    if (names.has(name)) fail(where(`${at}.path: two patches are named ${name}`));
    names.add(name);
  });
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
  const patchPaths = settings.patches.map((p) => resolve(base, p.path));
  // Nothing the build reads may be in the folder it replaces.
  const target = outFolder(out, {
    inputs: [jsonPath, ...patchPaths, converter, pageSources.src, pageSources.wasm, pageSources.modules],
    copied: [pageSources.src],
  });
  const probes = mkdtempSync(join(tmpdir(), "zembrix-author-"));
  const empty = join(probes, "empty.bin");
  writeFileSync(empty, "");
  const patches = [];
  try {
    settings.patches.forEach((p, i) => {
      const at = `${jsonPath}: patches[${i}]: ${p.path}`;
      const patchPath = patchPaths[i];
      if (!existsSync(patchPath) || !statSync(patchPath).isFile()) fail(`${at}: no such file`);
      const { facts, said } = factsOf(base, p.path, empty);
      if (facts?.format == null) fail(`${at}: ${said[0] ?? "not a patch zembrix-convert reads"}`);
      if (facts.refused === "damaged") fail(`${at}: ${said[0]}`);
      patches.push({ path: patchPath, name: basename(p.path), facts });
    });
  } finally {
    rmSync(probes, { recursive: true, force: true });
  }
  // The file the first patch is for: as the settings give it, and as the patch names it.
  const file = { ...settings.file };
  const named = patches[0].facts.source;
  if (named !== null) {
    const first = `${jsonPath}: patches[0]: ${settings.patches[0].path}`;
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
  const page = {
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
  console.log(`built the author's page in ${out} (index.html, and single.html to hand out as one file)`);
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
