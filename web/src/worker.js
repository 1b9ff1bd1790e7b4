// The page's one worker, for the page's whole life: it holds the files the user picked, read
// once at the pick, and runs the programs, compiled to WebAssembly once when the page loads, on
// them. A run's writes to a held file are kept beside its bytes, so the held bytes stay as picked
// for the next run. The page sends sets of files and runs; the worker sends back progress, the
// console (standard error), standard output, the exit status, the --changes tables, and which
// files a run changed, whose bytes it makes when the page asks for them.
import { Directory, Fd, File, OpenDirectory, OpenFile, WASI, wasi } from "./vendor/browser_wasi_shim/index.js";

const kPrograms = ["zembrix", "zembrix-check", "zembrix-diff", "zembrix-convert"];
const wasmUrl = (program) => new URL(`wasm/${program}.wasm`, import.meta.url);
const modules = new Map(kPrograms.map((program) => [program, WebAssembly.compileStreaming(fetch(wasmUrl(program)))]));
// A failed compile is reported by the run that needs the module, not as an unhandled rejection.
for (const compiled of modules.values()) compiled.catch(() => {});

// The files of each set ("picked", "convert", "make"): { path, data } with data an ArrayBuffer.
const sets = new Map();

// The memory every run gets, one after the other: the programs import it, so that the pages a
// run touched are there for the next, where fresh pages cost the browser a fault each (a 64 MiB
// file copied into fresh memory takes longer than the native run on it). Before a run the
// memory up to the highest heap start seen is zeroed, so its data, its zeroed data and its
// stack start as a fresh module's would; its heap begins afresh over whatever lies above. A
// memory grown past kKeptMemory is not kept for the next run.
const kKeptMemory = 256 << 20;
const kPage = 65536;
let runMemory = null;
let lowBytes = 0;
function sharedMemory() {
  if (runMemory === null) {
    try {
      runMemory = new WebAssembly.Memory({ initial: 32, maximum: 65536 });
    } catch {
      runMemory = new WebAssembly.Memory({ initial: 32, maximum: 32768 });
    }
  }
  return runMemory;
}
function memoryForRun() {
  const memory = sharedMemory();
  new Uint8Array(memory.buffer, 0, lowBytes).fill(0);
  return memory;
}

// The pages the next runs will want for files of `bytes` bytes, with room for the run's own
// tables and console, made ready while the browser reads the files: the memory grows to them
// and each new page is touched once, so the run finds no fresh page. Beyond kReadyMost a run
// grows the memory itself; where it cannot grow, neither can the run, which then keeps to the
// host's calls.
const kRunRoom = 4 << 20;
const kReadyMost = 128 << 20;
function makeReady({ bytes }) {
  const memory = sharedMemory();
  const have = memory.buffer.byteLength;
  const want = Math.min(bytes + kRunRoom, kReadyMost);
  if (want <= have) return;
  try {
    memory.grow(Math.ceil((want - have) / kPage));
  } catch {
    return;
  }
  new Uint8Array(memory.buffer, have).fill(0);
}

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

