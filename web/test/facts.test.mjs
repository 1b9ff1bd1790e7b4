// zembrix-convert's line of facts (--facts) is read by the page and by the author's build: its
// keys are part of the page's contract (docs/web.md). The native converter is held to them here,
// on a patch that fits its file, one given another file, and one cut short, so that a key added,
// renamed or dropped on either side is seen.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { crc32 } from "node:zlib";
import { after, test } from "node:test";
import { kFactsLead } from "../src/protocol.js";
import { bytes, cleanScratch, demo, lay, runNative } from "./harness.mjs";

const kFactsKeys = [
  "format",
  "patchCrc",
  "source",
  "target",
  "file",
  "backwards",
  "header",
  "order",
  "patchedAlready",
  "reversible",
  "refused",
  "makes",
  "unchecked",
  "names",
  "title",
  "author",
  "description",
  "checksums",
  "patchSums",
  "fileSums",
];

const fix = readFileSync(join(import.meta.dirname, "..", "..", "examples", "author", "fix.bps"));
const cases = [
  { name: "the file it is for", patch: fix, file: demo["demo.exe"], refused: null },
  { name: "another file", patch: fix, file: bytes(4096), refused: "misfit" },
  { name: "a patch cut short", patch: fix.subarray(0, fix.length - 8), file: demo["demo.exe"], refused: "damaged" },
];

after(cleanScratch);

for (const { name, patch, file, refused } of cases) {
  test(`the line of facts has the page's keys: ${name}`, () => {
    const dir = lay({ "fix.bps": patch, "demo.exe": file });
    const run = runNative("zembrix-convert", dir, ["--facts", "-o", "out.pat", "fix.bps", "demo.exe"]);
    const line = run.err.split("\n").find((l) => l.startsWith(kFactsLead));
    assert.ok(line, `no line of facts in: ${run.err}`);
    const facts = JSON.parse(line.slice(kFactsLead.length));
    assert.deepEqual(Object.keys(facts), kFactsKeys);
    assert.equal(facts.format, "BPS");
    assert.equal(facts.refused, refused);
    // Both files' CRC-32, MD5 and SHA-1, as the common tools give them; the file's CRC-32 is the
    // one its reading took.
    for (const [sums, of] of [
      [facts.patchSums, patch],
      [facts.fileSums, file],
    ]) {
      assert.deepEqual(sums, {
        crc: crc32(of).toString(16).toUpperCase().padStart(8, "0"),
        md5: createHash("md5").update(of).digest("hex"),
        sha1: createHash("sha1").update(of).digest("hex"),
      });
    }
    assert.equal(facts.file.crc, facts.fileSums.crc);
  });
}

// The header's keys, with each choice of what becomes of it: a header the patch finds by itself is
// skipped as --header skip skips it.
const kHeaderKeys = ["kind", "size", "choice"];
const ines = Buffer.concat([Buffer.from("NES\x1a", "latin1"), Buffer.alloc(12), demo["demo.exe"]]);
const headerCases = [
  { name: "a header found", file: ines, args: ["-o", "out.pat"], choice: "skip" },
  { name: "--header skip", file: ines, args: ["--header", "skip", "-o", "out.pat"], choice: "skip" },
  { name: "--header remove", file: ines, args: ["--header", "remove", "--apply", "new.exe"], choice: "remove" },
];

for (const { name, file, args, choice } of headerCases) {
  test(`the line of facts has the header's keys: ${name}`, () => {
    const dir = lay({ "fix.bps": fix, "demo.exe": file });
    const run = runNative("zembrix-convert", dir, ["--facts", ...args, "fix.bps", "demo.exe"]);
    assert.equal(run.status, 0, run.err);
    const line = run.err.split("\n").find((l) => l.startsWith(kFactsLead));
    const facts = JSON.parse(line.slice(kFactsLead.length));
    assert.deepEqual(Object.keys(facts.header), kHeaderKeys);
    assert.deepEqual(facts.header, { kind: "iNES", size: 16, choice });
  });
}

test("the line of facts has the header's keys: --header add", () => {
  const image = demo["demo.exe"];
  const headered = Buffer.concat([Buffer.alloc(512), image]);
  const patched = Buffer.from(headered);
  patched[600] ^= 0xff;
  const made = lay({ "old.bin": headered, "new.bin": patched });
  assert.equal(runNative("zembrix-diff", made, ["--to", "bps", "-o", "h.bps", "old.bin", "new.bin"]).status, 0);
  const dir = lay({ "h.bps": readFileSync(join(made, "h.bps")), "demo.exe": image });
  const run = runNative("zembrix-convert", dir, [
    "--facts",
    "--header",
    "add",
    "--apply",
    "new.exe",
    "h.bps",
    "demo.exe",
  ]);
  assert.equal(run.status, 0, run.err);
  const line = run.err.split("\n").find((l) => l.startsWith(kFactsLead));
  const facts = JSON.parse(line.slice(kFactsLead.length));
  assert.deepEqual(facts.header, { kind: "SNES", size: 512, choice: "add" });
  assert.deepEqual(facts.file, { size: headered.length, crc: facts.source.crc });
});
