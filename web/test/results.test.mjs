// What the page shows belongs to the files it was made from, says plainly what happened, and
// reads every patch the native converter reads: picks that overtake work, the verdict line, the
// patch's findings (backwards, damaged, headers, checksums), the make tab's names, and axe-core's
// rules in each state, at 1280 and 375 pixels, light and dark.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, truncateSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import {
  accessible,
  bytes,
  changesText,
  demo,
  downloaded,
  lay,
  lines,
  openPage,
  phase,
  pickFolder,
  runNative,
  servedPage,
  text,
  twice,
} from "./harness.mjs";

// The page served and Debian's chromium, for every test here.
const session = servedPage();

const MiB = 1024 * 1024;
const settle = (ms = 600) => new Promise((resolve) => setTimeout(resolve, ms));
const pickFiles = async (page, ...paths) => (await page.$("#pick-files")).uploadFile(...paths);
const buttons = (page, selector) => page.$$eval(`${selector} button`, (b) => b.map((x) => x.textContent));
const inner = (page, selector) => page.$eval(selector, (e) => e.innerText);

// The demo's own script patches 1A2 and finds two errors; a clean one patches the same byte.
const cleanScript = lines("FILENAME=DEMO.EXE", "PATCHBYTE=1A2 CHANGE 75 TO EB");

// Patches of the demo in each format, made natively from the clean script; and the demo patched.
function demoPatches() {
  const dir = join(lay({ "job/ZEMBRIX.PAT": cleanScript, "job/demo.exe": demo["demo.exe"] }), "job");
  for (const format of ["ups", "bps", "ips"]) {
    const made = runNative("zembrix-convert", dir, ["--to", format, "-o", `fix.${format}`]);
    assert.equal(made.status, 0, made.err);
  }
  const patched = Buffer.from(demo["demo.exe"]);
  patched[0x1a2] = 0xeb;
  return { fix: (format) => readFileSync(join(dir, `fix.${format}`)), patched };
}

// A file of `size` bytes and the same with `changes` bytes changed, with a BPS patch between them.
function bigPair(size, changes) {
  const old = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4) old.writeUInt32LE((i * 2654435761) >>> 0, i);
  const now = Buffer.from(old);
  for (let k = 0; k < changes; ++k) now[(k * 7919 * 1031) % size] ^= 0x5a;
  const dir = lay({ "old/big.bin": old, "new/big.bin": now });
  const script = runNative("zembrix-diff", dir, ["old/big.bin", "new/big.bin"]);
  assert.equal(script.status, 0, script.err);
  const job = lay({ "ZEMBRIX.PAT": script.out, "big.bin": old });
  const bps = runNative("zembrix-convert", job, ["--to", "bps", "-o", "fix.bps"]);
  assert.equal(bps.status, 0, bps.err);
  return lay({ "fix.bps": readFileSync(join(job, "fix.bps")), "big.bin": old });
}

// A script of `count` lines that change nothing, on a 64 KiB file: a check and a patch that
// take a while.
function longScript(count) {
  const target = bytes(65536);
  const l = ["FILENAME=T.BIN"];
  for (let i = 0; i < count; ++i) {
    const at = (i * 2654435761) % 65536;
    const b = target[at].toString(16).toUpperCase();
    l.push(`PATCHBYTE=${at.toString(16).toUpperCase()} CHANGE ${b} TO ${b}`);
  }
  return lay({ "job/ZEMBRIX.PAT": Buffer.from(l.map((x) => `${x}\r\n`).join(""), "latin1"), "job/t.bin": target });
}

// Records, from now on, every state of the patch tab that a newer pick must never show: the
// phase, the tables' captions, the buttons' states, the progress bar's scale and the results.
async function recordTab(page) {
  await page.evaluate(() => {
    window.seen = [];
    const note = () => {
      const bar = document.getElementById("progress");
      window.seen.push({
        phase: document.body.dataset.phase,
        captions: [...document.querySelectorAll("#changes caption")].map((c) => c.textContent),
        check: document.getElementById("check").disabled,
        patch: document.getElementById("patch").disabled,
        barMax: document.getElementById("progress-row").hidden || !bar.hasAttribute("value") ? null : bar.max,
        results: document.getElementById("results").textContent,
        info: document.getElementById("patch-info").textContent,
      });
    };
    new MutationObserver(note).observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
    note();
  });
}

