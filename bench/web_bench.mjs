// The page against the native programs, side by side: the demo, 100,000 lines on a 64 KiB
// target and 20,000 lines on a 64 MiB one, checked and then patched. In the page a check is timed
// by the page's own clock from the folder's pick (the input's change event; reading the files
// into memory included) to the frame that shows the check's verdict (the console), and to the
// frame that shows its tables of changes too ("all"); a patch from the click on Patch to the
// frame that shows its verdict and the changed files. The native programs are timed from start
// to exit, on a fresh copy each round. Medians of --rounds after one round of warm-up. Run it
// with TMPDIR on tmpfs (TMPDIR=/dev/shm) for the figures on tmpfs.
//   cmake --preset default && cmake --build --preset default
//   cmake --preset wasm && cmake --build --preset wasm && (cd web && npm ci && npm run build)
//   node bench/web_bench.mjs [--rounds N] [--wall]
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { cleanScratch, lay, launch, nativeDir, openPage, serve } from "../web/test/harness.mjs";

const root = new URL("..", import.meta.url).pathname;
const at = process.argv.indexOf("--rounds");
const rounds = at > 0 ? Number(process.argv[at + 1]) : 5;
// --wall: time the page from outside instead, by the clock of this script from the upload of the
// folder, and from the click, to the moment the page's phase is seen (its detection included),
// which also times a page that keeps no clock of its own.
const wall = process.argv.includes("--wall");

