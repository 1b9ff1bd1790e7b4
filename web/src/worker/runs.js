// The runs of the page's worker: the programs compiled once, the sets of files held, a run of a
// program on a set, and what the page asks of a run's files afterwards.
import { File, Fd, OpenFile, WASI, wasi } from "../vendor/browser_wasi_shim/index.js";
import { ToPage, kCrcModule, kPrograms } from "../protocol.js";
import { wasmModule } from "../where.js";
import { changesOf } from "./changes_list.js";
import { pageImports, readsIntoMemory } from "./page_files.js";
import { PageRootFd, buildTree, madeFiles, resolveNamesAsBytes } from "./page_names.js";
import { afterRun, memoryForRun } from "./run_memory.js";

const modules = new Map(kPrograms.map((program) => [program, wasmModule(program)]));
// A failed compile is reported by the run that needs the module, not as an unhandled rejection.
for (const compiled of modules.values()) compiled.catch(() => {});

// What the worker holds between requests: the files of each set ("picked", "convert", "make"),
// as { path, data } with data an ArrayBuffer; the files the last run that changed any left
// changed, by path, until a later run changes any; and the CRC-32 module once loaded.
const held = { sets: new Map(), changed: new Map(), crcModule: null };

// Standard output and standard error: the bytes the program writes, as through a pipe (no
// terminal, so no width rule).
class Sink extends Fd {
  constructor() {
    super();
    this.chunks = [];
  }
  // `data` is the WASI layer's copy of the bytes, the Sink's to keep.
  fd_write(data) {
    this.chunks.push(data);
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
  }
  fd_fdstat_get() {
    return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_UNKNOWN, 0) };
  }
  bytes() {
    if (this.chunks.length === 1) return this.chunks[0];
    const total = this.chunks.reduce((n, c) => n + c.byteLength, 0);
    const out = new Uint8Array(total);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.byteLength;
    }
    return out;
  }
}

// `cwd`, where given, is the run's current directory in the tree ("job/sub"); without it the
// run stands at the root, and names its files from there.
export async function run({ id, program, args, set, scriptPath, cwd }, { quiet = false } = {}) {
  const files = held.sets.get(set) ?? [];
  const scriptSize = files.find((f) => f.path === scriptPath)?.data.byteLength ?? 0;
  let lastReport = 0;
  const progress = (done, total) => {
    const now = performance.now();
    if (quiet) return;
    if (now - lastReport < 50) return;
    lastReport = now;
    postMessage({ type: ToPage.progress, id, done, total: total || scriptSize });
  };
  const { root, pageFiles } = buildTree(files);
  const stdout = new Sink();
  const stderr = new Sink();
  const stdin = new OpenFile(new File(new Uint8Array(0), { readonly: true }));
  // The browser's host takes the run's current directory from PWD, as no process hands it one.
  const env = cwd === undefined ? [] : [`PWD=/${cwd}`];
  const host = new WASI([program, ...args], env, [stdin, stdout, stderr, new PageRootFd(root)], { debug: false });
  resolveNamesAsBytes(host);
  readsIntoMemory(host);
  const memory = memoryForRun();
  const imports = {
    env: { memory },
    wasi_snapshot_preview1: host.wasiImport,
    zembrix_page: pageImports(host, progress),
  };
  const instance = await WebAssembly.instantiate(await modules.get(program), imports);
  // The WASI layer finds the memory among the instance's exports.
  const status = host.start({ exports: { memory, _start: instance.exports._start } });
  afterRun(instance.exports.__heap_base.value);
  const out = stdout.bytes();
  const err = stderr.bytes();
  const listed = args.includes("--changes") && status === 0;
  if (quiet) {
    if (listed) changesOf(out);
    return;
  }
  // The console and the status first: the page shows them while the rest is made here.
  postMessage({ type: ToPage.console, id, status, stderr: err }, [err.buffer]);
  // The tables of a check's --changes, for the page.
  const changes = listed ? changesOf(out) : null;
  const changed = pageFiles.filter((f) => f.path !== null && f.changed());
  if (changed.length > 0) held.changed = new Map(changed.map((f) => [f.path, f]));
  // A file the run made (zembrix-convert --apply) is kept as a changed one is, for the page to
  // ask for.
  const made = madeFiles(root);
  for (const { path, file } of made) held.changed.set(path, file);
  // It joins the run's set, so that a later run reads it (an author's page applies its patches
  // one after the other).
  if (made.length > 0 && held.sets.has(set)) {
    const paths = new Set(made.map((m) => m.path));
    const kept = held.sets.get(set).filter((f) => !paths.has(f.path));
    held.sets.set(set, [...kept, ...made.map(({ path, file }) => ({ path, data: file.bytes().buffer }))]);
  }
  const done = {
    type: ToPage.done,
    id,
    status,
    stdout: out,
    changes,
    changed: changed.map((f) => ({ path: f.path, size: f.data.length })),
    made: made.map(({ path, file }) => ({ path, size: file.data.length })),
  };
  postMessage(done, [out.buffer]);
}

// A copy of one of them, for the page to keep.
export function changedFile({ id, path }) {
  const file = held.changed.get(path);
  if (file === undefined) throw new Error(`${path} is no longer held`);
  const data = file.bytes().buffer;
  postMessage({ type: ToPage.file, id, data }, [data]);
}

// The CRC-32 of each file of a set, by the converter's own code.
export async function crcs({ id, set }) {
  if (held.crcModule === null) {
    const instance = await WebAssembly.instantiate(await wasmModule(kCrcModule), {
      wasi_snapshot_preview1: new Proxy({}, { get: () => () => 0 }),
    });
    instance.exports._initialize?.();
    held.crcModule = instance.exports;
  }
  const crcModule = held.crcModule;
  const size = crcModule.zembrix_block_size();
  const list = [];
  for (const { data } of held.sets.get(set) ?? []) {
    const bytes = new Uint8Array(data);
    let crc = 0;
    for (let at = 0; at < bytes.length; at += size) {
      const block = bytes.subarray(at, at + size);
      new Uint8Array(crcModule.memory.buffer, crcModule.zembrix_block(), block.length).set(block);
      crc = crcModule.zembrix_crc32(crc, block.length);
    }
    list.push((crc >>> 0).toString(16).toUpperCase().padStart(8, "0"));
  }
  postMessage({ type: ToPage.crcs, id, crcs: list });
}

// A set's files: given, or taken from another set that holds them already.
export function hold({ set, files }) {
  // The changed files of a run on the files held before are of no more use.
  if (set === "picked") held.changed = new Map();
  held.sets.set(
    set,
    files.map((f) =>
      f.from ? { path: f.path, data: held.sets.get(f.from.set).find((g) => g.path === f.from.path).data } : f,
    ),
  );
}

// Sets the worker holds for itself, such as the warm-up's.
export function holdOwn(set, files) {
  held.sets.set(set, files);
}
export function letGo(set) {
  held.sets.delete(set);
}