// A file of the page in one run: the held bytes, with the bytes the run wrote kept beside them
// by offset, so that a run neither copies a file it writes nor changes what the next run reads.
// Where a run would change a file's length (which none of the programs do to a picked file), the
// file becomes a copy of its own first. The page asks for a changed file's bytes when it needs
// them (a download, the zip, the write-back), and gets a copy made then.
class PageFile extends File {
  constructor(buffer, path) {
    super(buffer);
    this.path = path;
    this.original = this.data;
    this.edits = new Map();
    this.copied = false;
  }
  path_open(oflags, rightsBase, fdFlags) {
    // A truncation replaces the bytes (the WASI layer empties `data`).
    if ((oflags & wasi.OFLAGS_TRUNC) !== 0 && !this.readonly) this.own();
    const opened = super.path_open(oflags, rightsBase, fdFlags);
    if (opened.ret === wasi.ERRNO_SUCCESS) opened.fd_obj = new PageOpenFile(this);
    return opened;
  }
  // From now on the file is a copy of `bytes`, its whole content as a run left it.
  takeWhole(bytes) {
    if (this.copied) this.data.set(bytes);
    else this.data = bytes.slice();
    this.edits.clear();
    this.copied = true;
  }
  // From now on the file is a copy of its own, with the bytes written in it.
  own() {
    if (!this.copied) {
      this.data = this.bytes();
      this.edits.clear();
      this.copied = true;
    }
  }
  // The file's bytes as the run left them, in a copy.
  bytes() {
    if (this.copied) return this.data.slice();
    const out = this.original.slice();
    for (const [at, byte] of this.edits) out[at] = byte;
    return out;
  }
  // Up to `count` bytes from `at` into `target` at `to`; how many there were.
  readInto(target, to, at, count) {
    const n = Math.max(0, Math.min(count, this.data.length - at));
    target.set(this.data.subarray(at, at + n), to);
    if (!this.copied && this.edits.size > 0) {
      if (this.edits.size < n) {
        for (const [offset, byte] of this.edits) if (offset >= at && offset < at + n) target[to + offset - at] = byte;
      } else {
        for (let k = 0; k < n; ++k) {
          const byte = this.edits.get(at + k);
          if (byte !== undefined) target[to + k] = byte;
        }
      }
    }
    return n;
  }
  // Writes `data` at `at` within the file; false where it would reach past its end.
  writeWithin(data, at) {
    if (this.copied || at + data.length > this.original.length) return false;
    for (let k = 0; k < data.length; ++k) this.edits.set(at + k, data[k]);
    return true;
  }
  // Whether the bytes differ from the held ones: only where the run wrote can they.
  changed() {
    if (!this.copied) {
      for (const [at, byte] of this.edits) if (this.original[at] !== byte) return true;
      return false;
    }
    if (this.data.length !== this.original.length) return true;
    for (let at = 0; at < this.data.length; ++at) if (this.data[at] !== this.original[at]) return true;
    return false;
  }
}

class PageOpenFile extends OpenFile {
  fd_read(size) {
    const out = new Uint8Array(Math.max(0, Math.min(size, this.file.data.length - Number(this.file_pos))));
    this.file_pos += BigInt(this.file.readInto(out, 0, Number(this.file_pos), out.length));
    return { ret: wasi.ERRNO_SUCCESS, data: out };
  }
  fd_pread(size, offset) {
    const out = new Uint8Array(Math.max(0, Math.min(size, this.file.data.length - Number(offset))));
    this.file.readInto(out, 0, Number(offset), out.length);
    return { ret: wasi.ERRNO_SUCCESS, data: out };
  }
  fd_pwrite(data, offset) {
    if (this.file.readonly) return { ret: wasi.ERRNO_BADF, nwritten: 0 };
    if (this.file.writeWithin(data, Number(offset))) return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
    this.file.own();
    return super.fd_pwrite(data, offset);
  }
  fd_write(data) {
    if (this.file.readonly) return { ret: wasi.ERRNO_BADF, nwritten: 0 };
    if (this.file.writeWithin(data, Number(this.file_pos))) {
      this.file_pos += BigInt(data.byteLength);
      return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
    }
    this.file.own();
    return super.fd_write(data);
  }
  fd_allocate(offset, len) {
    this.file.own();
    return super.fd_allocate(offset, len);
  }
  fd_filestat_set_size(size) {
    this.file.own();
    return super.fd_filestat_set_size(size);
  }
}

// Reads of a page file straight into the module's memory: the held bytes and, over them, the
// bytes the run wrote, with no copy of the file between (the WASI layer would make one).
function readsIntoMemory(host) {
  const memory = () => host.inst.exports.memory.buffer;
  const imports = host.wasiImport;
  const plain = imports.fd_pread;
  imports.fd_pread = (fd, iovsPtr, iovsLen, offset, nreadPtr) => {
    const opened = host.fds[fd];
    if (!(opened instanceof PageOpenFile)) return plain(fd, iovsPtr, iovsLen, offset, nreadPtr);
    const view = new DataView(memory());
    const bytes = new Uint8Array(memory());
    let at = Number(offset);
    let read = 0;
    for (let i = 0; i < iovsLen; ++i) {
      const to = view.getUint32(iovsPtr + 8 * i, true);
      const length = view.getUint32(iovsPtr + 8 * i + 4, true);
      const n = opened.file.readInto(bytes, to, at, length);
      read += n;
      at += n;
      if (n < length) break;
    }
    view.setUint32(nreadPtr, read, true);
    return wasi.ERRNO_SUCCESS;
  };
}

