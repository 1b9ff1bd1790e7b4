// The page's file system, with the native rules for names: the tree of a set's files, and the
// WASI calls that take a name.
import { Directory, OpenDirectory, wasi } from "../vendor/browser_wasi_shim/index.js";
import { PageFile } from "./page_files.js";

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
    const entries = [[".", this.dir], ["..", this.dir.parent ?? this.dir], ...this.dir.contents.entries()];
    if (cookie >= BigInt(entries.length)) return { ret: wasi.ERRNO_SUCCESS, dirent: null };
    const [key, entry] = entries[Number(cookie)];
    const dirent = new wasi.Dirent(cookie + 1n, entry.ino, "", entry.stat().filetype);
    dirent.dir_name = keyBytes(key);
    dirent.d_namlen = dirent.dir_name.byteLength;
    return { ret: wasi.ERRNO_SUCCESS, dirent };
  }
}

export class PageRootFd extends PageDirectoryFd {
  fd_prestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, prestat: wasi.Prestat.dir("/") };
  }
}

// The WASI layer's own calls that take a name decode it as UTF-8 and resolve "." and ".." as
// text; these take its bytes and walk them.
export function resolveNamesAsBytes(host) {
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

// The tree of a set's files inside an empty root; paths use "/" between components.
export function buildTree(files) {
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

// The files a run made (none of the set's own), by their paths in the tree.
export function madeFiles(root) {
  const made = [];
  const visit = (dir, prefix) => {
    for (const [key, entry] of dir.contents) {
      const name = prefix + new TextDecoder().decode(keyBytes(key));
      if (entry instanceof PageDirectory) visit(entry, `${name}/`);
      else if (entry instanceof PageFile && entry.path === null) made.push({ path: name, file: entry });
    }
  };
  visit(root, "");
  return made;
}