// The demo folder picked last: what the page shows is the demo's check and nothing else.
async function showsTheDemoOnly(page, native) {
  await phase(page, "checked");
  await settle();
  assert.equal(await page.$eval("body", (b) => b.dataset.phase), "checked");
  assert.equal(await text(page, "#console"), native.err, "the console is the demo's check");
  assert.match(await changesText(page), /DEMO\.EXE: 1 byte[\s\S]*000001A2\s+75\s+EB/);
  assert.equal(await text(page, "#results"), "");
  assert.equal(await page.$eval("#patch-info", (e) => e.hidden), true);
  const held = await page.$$eval("#held li", (l) => l.map((x) => x.textContent.split(":")[0]));
  assert.deepEqual(held.sort(), ["job/ZEMBRIX.PAT", "job/demo.exe"]);
  assert.equal(await text(page, "#verdict"), "Would change 1 byte of DEMO.EXE; 2 errors");
}

describe("each result belongs to the files it was made from", () => {
  test("a conversion overtaken by a folder is cancelled, and nothing of it is shown", async () => {
    const pair = bigPair(64 * MiB, 20000);
    const dirs = twice(demo);
    const native = runNative("zembrix-check", dirs.native);
    const { page } = await openPage(session.browser, session.url);
    await pickFiles(page, join(pair, "fix.bps"), join(pair, "big.bin"));
    await page.waitForFunction(
      () => document.querySelector("#convert-progress-row label").textContent.startsWith("Converting"),
      { timeout: 60000 },
    );
    await recordTab(page);
    await pickFolder(page, dirs.page);
    await showsTheDemoOnly(page, native);
    assert.equal(await page.$eval("body", (b) => b.dataset.cancelled), "1", "the conversion was still running");
    const seen = await page.evaluate(() => window.seen);
    assert.ok(
      seen.every((s) => !s.info.includes("fix.bps") || s === seen[0]),
      "the patch's box never came back",
    );
    assert.ok(!(await buttons(page, "#results")).some((b) => b.includes("big.bin")));
    await page.close();
  });

  test("two patch pairs picked quickly show the second only", async () => {
    const { fix } = demoPatches();
    const first = lay({ "fix.ups": fix("ups"), "demo.exe": demo["demo.exe"] });
    const second = lay({ "fix.bps": fix("bps"), "demo.exe": demo["demo.exe"] });
    const native = lay({ "fix.bps": fix("bps"), "demo.exe": demo["demo.exe"] });
    assert.equal(runNative("zembrix-convert", native, ["-o", "ZEMBRIX.PAT", "fix.bps", "demo.exe"]).status, 0);
    const checked = runNative("zembrix-check", native);
    const { page } = await openPage(session.browser, session.url);
    await Promise.all([
      pickFiles(page, join(first, "fix.ups"), join(first, "demo.exe")),
      pickFiles(page, join(second, "fix.bps"), join(second, "demo.exe")),
    ]);
    await phase(page, "checked");
    await settle();
    const offered = (await buttons(page, "#patch-info")).filter((b) => b.startsWith("Download the verified script"));
    assert.equal(offered.length, 1);
    assert.match(await inner(page, "#patch-info"), /^fix\.bps is a BPS patch\./);
    assert.equal(await text(page, "#console"), checked.err);
    assert.doesNotMatch(await text(page, "#console"), /Could not find ZEMBRIX\.PAT!/);
    await page.close();
  });

  test("a folder picked during a long patch shows none of the patch's results", async () => {
    const long = longScript(2000000);
    const dirs = twice(demo);
    const native = runNative("zembrix-check", dirs.native);
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, long);
    await phase(page, "checked");
    await page.click("#patch");
    await phase(page, "patching");
    await recordTab(page);
    await pickFolder(page, dirs.page);
    await showsTheDemoOnly(page, native);
    assert.equal(await page.$eval("body", (b) => b.dataset.cancelled), "1", "the patch was still running");
    const seen = await page.evaluate(() => window.seen);
    assert.ok(
      seen.every((s) => !s.results.includes("changed in memory")),
      "no result of the patch was shown",
    );
    await page.close();
  });

  test("a folder picked during a long check shows neither its tables nor its progress, and holds Patch", async () => {
    const long = longScript(2000000);
    const dirs = twice(demo);
    const native = runNative("zembrix-check", dirs.native);
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, long);
    await page.waitForFunction(() => Number(document.getElementById("progress").value) > 0, { timeout: 60000 });
    await recordTab(page);
    await pickFolder(page, dirs.page);
    await showsTheDemoOnly(page, native);
    const seen = (await page.evaluate(() => window.seen)).slice(1);
    assert.ok(seen.length > 0);
    assert.ok(
      seen.every((s) => !s.captions.some((c) => c.startsWith("T.BIN"))),
      "no table of the long check",
    );
    assert.ok(
      seen.every((s) => s.phase === "checked" || s.patch),
      "Patch held until the new check ended",
    );
    assert.ok(
      seen.every((s) => s.barMax === null || s.barMax < 10000),
      "no progress of the long check",
    );
    await page.close();
  });
});

