// The page's worker (dist/worker.js) and the programs' WebAssembly modules in Node, without a
// browser: the runs where the module cannot have the memory to hold a file, which a page in a
// browser with memory to spare never reaches. Each run is compared with the native program.
import assert from "node:assert/strict";
import { copyFileSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { cleanScratch, dist, lay, runNative } from "./harness.mjs";

// The worker's globals: its messages go to `sent`; fetch reads the modules from dist/. A run's
// console comes before the rest of its answer, and is taken with it, as the page does.
const sent = [];
let answer = null;
let shown = null;
globalThis.postMessage = (message) => {
  sent.push(message);
  if (message.type === "console") shown = message;
  if (answer && (message.type === "done" || message.type === "failed" || message.type === "file"))
    answer(message.type === "done" ? { ...shown, ...message } : message);
};
globalThis.onmessage = null;
globalThis.fetch = async (url) =>
  new Response(readFileSync(fileURLToPath(url)), { headers: { "Content-Type": "application/wasm" } });
// Every run's memory may grow to 4 MiB only: a file of 8 MiB cannot be held.
const Memory = WebAssembly.Memory;
WebAssembly.Memory = function Limited(descriptor) {
  return new Memory({ ...descriptor, maximum: 64 });
};

let id = 0;
function ask(message) {
  return new Promise((resolve) => {
    answer = resolve;
    globalThis.onmessage({ data: { ...message, id: ++id } });
  });
}

before(async () => {
  await import(join(dist, "worker.js"));
  // The warm-up runs first; the page waits for it too.
  while (!sent.some((m) => m.type === "ready")) await new Promise((resolve) => setTimeout(resolve, 10));
});

after(() => cleanScratch());

// A Buffer's own bytes: a small one may lie in a pool shared with others.
const arrayBufferOf = (buffer) => buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.byteLength);
const lines = (l) => Buffer.from(l.map((x) => `${x}\r\n`).join(""), "latin1");

test("a file the module has no memory to hold is patched byte by byte, as natively", async () => {
  const size = 8 << 20;
  const target = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4096) target[i] = (i >> 12) & 0xff;
  const script = ["FILENAME=BIG.BIN"];
  // Forty matching lines (past the accesses after which a file would be held), one that does
  // not match, and a failure stop, so that what was written before it must stay written.
  for (let k = 0; k < 40; ++k)
    script.push(`PATCHBYTE=${(k * 4096).toString(16)} CHANGE ${k.toString(16)} TO ${(k + 0x80).toString(16)}`);
  script.push("PATCHBYTE=1000 CHANGE 55 TO 66", `PATCHBYTE=${size.toString(16)} CHANGE 0 TO 1`);
  const dir = lay({ "BIG.BIN": target, "ZEMBRIX.PAT": lines(script) });
  const native = lay({});
  copyFileSync(join(dir, "BIG.BIN"), join(native, "BIG.BIN"));
  copyFileSync(join(dir, "ZEMBRIX.PAT"), join(native, "ZEMBRIX.PAT"));
  // The page first asks for memory for the files, which cannot be had here either.
  globalThis.onmessage({ data: { type: "expect", bytes: 2 * size } });
  globalThis.onmessage({
    data: {
      type: "hold",
      set: "picked",
      files: ["BIG.BIN", "ZEMBRIX.PAT"].map((name) => ({
        path: `job/${name}`,
        data: arrayBufferOf(readFileSync(join(dir, name))),
      })),
    },
  });
  const checked = runNative("zembrix-check", native);
  const check = await ask({
    type: "run",
    program: "zembrix-check",
    args: [],
    set: "picked",
    scriptPath: "job/ZEMBRIX.PAT",
    cwd: "job",
  });
  assert.equal(Buffer.from(check.stderr).toString("utf8"), checked.err);
  assert.equal(check.status, checked.status);
  const patched = runNative("zembrix", native);
  const patch = await ask({
    type: "run",
    program: "zembrix",
    args: [],
    set: "picked",
    scriptPath: "job/ZEMBRIX.PAT",
    cwd: "job",
  });
  assert.equal(Buffer.from(patch.stderr).toString("utf8"), patched.err);
  assert.equal(Buffer.from(patch.stdout).toString("utf8"), patched.out.toString("utf8"));
  assert.equal(patch.status, patched.status);
  assert.deepEqual(patch.changed, [{ path: "job/BIG.BIN", size }]);
  const file = await ask({ type: "changed-file", path: "job/BIG.BIN" });
  assert.ok(Buffer.from(file.data).equals(readFileSync(join(native, "BIG.BIN"))), "the bytes the native run left");
  assert.notEqual(patched.status, 0, "the run ended with a failure stop");
});
