// Runs one of the three programs, compiled to WebAssembly, on files held in memory. The page
// sends the files and the arguments; the worker sends back progress, the console (standard
// error), standard output, the exit status and every file the run wrote to.
import { Directory, Fd, File, OpenFile, PreopenDirectory, WASI, wasi } from "./vendor/browser_wasi_shim/index.js";

const modules = new Map();

function moduleFor(program) {
  if (!modules.has(program)) {
    modules.set(program, WebAssembly.compileStreaming(fetch(new URL(`wasm/${program}.wasm`, import.meta.url))));
  }
  return modules.get(program);
}

// Standard output and standard error: the bytes the program writes, as through a pipe (no
// terminal, so no width rule).
class Sink extends Fd {
  constructor() {
    super();
    this.chunks = [];
  }
  fd_write(data) {
    this.chunks.push(data.slice());
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
  }
  fd_fdstat_get() {
    return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_UNKNOWN, 0) };
  }
  bytes() {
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

// A file of the page: notes whether a run wrote to it, and for the script, how far it is read.
class PageFile extends File {
  constructor(data, path, progress) {
    super(data);
    this.path = path;
    this.written = false;
    this.progress = progress;
  }
  path_open(oflags, rightsBase, fdFlags) {
    const opened = super.path_open(oflags, rightsBase, fdFlags);
    if (opened.ret === wasi.ERRNO_SUCCESS) opened.fd_obj = new PageOpenFile(this);
    return opened;
  }
}

class PageOpenFile extends OpenFile {
  fd_pread(size, offset) {
    if (this.file.progress) this.file.progress(Number(offset), Number(this.file.size));
    return super.fd_pread(size, offset);
  }
  fd_read(size) {
    if (this.file.progress) this.file.progress(Number(this.file_pos), Number(this.file.size));
    return super.fd_read(size);
  }
  fd_pwrite(data, offset) {
    this.file.written = true;
    return super.fd_pwrite(data, offset);
  }
  fd_write(data) {
    this.file.written = true;
    return super.fd_write(data);
  }
}

// The directory tree of the picked files, paths relative to the run's directory.
function buildTree(files, progress, scriptPath) {
  const root = new Map();
  const pageFiles = [];
  for (const { path, data } of files) {
    const parts = path.split("/");
    let level = root;
    for (const part of parts.slice(0, -1)) {
      if (!level.has(part)) level.set(part, new Map());
      level = level.get(part);
    }
    const file = new PageFile(new Uint8Array(data), path, path === scriptPath ? progress : null);
    level.set(parts[parts.length - 1], file);
    pageFiles.push(file);
  }
  const toDirectory = (level) =>
    new Map([...level].map(([name, entry]) => [name, entry instanceof Map ? new Directory(toDirectory(entry)) : entry]));
  return { contents: toDirectory(root), pageFiles };
}

async function run({ program, args, files, scriptPath }) {
  let lastReport = 0;
  const progress = (done, total) => {
    const now = performance.now();
    if (now - lastReport < 50) return;
    lastReport = now;
    postMessage({ type: "progress", done, total });
  };
  const { contents, pageFiles } = buildTree(files, progress, scriptPath);
  const stdout = new Sink();
  const stderr = new Sink();
  const stdin = new OpenFile(new File(new Uint8Array(0), { readonly: true }));
  const host = new WASI([program, ...args], [], [stdin, stdout, stderr, new PreopenDirectory(".", contents)], {
    debug: false,
  });
  const instance = await WebAssembly.instantiate(await moduleFor(program), { wasi_snapshot_preview1: host.wasiImport });
  const status = host.start(instance);
  const written = pageFiles.filter((f) => f.written);
  const changed = written.map((f) => ({ path: f.path, data: f.data.buffer }));
  postMessage(
    { type: "done", status, stdout: stdout.bytes(), stderr: stderr.bytes(), written: changed },
    changed.map((f) => f.data),
  );
}

onmessage = async (event) => {
  try {
    await run(event.data);
  } catch (error) {
    postMessage({ type: "failed", message: String(error && error.message ? error.message : error) });
  }
};
