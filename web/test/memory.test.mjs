// The browser build's byte functions (src/host/memory_web.cpp), which every program of the page
// calls for its copies, compares and searches: their test program, built by the wasm preset,
// run in Node's WASI against plain loops.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { WASI } from "node:wasi";

const wasmDir = process.env.ZEMBRIX_WASM_DIR || new URL("../../build-wasm", import.meta.url).pathname;

test("memcpy, memmove, memset, memchr and memcmp agree with plain loops, up to the memory's last byte", async () => {
  const printed = [];
  const wasi = new WASI({ version: "preview1", args: ["zembrix-memory-test"], returnOnExit: true });
  const { instance } = await WebAssembly.instantiate(readFileSync(join(wasmDir, "zembrix-memory-test.wasm")), {
    wasi_snapshot_preview1: {
      ...wasi.wasiImport,
      // Standard output, gathered for the assertion's message.
      fd_write(fd, iovs, count, written) {
        if (fd !== 1) return wasi.wasiImport.fd_write(fd, iovs, count, written);
        const memory = new DataView(instance.exports.memory.buffer);
        let total = 0;
        for (let i = 0; i < count; ++i) {
          const at = memory.getUint32(iovs + 8 * i, true);
          const length = memory.getUint32(iovs + 8 * i + 4, true);
          printed.push(Buffer.from(instance.exports.memory.buffer, at, length).toString("latin1"));
          total += length;
        }
        memory.setUint32(written, total, true);
        return 0;
      },
    },
  });
  const status = wasi.start(instance);
  assert.equal(status, 0, printed.join(""));
});
