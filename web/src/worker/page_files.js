// The page's files as a run sees them: the held bytes, with a run's writes kept beside them, and
// the reads and writes that reach them from the programs (WASI, and the browser host's own
// imports).
import { File, OpenFile, wasi } from "../vendor/browser_wasi_shim/index.js";

// A file of the page in one run: the held bytes, with the bytes the run wrote kept beside them
// by offset, so that a run neither copies a file it writes nor changes what the next run reads.
// Where a run would change a file's length (which none of the programs do to a picked file), the
// file becomes a copy of its own first. The page asks for a changed file's bytes when it needs
// them (a download, the zip, the write-back), and gets a copy made then.
export class PageFile extends File {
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

export class PageOpenFile extends OpenFile {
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
export function readsIntoMemory(host) {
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

// What the programs' host asks of the page besides WASI: the bytes a run wrote to a file it held
// in its own memory, and how far it has read its script. Up to kBytesCopiedPerWrite bytes of a
// file are copied whole for each write rather than kept one by one.
const kBytesCopiedPerWrite = 32;
export function pageImports(host, progress) {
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