describe("it says plainly what happened", () => {
  test("a conversion shows what it does and how far it has got", async () => {
    const pair = bigPair(32 * MiB, 1000);
    const { page } = await openPage(session.browser, session.url);
    await page.evaluate(() => {
      window.conversion = [];
      new MutationObserver(() => {
        const row = document.getElementById("convert-progress-row");
        if (!row.hidden)
          window.conversion.push({
            label: row.querySelector("label").textContent,
            value: Number(row.querySelector("progress").value),
          });
      }).observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
    });
    await pickFiles(page, join(pair, "fix.bps"), join(pair, "big.bin"));
    await phase(page, "checked");
    const seen = await page.evaluate(() => window.conversion);
    assert.ok(
      seen.some((s) => s.label === "Reading fix.bps and big.bin"),
      JSON.stringify(seen.slice(0, 3)),
    );
    assert.ok(
      seen.some((s) => s.label === "Converting fix.bps for big.bin" && s.value > 0),
      "progress of the conversion",
    );
    assert.equal(await page.$eval("#convert-progress-row", (r) => r.hidden), true, "gone once done");
    assert.equal(
      await text(page, "#picked"),
      "fix.bps (a BPS patch) and big.bin chosen; the page made ZEMBRIX.PAT of them.",
    );
    assert.equal(await text(page, "#verdict"), "Would change 1,000 bytes of BIG.BIN; 0 errors");
    await page.close();
  });

  test("a verdict line above the details, announced and in view at 375 pixels, after the check and the patch", async () => {
    const dirs = twice(demo);
    const { page } = await openPage(session.browser, session.url);
    await page.setViewport({ width: 375, height: 700 });
    assert.equal(
      await page.$eval("#verdict", (v) => `${v.getAttribute("role")} ${v.getAttribute("aria-live")}`),
      "status polite",
    );
    const inView = () =>
      page.$eval("#verdict", (v) => {
        const r = v.getBoundingClientRect();
        return !v.hidden && r.top >= 0 && r.bottom <= window.innerHeight;
      });
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    assert.equal(await text(page, "#verdict"), "Would change 1 byte of DEMO.EXE; 2 errors");
    assert.ok(await inView(), "the check's verdict is in view");
    assert.ok(
      await page.$eval(
        "#verdict",
        (v) => v.compareDocumentPosition(document.getElementById("console")) & Node.DOCUMENT_POSITION_FOLLOWING,
      ),
    );
    assert.equal(await text(page, "#changes h3"), "Bytes that would change");
    await accessible(page, "the demo checked");
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.click("#patch");
    await phase(page, "patched");
    assert.equal(await text(page, "#verdict"), "Patched: 1 file changed in memory, not yet saved; 2 errors");
    assert.ok(await inView(), "the patch's verdict is in view");
    assert.equal(await text(page, "#changes h3"), "Bytes changed");
    await accessible(page, "the demo patched");
    await page.close();
  });

  test("a failure stop is the verdict", async () => {
    const dirs = twice({
      "T.BIN": bytes(10),
      "ZEMBRIX.PAT": lines("FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 01 TO 41", "PATCHBYTE=20 CHANGE 00 TO 01"),
    });
    const report = runNative("zembrix", dirs.native).out.toString("utf8").trim();
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    assert.equal(await text(page, "#verdict"), `The check stopped with a failure: ${report.split("\n")[0]}`);
    await page.click("#patch");
    await phase(page, "patched");
    assert.equal(
      await text(page, "#verdict"),
      "The run stopped with a failure: 1 file changed in memory, not yet saved, half patched",
    );
    await accessible(page, "a failure stop");
    await page.close();
  });

  test("a UPS patch given the file it makes says so, and turns it back only when the user chooses", async () => {
    const { fix, patched } = demoPatches();
    const dir = lay({ "fix.ups": fix("ups"), "demo.exe": patched });
    const { page, downloads } = await openPage(session.browser, session.url);
    await pickFiles(page, join(dir, "fix.ups"), join(dir, "demo.exe"));
    await phase(page, "checked");
    const info = await inner(page, "#patch-info");
    assert.match(
      info,
      /demo\.exe looks patched already: it is the file fix\.ups makes\. The script below turns it back into the file the patch was made from/,
    );
    assert.match(info, /the patch makes/);
    assert.doesNotMatch(info, /the patch expects/);
    assert.match(await changesText(page), /000001A2\s+EB\s+75/);
    assert.equal(await page.$eval("#patch", (b) => b.disabled), true, "Patch waits for the choice");
    await accessible(page, "a UPS patch backwards");
    await page.click("#turn-back");
    assert.equal(await page.$eval("#patch", (b) => b.disabled), false);
    await page.click("#patch");
    await phase(page, "patched");
    const [button] = await page.$$(`xpath/.//button[text()="Download demo.exe"]`);
    await button.click();
    assert.deepEqual(await downloaded(downloads, "demo.exe"), demo["demo.exe"]);
    await page.close();
  });

  test("a damaged patch is said to be damaged", async () => {
    const { fix } = demoPatches();
    const damaged = Buffer.from(fix("bps"));
    damaged[6] ^= 0xff;
    const dir = lay({ "fix.bps": damaged, "demo.exe": demo["demo.exe"] });
    const native = runNative("zembrix-convert", dir, ["fix.bps", "demo.exe"]);
    assert.match(native.err, /fix\.bps is damaged/);
    const { page } = await openPage(session.browser, session.url);
    await pickFiles(page, join(dir, "fix.bps"), join(dir, "demo.exe"));
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("damaged"));
    assert.equal(await text(page, "#picked"), "fix.bps is damaged, so it cannot be used: nothing was changed.");
    const info = await inner(page, "#patch-info");
    assert.ok(info.includes(native.err.trim()), info);
    assert.doesNotMatch(info, /names no file|cannot be used on/);
    await accessible(page, "a damaged patch");
    await page.close();
  });

  test("what was chosen is named", async () => {
    const { fix } = demoPatches();
    const dirs = twice(demo);
    const pair = lay({ "fix.ups": fix("ups"), "demo.exe": demo["demo.exe"] });
    const { page } = await openPage(session.browser, session.url);
    await pickFiles(page, join(pair, "fix.ups"), join(pair, "demo.exe"));
    await phase(page, "checked");
    assert.equal(
      await text(page, "#picked"),
      "fix.ups (a UPS patch) and demo.exe chosen; the page made ZEMBRIX.PAT of them.",
    );
    await pickFiles(page, join(dirs.page, "job", "ZEMBRIX.PAT"), join(dirs.page, "job", "demo.exe"));
    await page.waitForFunction(
      () => document.getElementById("picked").textContent === "ZEMBRIX.PAT and demo.exe chosen.",
    );
    await phase(page, "checked");
    await pickFolder(page, dirs.page);
    await page.waitForFunction(
      () => document.getElementById("picked").textContent === "The folder job chosen: ZEMBRIX.PAT and demo.exe.",
    );
    await page.close();
  });

  test("a patch that holds its own CRC-32 shows it, and the CRC-32s it names", async () => {
    const { fix } = demoPatches();
    const dir = lay({ "fix.bps": fix("bps"), "demo.exe": demo["demo.exe"] });
    const facts = JSON.parse(
      runNative("zembrix-convert", dir, ["--facts", "fix.bps", "demo.exe"])
        .err.split("\n")[0]
        .replace("zembrix-convert: facts: ", ""),
    );
    const { page } = await openPage(session.browser, session.url);
    await pickFiles(page, join(dir, "fix.bps"), join(dir, "demo.exe"));
    await phase(page, "checked");
    await page.waitForFunction(() =>
      [...document.querySelectorAll("#held li")].every((li) => !li.textContent.includes("…")),
    );
    const held = await page.$$eval("#held li", (l) => l.map((x) => x.textContent));
    const item = held.find((h) => h.startsWith("fix.bps:"));
    assert.equal(
      item,
      `fix.bps: ${fix("bps").length} bytes, its own CRC-32 ${facts.patchCrc} (as its last four bytes hold it); it is for ${facts.source.size} bytes with CRC-32 ${facts.source.crc} and makes ${facts.target.size} bytes with CRC-32 ${facts.target.crc}`,
    );
    assert.doesNotMatch(item, /2144DF1C/);
    await page.close();
  });

  test("a file over 1 GiB says why it has no CRC-32", async () => {
    const dir = lay({ "job/ZEMBRIX.PAT": lines("FILENAME=BIG.BIN"), "job/big.bin": "" });
    truncateSync(join(dir, "job/big.bin"), 1024 ** 3 + 1);
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, dir);
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("larger than 1 GiB"));
    await settle(300);
    const held = await page.$$eval("#held li", (l) => l.map((x) => x.textContent));
    assert.ok(
      held.includes(
        `job/big.bin: ${1024 ** 3 + 1} bytes, CRC-32 not read: the file is larger than 1 GiB, the most this page takes`,
      ),
      held.join("\n"),
    );
    await accessible(page, "a file over 1 GiB");
    await page.close();
  });

  test("in the dark the console stands apart from the page", async () => {
    const dirs = twice(demo);
    const { page } = await openPage(session.browser, session.url);
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    const contrast = await page.evaluate(() => {
      const rgb = (color) =>
        color
          .match(/[\d.]+/g)
          .slice(0, 3)
          .map(Number);
      const luminance = ([r, g, b]) => {
        const c = [r, g, b].map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
        return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
      };
      const page = luminance(
        rgb(
          getComputedStyle(document.documentElement).backgroundColor === "rgba(0, 0, 0, 0)"
            ? "rgb(18, 18, 18)"
            : getComputedStyle(document.documentElement).backgroundColor,
        ),
      );
      const border = luminance(rgb(getComputedStyle(document.getElementById("console")).borderTopColor));
      return (Math.max(page, border) + 0.05) / (Math.min(page, border) + 0.05);
    });
    assert.ok(contrast >= 3, `the console's border against the page: ${contrast.toFixed(2)}:1`);
    await page.close();
  });
});

