// The page against the native programs, side by side: the demo and a 100,000-line script,
// checked and then patched. In the page a check is timed from choosing the folder to the check's
// end (reading the files into memory included), a patch from pressing Patch to its end; the
// native programs are timed from start to exit, on a fresh copy each round. Medians of --rounds.
//   cmake --preset default && cmake --build --preset default
//   cmake --preset wasm && cmake --build --preset wasm && (cd web && npm ci && npm run build)
//   node bench/web_bench.mjs [--rounds N]
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { cleanScratch, lay, launch, nativeDir, openPage, serve } from "../web/test/harness.mjs";

const root = new URL("..", import.meta.url).pathname;
const at = process.argv.indexOf("--rounds");
const rounds = at > 0 ? Number(process.argv[at + 1]) : 5;

const crlf = (lines) => Buffer.from(lines.map((l) => `${l}\r\n`).join(""), "latin1");
const target = Buffer.from(Array.from({ length: 65536 }, (_, i) => (i * 7 + 3) & 0xff));
const big = ["FILENAME=T.BIN"];
for (let i = 0; i < 100000; ++i) {
  const offset = (i * 2654435761) % 65536;
  const old = target[offset];
  big.push(`PATCHBYTE=${offset.toString(16)} CHANGE ${old.toString(16)} TO ${((old + 1) & 0xff).toString(16)}`);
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
  console.log(`medians of ${rounds} rounds, in milliseconds`);
  console.log("case            page check  native check  ratio   page patch  native patch  ratio");
  for (const c of cases) {
    const times = { pageCheck: [], pagePatch: [], nativeCheck: [], nativePatch: [] };
    for (let round = 0; round < rounds; ++round) {
      const { page } = await openPage(browser, url);
      const dir = lay(c.files);
      const input = await page.$("#pick-folder");
      let start = performance.now();
      await input.uploadFile(join(dir, "job"));
      await page.waitForSelector("body[data-phase=checked]", { timeout: 120000 });
      times.pageCheck.push(performance.now() - start);
      start = performance.now();
      await page.click("#patch");
      await page.waitForSelector("body[data-phase=patched]", { timeout: 120000 });
      times.pagePatch.push(performance.now() - start);
      await page.close();
      const copy = join(lay(c.files), "job");
      times.nativeCheck.push(native("zembrix-check", copy));
      times.nativePatch.push(native("zembrix", copy));
    }
    const [pc, nc, pp, np] = [times.pageCheck, times.nativeCheck, times.pagePatch, times.nativePatch].map(median);
    const cell = (x, width) => x.toFixed(1).padStart(width);
    console.log(
      `${c.what.padEnd(15)} ${cell(pc, 10)}  ${cell(nc, 12)}  ${cell(pc / nc, 5)}   ${cell(pp, 10)}  ${cell(np, 12)}  ${cell(pp / np, 5)}`,
    );
  }
} finally {
  await browser.close();
  server.close();
  cleanScratch();
}