// --- The page's file system, with the native rules for names ---------------------------------
//
// A name is bytes, as natively: each is held as a string of one character per byte (a picked
// name as its UTF-8 bytes) and compared as such. "." and ".." are entries of directories only:
// a path is walked component by component, so "A.BIN/../B.BIN" fails where A.BIN is a file.
// The picked tree lies in an otherwise empty root, and a directory is never opened for writing.

const asKey = (bytes) => {
  let key = "";
  for (let i = 0; i < bytes.length; i += 4096) key += String.fromCharCode(...bytes.subarray(i, i + 4096));
  return key;
};
const keyOf = (name) => asKey(new TextEncoder().encode(name));
const keyBytes = (key) => Uint8Array.from(key, (c) => c.charCodeAt(0));
// Every right, so that what the program asks for when it opens a file reaches path_open.
const kAllRights = (1n << 30n) - 1n;

class PageDirectory extends Directory {
  constructor() {
    super(new Map());
  }
  child(key) {
    let next = this.contents.get(key);
    if (next === undefined) {
      next = new PageDirectory();
      next.parent = this;
      this.contents.set(key, next);
    }
    return next;
  }
}

// Walks `key` (bytes, "/" between components) from `start`. Returns the entry, or the error
// with, where only the last component is missing, the directory it would be in.
function walk(start, key) {
  const parts = key.split("/");
  let entry = start;
  for (let i = 0; i < parts.length; ++i) {
    const part = parts[i];
    if (part === "") continue;
    if (!(entry instanceof Directory)) return { ret: wasi.ERRNO_NOTDIR };
    if (part === ".") continue;
    if (part === "..") {
      entry = entry.parent ?? entry;
      continue;
    }
    const next = entry.contents.get(part);
    if (next === undefined) {
      const last = parts.slice(i + 1).every((p) => p === "");
      return { ret: wasi.ERRNO_NOENT, parent: last && !key.endsWith("/") ? entry : null, leaf: part };
    }
    entry = next;
  }
  if (key.endsWith("/") && !(entry instanceof Directory)) return { ret: wasi.ERRNO_NOTDIR };
  return { ret: wasi.ERRNO_SUCCESS, entry };
}

class PageDirectoryFd extends OpenDirectory {
  fd_fdstat_get() {
    const fdstat = new wasi.Fdstat(wasi.FILETYPE_DIRECTORY, 0);
    fdstat.fs_rights_base = kAllRights;
    fdstat.fs_rights_inherited = kAllRights;
    return { ret: wasi.ERRNO_SUCCESS, fdstat };
  }
  fd_readdir_single(cookie) {
    const entries = [
      [".", this.dir],
      ["..", this.dir.parent ?? this.dir],
      ...this.dir.contents.entries(),
    ];
    if (cookie >= BigInt(entries.length)) return { ret: wasi.ERRNO_SUCCESS, dirent: null };
    const [key, entry] = entries[Number(cookie)];
    const dirent = new wasi.Dirent(cookie + 1n, entry.ino, "", entry.stat().filetype);
    dirent.dir_name = keyBytes(key);
    dirent.d_namlen = dirent.dir_name.byteLength;
    return { ret: wasi.ERRNO_SUCCESS, dirent };
  }
}

class PageRootFd extends PageDirectoryFd {
  fd_prestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, prestat: wasi.Prestat.dir("/") };
  }
}