describe("the make tab names the files as they were picked", () => {
  async function makeIn(page, dir, oldName, newName) {
    await page.click("#tab-make");
    await (await page.$("#old-file")).uploadFile(join(dir, oldName));
    await (await page.$("#new-file")).uploadFile(join(dir, newName));
    await page.click("#make");
    await phase(page, "made");
  }

  test("two names: the script is zembrix-diff's on the files under those names", async () => {
    const old = bytes(300);
    const now = Buffer.from(old);
    now[10] = 0x41;
    const dir = lay({ "old.bin": old, "new.bin": now });
    const native = runNative("zembrix-diff", dir, ["old.bin", "new.bin"]);
    const { page, downloads } = await openPage(session.browser, session.url);
    await makeIn(page, dir, "old.bin", "new.bin");
    const [down] = await page.$$(`xpath/.//button[text()="Download ZEMBRIX.PAT"]`);
    await down.click();
    assert.deepEqual(await downloaded(downloads, "ZEMBRIX.PAT"), native.out);
    assert.match(native.out.toString("latin1"), /from old\.bin into new\.bin/);
    assert.equal(await text(page, "#make-verdict"), "Made the scripts: 1 byte of old.bin change.");
    await accessible(page, "a script made");
    await page.close();
  });

  test("a size refusal names the files as picked", async () => {
    const dir = lay({ "a.bin": bytes(20), "b.bin": bytes(21) });
    const native = runNative("zembrix-diff", dir, ["a.bin", "b.bin"]);
    assert.equal(native.status, 1);
    const { page } = await openPage(session.browser, session.url);
    await makeIn(page, dir, "a.bin", "b.bin");
    assert.equal(await text(page, "#make-console"), native.err);
    assert.match(native.err, /^zembrix-diff: a\.bin is 20 bytes and b\.bin is 21 bytes/);
    assert.equal(await text(page, "#make-verdict"), "No script was made; the reason is below.");
    assert.equal(
      await text(page, "#made"),
      "A script keeps the size of the file: for files of different sizes, choose a patch under “What to make”.",
    );
    await page.close();
  });

  test("identical files: the page says that nothing changes", async () => {
    const dir = lay({ "one.bin": bytes(64), "two.bin": bytes(64) });
    const native = runNative("zembrix-diff", dir, ["one.bin", "two.bin"]);
    const { page, downloads } = await openPage(session.browser, session.url);
    await makeIn(page, dir, "one.bin", "two.bin");
    assert.equal(await text(page, "#make-verdict"), "one.bin and two.bin are the same: the script changes nothing.");
    assert.match(await text(page, "#made"), /The two files are the same: the script changes nothing\./);
    const [down] = await page.$$(`xpath/.//button[text()="Download ZEMBRIX.PAT"]`);
    await down.click();
    assert.deepEqual(await downloaded(downloads, "ZEMBRIX.PAT"), native.out);
    await page.close();
  });
});