const crlf = (lines) => Buffer.from(lines.map((l) => `${l}\r\n`).join(""), "latin1");
const target = Buffer.from(Array.from({ length: 65536 }, (_, i) => (i * 7 + 3) & 0xff));
// 100,000 lines on a 64 KiB target, offsets here and there (most of them more than once), old
// values that match: each line reads the byte as the lines before it left it.
const big = ["FILENAME=T.BIN"];
const now = Buffer.from(target);
for (let i = 0; i < 100000; ++i) {
  const offset = (i * 2654435761) % 65536;
  const old = now[offset];
  now[offset] = (old + 1) & 0xff;
  big.push(`PATCHBYTE=${offset.toString(16)} CHANGE ${old.toString(16)} TO ${now[offset].toString(16)}`);
}
// 20,000 lines on a 64 MiB target, at random offsets, old values that match.
const large = Buffer.alloc(64 << 20);
for (let i = 0; i < large.length; i += 4) large.writeUInt32LE((i * 2654435761) >>> 0, i);
const scattered = ["FILENAME=L.BIN"];
const seen = new Set();
for (let i = 0; scattered.length <= 20000; ++i) {
  const offset = (i * 40503 * 65537 + 12345) % large.length;
  if (seen.has(offset)) continue;
  seen.add(offset);
  scattered.push(`PATCHBYTE=${offset.toString(16)} CHANGE ${large[offset].toString(16)} TO ${((large[offset] + 1) & 0xff).toString(16)}`);
}
const cases = [
  {
    what: "the demo",
    files: {
      "job/ZEMBRIX.PAT": readFileSync(join(root, "examples/demo/ZEMBRIX.PAT")),
      "job/demo.exe": readFileSync(join(root, "examples/demo/demo.exe")),
    },
  },
  { what: "100,000 lines", files: { "job/ZEMBRIX.PAT": crlf(big), "job/t.bin": target } },
  { what: "64 MiB, 20,000", files: { "job/ZEMBRIX.PAT": crlf(scattered), "job/l.bin": large } },
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function native(program, dir) {
  const start = process.hrtime.bigint();
  const result = spawnSync(join(nativeDir, program), [], { cwd: dir, stdio: ["ignore", "ignore", "ignore"] });
  if (result.status === null) throw new Error(`${program} ended by a signal`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const { server, url } = await serve();
const browser = await launch();
try {
  console.log(`medians of ${rounds} rounds after one of warm-up, in milliseconds`);
  console.log("case            page check  check all  native check  ratio    all   page patch  native patch  ratio");
  for (const c of cases) {
    const times = { pageCheck: [], pageCheckAll: [], pagePatch: [], nativeCheck: [], nativePatch: [] };
    for (let round = -1; round < rounds; ++round) {
      const { page } = await openPage(browser, url);
      const dir = lay(c.files);
      const input = await page.$("#pick-folder");
      if (wall) {
        let start = performance.now();
        await input.uploadFile(join(dir, "job"));
        await page.waitForSelector("body[data-phase=checked]", { timeout: 120000 });
        times.pageCheck.push(performance.now() - start);
        times.pageCheckAll.push(performance.now() - start);
        start = performance.now();
        await page.click("#patch");
        await page.waitForSelector("body[data-phase=patched]", { timeout: 120000 });
        times.pagePatch.push(performance.now() - start);
      } else {
        await input.uploadFile(join(dir, "job"));
        const drawn = (name) => page.waitForFunction((n) => window.zembrixPhaseTimes[`${n} drawn`] !== undefined, { timeout: 120000 }, name);
        await drawn("checked");
        await page.click("#patch");
        await drawn("patched");
        // The page's own clock: from the pick (its change event) to the frame that shows the
        // check's verdict and to the one that shows its tables too, and from the click on
        // Patch to the frame that shows the patch's end.
        const t = await page.evaluate(() => window.zembrixPhaseTimes);
        times.pageCheck.push(t["check verdict drawn"] - t.picked);
        times.pageCheckAll.push(t["checked drawn"] - t.picked);
        times.pagePatch.push(t["patched drawn"] - t.patching);
      }
      await page.close();
      const copy = join(lay(c.files), "job");
      const nativeCheck = native("zembrix-check", copy);
      const nativePatch = native("zembrix", copy);
      // The first round warms the page, the browser and the caches up.
      if (round < 0) {
        for (const list of Object.values(times)) list.pop();
        continue;
      }
      times.nativeCheck.push(nativeCheck);
      times.nativePatch.push(nativePatch);
    }
    const [pc, pa, nc, pp, np] = [times.pageCheck, times.pageCheckAll, times.nativeCheck, times.pagePatch, times.nativePatch].map(median);
    const cell = (x, width) => x.toFixed(1).padStart(width);
    console.log(
      `${c.what.padEnd(15)} ${cell(pc, 10)}  ${cell(pa, 9)}  ${cell(nc, 12)}  ${cell(pc / nc, 5)}  ${cell(pa / nc, 5)}   ${cell(pp, 10)}  ${cell(np, 12)}  ${cell(pp / np, 5)}`,
    );
  }
  // The page's CRC-32 (the programs' table-driven code in WebAssembly, as the page shows it for
  // every file it holds) on 64 MiB it holds already, against the native table-driven CRC-32 on
  // as many bytes in memory (build/crc32_bench).
  const { page } = await openPage(browser, url);
  const pageCrc = await page.evaluate(async (mib, rounds) => {
    const link = await import("./page/worker_link.js");
    const { ToWorker } = await import("./protocol.js");
    const bytes = new Uint8Array(mib << 20);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 2654435761) >>> 24;
    await link.hold("picked", [{ path: "big.bin", blob: new Blob([bytes]) }]);
    const times = [];
    for (let r = 0; r <= rounds; ++r) {
      const start = performance.now();
      await link.ask({ type: ToWorker.crcs, set: "picked" });
      if (r > 0) times.push(performance.now() - start);
    }
    return times;
  }, 64, rounds);
  await page.close();
  const bench = spawnSync(join(nativeDir, "crc32_bench"), [String(rounds), "64"], { encoding: "utf8" });
  const tables = Number(bench.stdout.match(/zembrix tables\s+([\d.]+)/)?.[1]);
  const nativeMs = (64 << 20) / (tables * 1e9) * 1000;
  console.log(`CRC-32 of 64 MiB: page ${median(pageCrc).toFixed(1)} ms, native tables ${nativeMs.toFixed(1)} ms ` +
    `(${tables} GB/s): ratio ${(median(pageCrc) / nativeMs).toFixed(2)}   (goal <= 2)`);
} finally {
  await browser.close();
  server.close();
  cleanScratch();
}