// The WASI layer's own calls that take a name decode it as UTF-8 and resolve "." and ".." as
// text; these take its bytes and walk them.
function resolveNamesAsBytes(host) {
  const memory = () => host.inst.exports.memory.buffer;
  const nameAt = (ptr, len) => asKey(new Uint8Array(memory(), ptr, len));
  const directoryFd = (fd) => (host.fds[fd] instanceof PageDirectoryFd ? host.fds[fd] : null);
  const imports = host.wasiImport;
  imports.path_filestat_get = (fd, flags, pathPtr, pathLen, filestatPtr) => {
    const dir = directoryFd(fd);
    if (dir === null) return host.fds[fd] === undefined ? wasi.ERRNO_BADF : wasi.ERRNO_NOTDIR;
    const found = walk(dir.dir, nameAt(pathPtr, pathLen));
    if (found.ret !== wasi.ERRNO_SUCCESS) return found.ret;
    found.entry.stat().write_bytes(new DataView(memory()), filestatPtr);
    return wasi.ERRNO_SUCCESS;
  };
  imports.path_open = (fd, dirflags, pathPtr, pathLen, oflags, rightsBase, rightsInheriting, fdFlags, openedPtr) => {
    const dir = directoryFd(fd);
    if (dir === null) return host.fds[fd] === undefined ? wasi.ERRNO_BADF : wasi.ERRNO_NOTDIR;
    const found = walk(dir.dir, nameAt(pathPtr, pathLen));
    const creating = (oflags & wasi.OFLAGS_CREAT) !== 0;
    let entry = found.entry;
    if (found.ret === wasi.ERRNO_NOENT && creating && found.parent) {
      entry = new PageFile(new ArrayBuffer(0), null);
      found.parent.contents.set(found.leaf, entry);
    } else if (found.ret !== wasi.ERRNO_SUCCESS) {
      return found.ret;
    } else if (creating && (oflags & wasi.OFLAGS_EXCL) !== 0) {
      return wasi.ERRNO_EXIST;
    }
    let opened;
    if (entry instanceof Directory) {
      if ((rightsBase & BigInt(wasi.RIGHTS_FD_WRITE)) !== 0n) return wasi.ERRNO_ISDIR;
      opened = new PageDirectoryFd(entry);
    } else {
      if ((oflags & wasi.OFLAGS_DIRECTORY) !== 0) return wasi.ERRNO_NOTDIR;
      const result = entry.path_open(oflags, rightsBase, fdFlags);
      if (result.ret !== wasi.ERRNO_SUCCESS) return result.ret;
      opened = result.fd_obj;
    }
    host.fds.push(opened);
    new DataView(memory()).setUint32(openedPtr, host.fds.length - 1, true);
    return wasi.ERRNO_SUCCESS;
  };
  // No page file is a link.
  imports.path_readlink = (fd, pathPtr, pathLen) => {
    const dir = directoryFd(fd);
    if (dir === null) return wasi.ERRNO_BADF;
    const found = walk(dir.dir, nameAt(pathPtr, pathLen));
    return found.ret !== wasi.ERRNO_SUCCESS ? found.ret : wasi.ERRNO_INVAL;
  };
}

// What the programs' host asks of the page besides WASI: the bytes a run wrote to a file it held
// in its own memory, and how far it has read its script. Up to kBytesCopiedPerWrite bytes of a
// file are copied whole for each write rather than kept one by one.
const kBytesCopiedPerWrite = 32;
function pageImports(host, progress) {
  const memory = () => host.inst.exports.memory.buffer;
  return {
    write_bytes(fd, bytesPtr, size, offsetsPtr, count) {
      const opened = host.fds[fd];
      if (!(opened instanceof PageOpenFile)) return wasi.ERRNO_BADF;
      const file = opened.file;
      if (file.readonly) return wasi.ERRNO_BADF;
      const from = new Uint8Array(memory());
      const offsets = new Uint32Array(memory(), offsetsPtr, count);
      for (let i = 0; i < count; ++i) if (offsets[i] >= file.data.length) return wasi.ERRNO_INVAL;
      // Many writes for the file's size: the file becomes a copy of the module's, which costs
      // less than keeping each write beside the held bytes.
      if (size === file.data.length && (file.copied || size <= kBytesCopiedPerWrite * count)) {
        file.takeWhole(from.subarray(bytesPtr, bytesPtr + size));
        return wasi.ERRNO_SUCCESS;
      }
      for (let i = 0; i < count; ++i) {
        const at = offsets[i];
        if (file.copied) file.data[at] = from[bytesPtr + at];
        else file.edits.set(at, from[bytesPtr + at]);
      }
      return wasi.ERRNO_SUCCESS;
    },
    progress(done, total) {
      progress(done, total);
    },
  };
}