// xdelta3, the oracle: the tests that need it are skipped where it is missing.
const haveXdelta = spawnSync("xdelta3", ["-V"]).status === 0 ? false : "no xdelta3 (Debian's xdelta3 package)";
const xdelta = (dir, args) => {
  const r = spawnSync("xdelta3", args, { cwd: dir });
  assert.equal(r.status, 0, r.stderr?.toString());
};

describe("every patch the native converter reads", () => {
  // The demo with one byte changed, and a file of 10 MiB (two of xdelta3's target windows) with
  // 2,000 changed bytes, each as a patch without secondary compression and one with xdelta3's
  // default, LZMA, which the browser's build reads with its own xz reader.
  const xdeltaCases = [];
  for (const [what, flags] of [
    ["without secondary compression", ["-S", "none"]],
    ["with LZMA sections", []],
  ]) {
    xdeltaCases.push({ what: `the demo, ${what}`, flags, size: 0 }, { what: `10 MiB, ${what}`, flags, size: 10 * MiB });
  }
  for (const c of xdeltaCases) {
    test(`an xdelta patch becomes the script natively made of it: ${c.what}`, { skip: haveXdelta }, async () => {
      const old = c.size === 0 ? demo["demo.exe"] : bytes(c.size, 3);
      const now = Buffer.from(old);
      if (c.size === 0) now[0x1a2] = 0xeb;
      for (let k = 0; c.size > 0 && k < 2000; ++k) now[(k * 104729 * 31) % c.size] ^= 0x33;
      const dir = lay({ "demo.exe": old, "new.exe": now });
      xdelta(dir, ["-e", ...c.flags, "-s", "demo.exe", "new.exe", "fix.xdelta"]);
      const native = lay({ "demo.exe": old, "fix.xdelta": readFileSync(join(dir, "fix.xdelta")) });
      const made = runNative("zembrix-convert", native, ["-o", "ZEMBRIX.PAT", "fix.xdelta", "demo.exe"]);
      assert.equal(made.status, 0, made.err);
      const { page, downloads } = await openPage(session.browser, session.url);
      await pickFiles(page, join(dir, "fix.xdelta"), join(dir, "demo.exe"));
      await phase(page, "checked");
      assert.match(
        await inner(page, "#patch-info"),
        /fix\.xdelta is a VCDIFF patch\.[\s\S]*checks every window it makes by its Adler-32/,
      );
      const [script] = await page.$$(`xpath/.//button[text()="Download the script (ZEMBRIX.PAT)"]`);
      await script.click();
      assert.deepEqual(await downloaded(downloads, "ZEMBRIX.PAT"), readFileSync(join(native, "ZEMBRIX.PAT")));
      if (c === xdeltaCases[0]) await accessible(page, "an xdelta patch");
      await page.close();
    });
  }

  test("a patch that changes the size gives the new file, as --apply makes it", { skip: haveXdelta }, async () => {
    const longer = Buffer.concat([demo["demo.exe"], bytes(777, 9)]);
    const dir = lay({ "demo.exe": demo["demo.exe"], "new.exe": longer });
    xdelta(dir, ["-e", "-S", "none", "-s", "demo.exe", "new.exe", "grow.xdelta"]);
    const { page, downloads } = await openPage(session.browser, session.url);
    await pickFiles(page, join(dir, "grow.xdelta"), join(dir, "demo.exe"));
    await phase(page, "applied");
    assert.equal(
      await text(page, "#picked"),
      "grow.xdelta changes the size of demo.exe: the page made the new file; download it below.",
    );
    const [down] = await page.$$(`xpath/.//button[starts-with(text(), "Download demo.exe")]`);
    assert.equal(
      await page.evaluate((b) => b.textContent, down),
      `Download demo.exe (${longer.length.toLocaleString("en-US")} bytes)`,
    );
    await down.click();
    assert.deepEqual(await downloaded(downloads, "demo.exe"), longer);
    await accessible(page, "a patch that changes the size");
    await page.close();
  });

  test("a BPS patch that copies from what it made gives the new file, as --apply makes it", async () => {
    // NEW holds a piece OLD has nowhere, twice: zembrix-diff's BPS copies the second from NEW
    // itself (TargetCopy), 64 KiB at a time as the page's converter makes it.
    const piece = Buffer.alloc(300000);
    for (let i = 0, x = 1; i < piece.length; ++i) {
      x = (x * 1103515245 + 12345) >>> 0;
      piece[i] = x >>> 24;
    }
    const old = bytes(MiB, 7);
    const now = Buffer.concat([old.subarray(0, MiB / 2), piece, piece, old.subarray(MiB / 2)]);
    const dir = lay({ "old.bin": old, "new.bin": now });
    const made = runNative("zembrix-diff", dir, ["--to", "bps", "-o", "fix.bps", "old.bin", "new.bin"]);
    assert.equal(made.status, 0, made.err);
    assert.ok(readFileSync(join(dir, "fix.bps")).length < piece.length * 1.5, "the second piece is a copy");
    const { page, downloads } = await openPage(session.browser, session.url);
    await pickFiles(page, join(dir, "fix.bps"), join(dir, "old.bin"));
    await phase(page, "applied");
    const [down] = await page.$$(`xpath/.//button[starts-with(text(), "Download old.bin")]`);
    await down.click();
    assert.deepEqual(await downloaded(downloads, "old.bin"), now);
    await page.close();
  });

  test("a file with a copier header is found as the converter finds it", async () => {
    // A SNES image of 1 MiB: the patch is for the image, the file has a 512-byte header.
    const image = bytes(1 << 20, 5);
    const now = Buffer.from(image);
    now[0x1234] ^= 0xff;
    const made = lay({
      "ZEMBRIX.PAT": lines(
        "FILENAME=GAME.SFC",
        `PATCHBYTE=1234 CHANGE ${image[0x1234].toString(16)} TO ${now[0x1234].toString(16)}`,
      ),
      "game.sfc": image,
    });
    assert.equal(runNative("zembrix-convert", made, ["--to", "bps", "-o", "fix.bps"]).status, 0);
    const headered = Buffer.concat([Buffer.alloc(512), image]);
    const dir = lay({ "fix.bps": readFileSync(join(made, "fix.bps")), "game.sfc": headered });
    const native = runNative("zembrix-convert", dir, ["-o", "ZEMBRIX.PAT", "fix.bps", "game.sfc"]);
    assert.equal(native.status, 0, native.err);
    const note = native.err.split("\n").find((l) => l.includes("copier header"));
    assert.ok(note, native.err);
    const { page } = await openPage(session.browser, session.url);
    await pickFiles(page, join(dir, "fix.bps"), join(dir, "game.sfc"));
    await phase(page, "checked");
    assert.ok((await inner(page, "#patch-info")).includes(note), await inner(page, "#patch-info"));
    assert.match(await changesText(page), /00001434/);
    await page.close();
  });
});