// The tree of a set's files inside an empty root; paths use "/" between components.
function buildTree(files) {
  const root = new PageDirectory();
  const pageFiles = [];
  for (const { path, data } of files) {
    const parts = path.split("/");
    let level = root;
    for (const part of parts.slice(0, -1)) level = level.child(keyOf(part));
    const file = new PageFile(data, path);
    level.contents.set(keyOf(parts[parts.length - 1]), file);
    pageFiles.push(file);
  }
  return { root, pageFiles };
}

// `cwd`, where given, is the run's current directory in the tree ("job/sub"); without it the
// run stands at the root, and names its files from there.
async function run({ id, program, args, set, scriptPath, cwd }, { quiet = false } = {}) {
  const files = sets.get(set) ?? [];
  const scriptSize = files.find((f) => f.path === scriptPath)?.data.byteLength ?? 0;
  let lastReport = 0;
  const progress = (done, total) => {
    const now = performance.now();
    if (quiet) return;
    if (now - lastReport < 50) return;
    lastReport = now;
    postMessage({ type: "progress", id, done, total: total || scriptSize });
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
  const imports = { env: { memory }, wasi_snapshot_preview1: host.wasiImport, zembrix_page: pageImports(host, progress) };
  const instance = await WebAssembly.instantiate(await modules.get(program), imports);
  lowBytes = Math.max(lowBytes, instance.exports.__heap_base.value);
  // The WASI layer finds the memory among the instance's exports.
  const status = host.start({ exports: { memory, _start: instance.exports._start } });
  if (memory.buffer.byteLength > kKeptMemory) runMemory = null;
  const out = stdout.bytes();
  const err = stderr.bytes();
  const listed = args.includes("--changes") && status === 0;
  if (quiet) {
    if (listed) changesOf(out);
    return;
  }
  // The console and the status first: the page shows them while the rest is made here.
  postMessage({ type: "console", id, status, stderr: err }, [err.buffer]);
  // The tables of a check's --changes, for the page.
  const changes = listed ? changesOf(out) : null;
  const changed = pageFiles.filter((f) => f.path !== null && f.changed());
  if (changed.length > 0) changedFiles = new Map(changed.map((f) => [f.path, f]));
  const done = { type: "done", id, status, stdout: out, changes, changed: changed.map((f) => ({ path: f.path, size: f.data.length })) };
  postMessage(done, [out.buffer]);
}

// The list of --changes taken apart for the page's tables, here, where the runs' warm-up has
// made this code fast already: per file, in the order of the list, its name, its count of bytes
// and its first kRowsShown rows ([offset, old, new]). A very long list is cut for the page (the
// run itself is complete): only the rows shown are taken apart. A line is the name (UTF-8), then
// a tab, the offset in 8 hex digits, a tab, the old byte in 2, a tab, the new byte in 2 and a
// line feed; a tab or a line feed in a name is shown by its glyph. The list is read as bytes: a
// line of the same file as the line before it has the same length and begins with the same
// bytes, which is all that is compared of it once its rows no longer show.
const kRowsShown = 1000;
const kRowTail = "\t00000000\t00\t00".length;
const kLineFeed = 10;
const hexDigits = (bytes, from, count) => {
  let digits = "";
  for (let k = 0; k < count; ++k) digits += String.fromCharCode(bytes[from + k]);
  return digits;
};
function changesOf(list) {
  const utf8 = new TextDecoder("utf-8");
  const byFile = new Map();
  let file = null;
  let nameAt = 0;
  let nameLength = 0;
  for (let at = 0; at < list.length; ) {
    let end = at + nameLength + kRowTail;
    let same = file !== null && (end === list.length || list[end] === kLineFeed);
    for (let k = 0; same && k < nameLength; ++k) same = list[at + k] === list[nameAt + k];
    if (!same) {
      end = list.indexOf(kLineFeed, at);
      if (end < 0) end = list.length;
      if (end === at) {
        at = end + 1;
        continue;
      }
      nameAt = at;
      nameLength = Math.max(0, end - at - kRowTail);
      const name = utf8.decode(list.subarray(at, at + nameLength));
      file = byFile.get(name);
      if (file === undefined) {
        file = { name, count: 0, rows: [] };
        byFile.set(name, file);
      }
    }
    if (file.rows.length < kRowsShown) {
      const tail = at + nameLength;
      file.rows.push([hexDigits(list, tail + 1, 8), hexDigits(list, tail + 10, 2), hexDigits(list, tail + 13, 2)]);
    }
    ++file.count;
    at = end + 1;
  }
  return [...byFile.values()];
}

// The files the last run that changed any left changed, by path, until a later run changes any.
let changedFiles = new Map();

// A copy of one of them, for the page to keep.
function changedFile({ id, path }) {
  const file = changedFiles.get(path);
  if (file === undefined) throw new Error(`${path} is no longer held`);
  const data = file.bytes().buffer;
  postMessage({ type: "file", id, data }, [data]);
}

// The CRC-32 of each file of a set, by the converter's own code.
let crcModule = null;
async function crcs({ id, set }) {
  if (crcModule === null) {
    const { instance } = await WebAssembly.instantiateStreaming(fetch(wasmUrl("zembrix-crc32")), {
      wasi_snapshot_preview1: new Proxy({}, { get: () => () => 0 }),
    });
    instance.exports._initialize?.();
    crcModule = instance.exports;
  }
  const size = crcModule.zembrix_block_size();
  const list = [];
  for (const { data } of sets.get(set) ?? []) {
    const bytes = new Uint8Array(data);
    let crc = 0;
    for (let at = 0; at < bytes.length; at += size) {
      const block = bytes.subarray(at, at + size);
      new Uint8Array(crcModule.memory.buffer, crcModule.zembrix_block(), block.length).set(block);
      crc = crcModule.zembrix_crc32(crc, block.length);
    }
    list.push((crc >>> 0).toString(16).toUpperCase().padStart(8, "0"));
  }
  postMessage({ type: "crcs", id, crcs: list });
}

// A set's files: given, or taken from another set that holds them already.
function hold({ set, files }) {
  // The changed files of a run on the files held before are of no more use.
  if (set === "picked") changedFiles = new Map();
  sets.set(set, files.map((f) => (f.from ? { path: f.path, data: sets.get(f.from.set).find((g) => g.path === f.from.path).data } : f)));
}

// WebAssembly is first compiled for a quick start and recompiled, function by function, for speed
// once a function has run a while; a function already running keeps its first code. So the
// patcher and the dry run each make one short run at once, on a script and a file of their own,
// and the user's first run starts in the fast code. The page hears when they are done.
async function warmUp() {
  const size = 4096;
  const target = new Uint8Array(size);
  const lines = ["FILENAME=W.BIN"];
  for (let i = 0; i < 20000; ++i) {
    const at = (i * 40503) % size;
    lines.push(`PATCHBYTE=${at.toString(16)} CHANGE ${target[at].toString(16)} TO ${((target[at] + 1) & 0xff).toString(16)}`);
    target[at] = (target[at] + 1) & 0xff;
  }
  const script = new TextEncoder().encode(lines.map((l) => `${l}\r\n`).join(""));
  sets.set("warm-up", [
    { path: "w/ZEMBRIX.PAT", data: script.buffer },
    { path: "w/W.BIN", data: new ArrayBuffer(size) },
  ]);
  for (const [program, args] of [["zembrix-check", ["--changes"]], ["zembrix", []]]) {
    await run({ id: 0, program, args, set: "warm-up", scriptPath: "w/ZEMBRIX.PAT", cwd: "w" }, { quiet: true });
  }
  sets.delete("warm-up");
}

// Messages are taken one at a time, in order: a run always sees the set sent before it, and
// waits for the warm-up.
let queue = warmUp()
  .catch(() => {})
  .then(() => postMessage({ type: "ready" }));
onmessage = ({ data }) => {
  queue = queue.then(async () => {
    try {
      if (data.type === "expect") makeReady(data);
      else if (data.type === "hold") hold(data);
      else if (data.type === "run") await run(data);
      else if (data.type === "crcs") await crcs(data);
      else if (data.type === "changed-file") changedFile(data);
    } catch (error) {
      postMessage({ type: "failed", id: data.id, message: String(error && error.message ? error.message : error) });
    }
  });
};
