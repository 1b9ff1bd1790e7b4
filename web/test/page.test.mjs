// The page in a real browser, used as a user would: files chosen in the file inputs, buttons
// pressed, the console panel read, results downloaded; compared with the native programs run on
// the same files.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, rmSync, truncateSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import {
  accessible,
  bytes,
  changesText,
  canRunInRoot,
  demo,
  downloaded,
  filesOf,
  lay,
  lines,
  openPage,
  phase,
  pickFolder,
  runNative,
  runNativeInRoot,
  servedPage,
  text,
  twice,
} from "./harness.mjs";

// The page served and Debian's chromium, for every test here.
const session = servedPage();

// A script of more than 4 KiB that patches itself: read that far, its bytes are held in the
// module's memory, and a line further on reads the byte an earlier line wrote there.
function selfPatching() {
  const head = ["FILENAME=ZEMBRIX.PAT"];
  for (let i = 0; i < 50; ++i) head.push(`; filler ${".".repeat(90)}`);
  const later = "XATCHBYTE=0 CHANGE 46 TO 47";
  const build = (patches) =>
    [...head, ...patches, ...Array(10).fill(`; ${"-".repeat(60)}`), later].map((l) => `${l}\r\n`).join("");
  // Each patch line has the same length, so the offsets do not move as the lines are added.
  const patch = (at, from, to) => `PATCHBYTE=${at.toString(16).toUpperCase().padStart(4, "0")} CHANGE ${from} TO ${to}`;
  const draft = build(Array(41).fill(patch(0, "00", "00")));
  const dots = draft.indexOf(".".repeat(90));
  const patches = [];
  for (let i = 0; i < 40; ++i) patches.push(patch(dots + 2 * i, "2E", "2A"));
  patches.push(patch(draft.lastIndexOf("XATCHBYTE"), "58", "50"));
  return Buffer.from(build(patches), "latin1");
}

// Forty writes held in memory, then a failure stop: the bytes written before it stay written.
const manyWrites = (count, from, to) =>
  Array.from({ length: count }, (_, i) => `PATCHBYTE=${i.toString(16)} CHANGE ${from(i)} TO ${to(i)}`);
const hex = (n) => n.toString(16).toUpperCase().padStart(2, "0");

const cases = [
  { what: "the demo", files: demo },
  {
    what: "every kind of line error",
    files: {
      "T.BIN": bytes(64),
      "ZEMBRIX.PAT": lines(
        "PATCHBYTE=0 CHANGE 01 TO 02",
        "FILESIZE=64",
        "FILENAME=MISSING.BIN",
        "FILENAME=T.BIN",
        "PATCHBYTE=0 CHANGE 01 TO 41",
        "PATCHBYTE=Z CHANGE 01 TO 02",
        "PATCHBYTE=1 CHANGE ZZ TO 02",
        "PATCHBYTE=1 CHANGE 08 TO QQ",
        "PATCHBYTE=1 CHANGE 08",
        "PATCHBYTE=2 CHANGE 00 TO 02",
        "no equals sign here",
        "; a comment",
        "UNKNOWN=ignored",
        "FILESIZE=64",
      ),
    },
  },
  {
    what: "a size mismatch",
    files: { "T.BIN": bytes(10), "ZEMBRIX.PAT": lines("FILENAME=T.BIN", "FILESIZE=11", "PATCHBYTE=0 CHANGE 01 TO 02") },
  },
  {
    what: "a failure stop after a write",
    files: {
      "T.BIN": bytes(10),
      "ZEMBRIX.PAT": lines("FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 01 TO 41", "PATCHBYTE=20 CHANGE 00 TO 01"),
    },
  },
  { what: "a script that patches itself, held in memory", files: { "ZEMBRIX.PAT": selfPatching() } },
  {
    what: "a failure stop after writes held in memory",
    files: {
      "T.BIN": bytes(64),
      "ZEMBRIX.PAT": lines(
        "FILENAME=T.BIN",
        ...manyWrites(
          40,
          (i) => hex((i * 7 + 1) & 0xff),
          () => "AA",
        ),
        "PATCHBYTE=100 CHANGE 00 TO 01",
      ),
    },
  },
  {
    what: "bytes changed and changed back",
    files: {
      "T.BIN": bytes(64),
      "ZEMBRIX.PAT": lines(
        "FILENAME=T.BIN",
        ...manyWrites(
          40,
          (i) => hex((i * 7 + 1) & 0xff),
          () => "AA",
        ),
        ...manyWrites(
          40,
          () => "AA",
          (i) => hex((i * 7 + 1) & 0xff),
        ),
      ),
    },
  },
  {
    what: "names in another case and with a backslash",
    files: {
      "Sub/Inner.Bin": bytes(8, 3),
      "top.bin": bytes(8, 5),
      "ZEMBRIX.PAT": lines(
        "FILENAME=sub\\INNER.BIN",
        "PATCHBYTE=1 CHANGE 0A TO 41",
        "FILENAME=TOP.BIN",
        "PATCHBYTE=0 CHANGE 05 TO 42",
      ),
    },
  },
  {
    what: "a name full of glyphs",
    files: {
      "ZEMBRIX.PAT": Buffer.concat([
        Buffer.from("FILENAME=", "latin1"),
        Buffer.from([1, 2, 0x1b, 0x7f, 0x80, 0xb0, 0xdb, 0xff, 0x41]),
        Buffer.from("\r\n"),
      ]),
    },
  },
];

describe("the patch tab against the native programs", () => {
  for (const c of cases) {
    test(c.what, async () => {
      const dirs = twice(c.files);
      const checked = runNative("zembrix-check", dirs.native);
      const patched = runNative("zembrix", dirs.native);
      const { page, downloads } = await openPage(session.browser, session.url);
      await page.setViewport({ width: 900, height: 1000 });
      await pickFolder(page, dirs.page);
      await phase(page, "checked");
      assert.equal(await text(page, "#console"), checked.err, "the check's console");
      if (c === cases[0]) await accessible(page, "the demo checked");
      await page.click("#patch");
      await phase(page, "patched");
      assert.equal(await text(page, "#console"), patched.err, "the patch run's console");
      if (c === cases[0]) await accessible(page, "the demo patched");
      // docs/web.png is this page after the demo's run.
      if (c === cases[0] && process.env.ZEMBRIX_WEB_SCREENSHOT) {
        await page.screenshot({ path: process.env.ZEMBRIX_WEB_SCREENSHOT, fullPage: true });
      }
      const report = patched.out.toString("utf8").trim();
      if (report) assert.equal(await text(page, "#report p"), report, "the failure report");
      else assert.equal(await page.$eval("#report", (e) => e.hidden), true);
      // Every file the native run changed is offered, and downloads with the same bytes.
      const before = filesOf(join(dirs.page, "job"));
      const now = filesOf(dirs.native);
      const changed = Object.keys(now).filter((n) => !now[n].equals(before[n]));
      if (report && changed.length > 0) await page.click("#accept-partial");
      const offered = await page.$$eval("#results button", (b) => b.map((x) => x.textContent));
      for (const name of changed) {
        const label = `Download ${name}`;
        assert.ok(offered.includes(label), `${label} among ${offered}`);
        const [button] = await page.$$(`xpath/.//button[text()=${JSON.stringify(label)}]`);
        await button.click();
        assert.deepEqual(await downloaded(downloads, name.split("/").pop()), now[name], name);
      }
      assert.equal(offered.filter((o) => o.startsWith("Download ") && !o.includes(".zip")).length, changed.length);
      assert.deepEqual(filesOf(join(dirs.page, "job")), before, "the chosen files on disk are untouched");
      await page.close();
    });
  }

  test("several changed files as one zip", async () => {
    const dirs = twice({
      ...demo,
      "two.bin": bytes(4),
      "ZEMBRIX.PAT": Buffer.concat([demo["ZEMBRIX.PAT"], lines("FILENAME=TWO.BIN", "PATCHBYTE=0 CHANGE 01 TO 02")]),
    });
    runNative("zembrix", dirs.native);
    const { page, downloads } = await openPage(session.browser, session.url);
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    await page.click("#patch");
    await phase(page, "patched");
    const [zip] = await page.$$(`xpath/.//button[starts-with(text(), "Download all as")]`);
    await zip.click();
    const archive = await downloaded(downloads, "zembrix-patched.zip");
    const { unzipSync } = await import("fflate");
    const entries = unzipSync(new Uint8Array(archive));
    const now = filesOf(dirs.native);
    assert.deepEqual(Object.keys(entries).sort(), ["demo.exe", "two.bin"]);
    for (const name of Object.keys(entries)) assert.deepEqual(Buffer.from(entries[name]), now[name], name);
    await page.close();
  });

  test("the check's tables are the native list of changes, by file, a long one cut at 1,000 rows", async () => {
    // 1,500 bytes of one file (cut), exactly 1,000 of another (not cut), and 3 of a file whose
    // name is not ASCII (its glyphs in the list).
    const other = Buffer.from("Ünï.bin", "utf8");
    const script = lines(
      "FILENAME=A.BIN",
      ...manyWrites(
        1500,
        (i) => hex((i * 7 + 1) & 0xff),
        (i) => hex(i & 0xff),
      ),
      "FILENAME=B.BIN",
      ...manyWrites(
        1000,
        (i) => hex((i * 7 + 2) & 0xff),
        () => "00",
      ),
      `FILENAME=${other.toString("latin1")}`,
      ...manyWrites(
        3,
        (i) => hex((i * 7 + 3) & 0xff),
        () => "FF",
      ),
    );
    const dirs = twice({
      "A.BIN": bytes(2048),
      "B.BIN": bytes(1024, 2),
      [other.toString("utf8")]: bytes(16, 3),
      "ZEMBRIX.PAT": script,
    });
    const listed = runNative("zembrix-check", dirs.native, ["--changes"]);
    assert.equal(listed.status, 0);
    const byFile = new Map();
    for (const line of listed.out
      .toString("utf8")
      .split("\n")
      .filter((l) => l !== "")) {
      const [name, ...row] = line.split("\t");
      if (!byFile.has(name)) byFile.set(name, []);
      byFile.get(name).push(row);
    }
    assert.equal(byFile.size, 3);
    const want = [...byFile].map(([name, rows]) => ({
      caption: `${name}: ${rows.length} byte${rows.length === 1 ? "" : "s"}`,
      rows: rows.slice(0, 1000),
      more: rows.length > 1000 ? `… and ${rows.length - 1000} more bytes of ${name}.` : null,
    }));
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    const shown = await page.$$eval("#changes .table-wrap", (wraps) =>
      wraps.map((wrap) => ({
        caption: wrap.querySelector("caption").textContent,
        rows: [...wrap.querySelectorAll("tbody tr")].map((tr) => [...tr.cells].map((td) => td.textContent)),
        more: wrap.querySelector("p")?.textContent ?? null,
      })),
    );
    assert.deepEqual(shown, want);
    await page.close();
  });
});

describe("files chosen one by one, or dropped, work as a folder does", () => {
  const ways = {
    "chosen in the file input": async (page, dir) =>
      (await page.$("#pick-files")).uploadFile(join(dir, "job", "ZEMBRIX.PAT"), join(dir, "job", "demo.exe")),
    // A drop of files the page made itself: such items have no directory entry, as from a
    // browser that gives none.
    "dropped on the page": (page) =>
      page.evaluate(
        (files) => {
          const transfer = new DataTransfer();
          for (const [name, bytes] of Object.entries(files))
            transfer.items.add(new File([new Uint8Array(bytes)], name));
          document
            .getElementById("drop")
            .dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        },
        Object.fromEntries(Object.entries(demo).map(([name, bytes]) => [name, [...bytes]])),
      ),
  };
  for (const [way, give] of Object.entries(ways)) {
    test(way, async () => {
      const dirs = twice(demo);
      const checked = runNative("zembrix-check", dirs.native);
      const { page } = await openPage(session.browser, session.url);
      await give(page, dirs.page);
      await phase(page, "checked");
      assert.equal(await text(page, "#console"), checked.err);
      assert.match(await changesText(page), /DEMO\.EXE: 1 byte[\s\S]*000001A2\s+75\s+EB/);
      await page.close();
    });
  }
});

describe("the script tab against zembrix-diff", () => {
  const pairs = [
    {
      what: "a few changed bytes",
      old: bytes(300),
      changed: [
        [0, 0x41],
        [255, 0],
        [299, 0xff],
      ],
      name: "",
    },
    { what: "a name given", old: bytes(20), changed: [[3, 1]], name: "GAME\\MAIN.EXE" },
    { what: "files of different sizes", old: bytes(20), extra: 1, changed: [], name: "" },
  ];
  for (const p of pairs) {
    test(p.what, async () => {
      const next = Buffer.concat([p.old, Buffer.alloc(p.extra || 0)]);
      for (const [at, value] of p.changed) next[at] = value;
      const dir = lay({ "old/prog.exe": p.old, "new/prog.exe": next });
      const options = p.name ? ["--name", p.name] : [];
      const forward = runNative("zembrix-diff", dir, [...options, "old/prog.exe", "new/prog.exe"]);
      const reverse = runNative("zembrix-diff", dir, [...options, "--reverse", "old/prog.exe", "new/prog.exe"]);
      const { page, downloads } = await openPage(session.browser, session.url);
      await page.click("#tab-make");
      await (await page.$("#old-file")).uploadFile(join(dir, "old/prog.exe"));
      await (await page.$("#new-file")).uploadFile(join(dir, "new/prog.exe"));
      if (p.name) await page.type("#script-name", p.name);
      await page.click("#make");
      await phase(page, "made");
      if (forward.status !== 0) {
        assert.equal(await text(page, "#make-console"), forward.err.replaceAll("old/prog.exe", "old/prog.exe"));
        assert.equal(await page.$("#made button"), null);
        await page.close();
        return;
      }
      const [down] = await page.$$(`xpath/.//button[text()="Download ZEMBRIX.PAT"]`);
      await down.click();
      assert.deepEqual(await downloaded(downloads, "ZEMBRIX.PAT"), forward.out);
      const [back] = await page.$$(`xpath/.//button[starts-with(text(), "Download the reverse")]`);
      await back.click();
      assert.deepEqual(await downloaded(downloads, "ZEMBRIX-REVERSE.PAT"), reverse.out);
      await page.close();
    });
  }
});

describe("the make tab's patches of two files against zembrix-diff --to", () => {
  // OLD, and NEW made of it: bytes changed, a piece cut out, a piece of OLD repeated, and more
  // bytes at the end, so that NEW is longer than OLD.
  const old = bytes(40000, 3);
  for (let i = 0; i < old.length; i += 97) old[i] = (i * 31) & 0xff;
  const grown = Buffer.concat([
    old.subarray(0, 9000),
    old.subarray(12000, 30000),
    old.subarray(100, 5100),
    bytes(777, 9),
  ]);
  for (let k = 0; k < 40; ++k) grown[(k * 811) % grown.length] ^= 0x5a;
  const shrunk = Buffer.from(old.subarray(0, 25000));
  shrunk[17] ^= 1;
  // 10 MiB, and the same with 3,000 bytes changed and 1 MiB of its own put in its middle: NEW
  // takes two of VCDIFF's windows.
  const MiB = 1024 * 1024;
  const large = bytes(10 * MiB, 5);
  for (let i = 0; i < large.length; i += 4093) large[i] = (i >>> 12) & 0xff;
  const larger = Buffer.concat([large.subarray(0, 5 * MiB), large.subarray(2 * MiB, 3 * MiB), large.subarray(5 * MiB)]);
  for (let k = 0; k < 3000; ++k) larger[(k * 104729 * 31) % larger.length] ^= 0x33;
  // Each case: the format and the page's choices, zembrix-diff's options for them, and the
  // names the two files are picked by (the same name as from two folders, old/ and new/).
  const cases = [
    { what: "IPS", format: "ips", args: [], names: ["old.bin", "new.bin"], patch: "new.ips", axe: true },
    { what: "UPS", format: "ups", args: [], names: ["old.bin", "new.bin"], patch: "new.ups" },
    { what: "BPS", format: "bps", args: [], names: ["old.bin", "new.bin"], patch: "new.bps" },
    { what: "BPS, -1", format: "bps", level: "1", args: ["-1"], names: ["old.bin", "new.bin"], patch: "new.bps" },
    {
      what: "BPS, -9, NEW shorter",
      format: "bps",
      level: "9",
      args: ["-9"],
      now: shrunk,
      names: ["game.rom", "game.rom"],
      patch: "game.bps",
    },
    {
      what: "UPS, a NEW named as its patch",
      format: "ups",
      args: [],
      names: ["old.bin", "fix.ups"],
      patch: "fix.ups.ups",
    },
    {
      what: "VCDIFF, -S djw (the page's default)",
      format: "vcdiff",
      axe: true,
      args: ["-S", "djw"],
      names: ["old.bin", "new.bin"],
      patch: "new.vcdiff",
    },
    {
      what: "VCDIFF, -S none",
      format: "vcdiff",
      secondary: "none",
      args: ["-S", "none"],
      names: ["old.bin", "new.bin"],
      patch: "new.vcdiff",
    },
    {
      what: "VCDIFF, -S none, -3, one name",
      format: "vcdiff",
      secondary: "none",
      level: "3",
      args: ["-S", "none", "-3"],
      names: ["x.iso", "x.iso"],
      patch: "x.vcdiff",
    },
    {
      what: "VCDIFF, -S djw, 10 MiB into 11",
      format: "vcdiff",
      args: ["-S", "djw"],
      old: large,
      now: larger,
      names: ["disc.iso", "disc-fixed.iso"],
      patch: "disc-fixed.vcdiff",
    },
    {
      what: "PPF 3.0 with undo data, NEW longer",
      format: "ppf",
      args: [],
      old: shrunk,
      names: ["game.bin", "game-fixed.bin"],
      patch: "game-fixed.ppf",
    },
    {
      what: "RUP",
      format: "rup",
      args: [],
      names: ["game.bin", "game-fixed.bin"],
      patch: "game-fixed.rup",
    },
    {
      what: "APS for N64",
      format: "aps-n64",
      args: [],
      names: ["game.z64", "hack.z64"],
      patch: "hack.aps",
    },
    {
      what: "APS for GBA",
      format: "aps-gba",
      args: [],
      names: ["game.gba", "hack.gba"],
      patch: "hack.aps",
    },
    {
      what: "BPS, 10 MiB into 11",
      format: "bps",
      args: [],
      old: large,
      now: larger,
      names: ["disc.iso", "disc-fixed.iso"],
      patch: "disc-fixed.bps",
    },
  ];
  // The paths the page gives the two files, as native zembrix-diff is given them here.
  const pathsOf = ([a, b]) => (a === b ? [`old/${a}`, `new/${b}`] : [a, b]);

  for (const c of cases) {
    test(c.what, async () => {
      const from = c.old ?? old;
      const now = c.now ?? grown;
      const [oldPath, newPath] = pathsOf(c.names);
      const dir = lay({ [oldPath]: from, [newPath]: now });
      const native = runNative("zembrix-diff", dir, ["--to", c.format, ...c.args, "-o", c.patch, oldPath, newPath]);
      assert.equal(native.status, 0, native.err);
      assert.equal(native.err, "");
      const nativePatch = readFileSync(join(dir, c.patch));
      const { page, downloads } = await openPage(session.browser, session.url);
      await page.click("#tab-make");
      await (await page.$("#old-file")).uploadFile(join(dir, oldPath));
      await (await page.$("#new-file")).uploadFile(join(dir, newPath));
      await page.select("#make-format", c.format);
      if (c.level) await page.select("#make-level", c.level);
      if (c.secondary) await page.select("#make-secondary", c.secondary);
      assert.equal(await text(page, "#make"), `Make the ${c.format.toUpperCase()} patch`);
      assert.equal(await page.$eval("#script-name-row", (r) => r.hidden), true, "no script name for a patch");
      assert.equal(await page.$eval("#make-secondary-row", (r) => r.hidden), c.format !== "vcdiff");
      await page.click("#make");
      await phase(page, "made");
      assert.equal(await text(page, "#make-console"), "The patch is ready.");
      const count = (n) => `${n.toLocaleString("en-US")} bytes`;
      assert.equal(
        await text(page, "#make-verdict"),
        `Made the ${c.format.toUpperCase()} patch: ${count(nativePatch.length)}, which turns ${c.names[0]} (${count(from.length)}) into ${c.names[1]} (${count(now.length)}).`,
      );
      const [down] = await page.$$(`xpath/.//button[starts-with(text(), "Download ${c.patch} (")]`);
      assert.ok(down, await text(page, "#made"));
      await down.click();
      const made = await downloaded(downloads, c.patch);
      assert.deepEqual(made, nativePatch, `the page's ${c.patch} is zembrix-diff's byte for byte`);
      // Applied natively, it makes NEW.
      const check = lay({ "old.bin": from, [c.patch]: made });
      const applied = runNative("zembrix-convert", check, ["--apply", "made.bin", c.patch, "old.bin"]);
      assert.equal(applied.status, 0, applied.err);
      assert.deepEqual(readFileSync(join(check, "made.bin")), now);
      if (c.axe) await accessible(page, `a patch made: ${c.what}`);
      await page.close();
    });
  }

  // xdelta3, the oracle of VCDIFF: skipped where it is missing.
  const noXdelta = spawnSync("xdelta3", ["-V"]).status === 0 ? false : "no xdelta3 (Debian's xdelta3 package)";
  test(
    "the page's default VCDIFF gives NEW natively, with zembrix-convert --apply and with xdelta3 -d",
    { skip: noXdelta },
    async () => {
      const dir = lay({ "old.bin": old, "new.bin": grown });
      const { page, downloads } = await openPage(session.browser, session.url);
      await page.click("#tab-make");
      await (await page.$("#old-file")).uploadFile(join(dir, "old.bin"));
      await (await page.$("#new-file")).uploadFile(join(dir, "new.bin"));
      await page.select("#make-format", "vcdiff");
      await page.click("#make");
      await phase(page, "made");
      const [down] = await page.$$(`xpath/.//button[starts-with(text(), "Download new.vcdiff (")]`);
      await down.click();
      const made = await downloaded(downloads, "new.vcdiff");
      await page.close();
      const check = lay({ "old.bin": old, "new.vcdiff": made });
      const applied = runNative("zembrix-convert", check, ["--apply", "by-convert.bin", "new.vcdiff", "old.bin"]);
      assert.equal(applied.status, 0, applied.err);
      assert.deepEqual(readFileSync(join(check, "by-convert.bin")), grown);
      const decoded = spawnSync("xdelta3", ["-d", "-s", "old.bin", "new.vcdiff", "by-xdelta.bin"], { cwd: check });
      assert.equal(decoded.status, 0, decoded.stderr.toString());
      assert.deepEqual(readFileSync(join(check, "by-xdelta.bin")), grown);
    },
  );

  test("an IPS past 16 MiB is refused with zembrix-diff's one line, and nothing is offered", async () => {
    // NEW is OLD grown to past 16 MiB with zeros, its last byte set: IPS cannot reach that offset.
    const far = Buffer.alloc(0x1000010);
    old.copy(far, 0, 0, 1000);
    far[far.length - 1] = 1;
    const dir = lay({ "old.bin": old.subarray(0, 1000), "new.bin": far });
    const native = runNative("zembrix-diff", dir, ["--to", "ips", "-o", "new.ips", "old.bin", "new.bin"]);
    assert.equal(native.status, 1);
    assert.equal(
      native.err,
      "zembrix-diff: an IPS patch reaches offsets up to FFFFFF, and NEW needs offset 100000F: UPS, BPS, VCDIFF, PPF, RUP, APS-N64 and APS-GBA can hold it\n",
    );
    const { page } = await openPage(session.browser, session.url);
    await page.click("#tab-make");
    await (await page.$("#old-file")).uploadFile(join(dir, "old.bin"));
    await (await page.$("#new-file")).uploadFile(join(dir, "new.bin"));
    await page.select("#make-format", "ips");
    await page.click("#make");
    await phase(page, "made");
    assert.equal(await text(page, "#make-console"), native.err);
    assert.equal(await text(page, "#make-verdict"), "No patch was made; the reason is below.");
    assert.equal(await page.$("#made button"), null);
    await accessible(page, "a patch refused");
    await page.close();
  });

  test("the make tab's controls are reached by the keyboard, in order, and make the patch", async () => {
    const dir = lay({ "old.bin": old, "new.bin": grown });
    const { page, downloads } = await openPage(session.browser, session.url);
    await page.click("#tab-make");
    await (await page.$("#old-file")).uploadFile(join(dir, "old.bin"));
    await (await page.$("#new-file")).uploadFile(join(dir, "new.bin"));
    // From the tab, the controls in the order of the page; the format chosen by its keys.
    await page.focus("#tab-make");
    const order = [];
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(order, ["old-file", "new-file", "make-format", "script-name"]);
    await page.focus("#make-format");
    for (let i = 0; i < 4; ++i) await page.keyboard.press("ArrowDown");
    assert.equal(await page.$eval("#make-format", (s) => s.value), "vcdiff");
    order.length = 0;
    for (let i = 0; i < 3; ++i) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(order, ["make-level", "make-secondary", "make"]);
    await page.keyboard.press("Enter");
    await phase(page, "made");
    // On from the button: the messages, then the download.
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "make-console");
    await page.keyboard.press("Tab");
    assert.equal(
      await page.evaluate(() => document.activeElement.textContent),
      await page.$eval("#made button", (b) => b.textContent),
    );
    await page.keyboard.press("Enter");
    assert.ok((await downloaded(downloads, "new.vcdiff")).length > 0);
    await page.close();
  });
});

describe("bad input gets a clear message", () => {
  test("a folder without a script", async () => {
    const dir = lay({ "job/a.bin": bytes(3) });
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, dir);
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("No ZEMBRIX.PAT"));
    assert.equal(await page.$eval("#check", (b) => b.disabled), true);
    await page.close();
  });

  test("a file larger than 1 GiB, before any work", async () => {
    const dir = lay({ "job/ZEMBRIX.PAT": lines("FILENAME=BIG.BIN"), "job/big.bin": "" });
    truncateSync(join(dir, "job/big.bin"), 1024 ** 3 + 1);
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, dir);
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("larger than 1 GiB"));
    assert.equal(await text(page, "#console"), "");
    assert.equal(await page.$eval("#check", (b) => b.disabled), true);
    await page.close();
  });

  test("a file the browser cannot read at the pick, and one gone after it", async () => {
    const dir = lay({ "job/ZEMBRIX.PAT": lines("FILENAME=A.BIN", "PATCHBYTE=0 CHANGE 0 TO 1"), "job/a.bin": bytes(3) });
    const { page } = await openPage(session.browser, session.url);
    // The browser refuses the file's bytes (as when it changed on disk since it was chosen).
    await page.evaluate(() => {
      const read = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = function () {
        return this.name === "a.bin" && window.refuseA
          ? Promise.reject(new DOMException("gone", "NotReadableError"))
          : read.call(this);
      };
      window.refuseA = true;
    });
    await pickFolder(page, dir);
    await phase(page, "checked");
    assert.match(await text(page, "#report"), /could not read a\.bin \(NotReadableError\)\. Choose the files again\./);
    assert.equal(await text(page, "#console"), "");
    // Picked again and read, the files are held: a file removed from the disk afterwards is
    // still checked as it was picked, since the page reads the files only at the pick.
    await page.evaluate(() => {
      window.refuseA = false;
    });
    await pickFolder(page, dir);
    await phase(page, "checked");
    const first = await text(page, "#console");
    assert.match(first, /Error\(s\) occurred!/);
    rmSync(join(dir, "job/a.bin"));
    await page.click("#check");
    await phase(page, "checked");
    assert.equal(await text(page, "#console"), first);
    assert.equal(await page.$eval("#report", (r) => r.hidden), true);
    await page.close();
  });
});

describe("the page stays usable", () => {
  // Long enough that the run is still going when the clicks come: the page runs 100,000 lines in
  // well under a tenth of a second.
  test("it answers a click while a 2,000,000-line script runs, and shows progress", async () => {
    const target = bytes(65536);
    const l = ["FILENAME=T.BIN"];
    for (let i = 0; i < 2000000; ++i) {
      const at = (i * 2654435761) % 65536;
      l.push(
        `PATCHBYTE=${at.toString(16).toUpperCase()} CHANGE ${target[at].toString(16).toUpperCase()} TO ${target[at].toString(16).toUpperCase()}`,
      );
    }
    const dir = lay({
      "job/ZEMBRIX.PAT": Buffer.from(l.map((x) => `${x}\r\n`).join(""), "latin1"),
      "job/t.bin": target,
    });
    const { page } = await openPage(session.browser, session.url);
    await pickFolder(page, dir);
    await phase(page, "checking");
    await page.click("#tab-make");
    assert.equal(await page.$eval("#tab-make", (t) => t.getAttribute("aria-selected")), "true");
    assert.equal(await page.$eval("body", (b) => b.dataset.phase), "checking", "the click came while the run went on");
    await page.click("#tab-patch");
    await page.waitForFunction(() => Number(document.getElementById("progress").value) > 0, { timeout: 60000 });
    await phase(page, "checked");
    assert.match(await text(page, "#console"), /0 Error\(s\) occurred!/);
    await page.close();
  });

  test("every control has a name, the console is a live region, and 375 pixels scroll no sideways", async () => {
    const dirs = twice(demo);
    const { page } = await openPage(session.browser, session.url);
    await page.setViewport({ width: 375, height: 800 });
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    await page.click("#patch");
    await phase(page, "patched");
    const snapshot = await page.accessibility.snapshot({ interestingOnly: false });
    const unnamed = [];
    const walk = (node) => {
      if (["button", "textbox", "checkbox", "tab", "combobox"].includes(node.role) && !node.name)
        unnamed.push(node.role);
      for (const child of node.children || []) walk(child);
    };
    walk(snapshot);
    assert.deepEqual(unnamed, [], "controls without an accessible name");
    assert.equal(
      await page.$eval("#console", (e) => `${e.getAttribute("role")} ${e.getAttribute("aria-live")}`),
      "log polite",
    );
    for (const tab of ["#tab-patch", "#tab-make"]) {
      await page.click(tab);
      assert.ok(
        await page.evaluate(() => document.documentElement.scrollWidth <= 375),
        `${tab}: nothing scrolls sideways`,
      );
      // A screenshot of the whole page is as wide as the page is: its PNG header says 375.
      const shot = Buffer.from(await page.screenshot({ fullPage: true }));
      assert.equal(shot.readUInt32BE(16), 375, `${tab}: the screenshot's width`);
    }
    // The focus order follows the page: the tabs first, then the pickers.
    await page.click("#tab-patch");
    const order = [];
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
    }
    assert.deepEqual(order.slice(0, 2), ["pick-folder", "pick-files"]);
    await page.close();
  });
});

// The page's file system resolves names as the native host does: names are bytes, "." and ".."
// are entries of directories, the picked folder lies in an otherwise empty root, and the run
// stands in the script's folder. Each case runs zembrix-check (at the pick) and zembrix in the
// page and natively on the same tree; names from the root are compared with a native run whose
// root is a tmpfs holding only that tree.
describe("names find the files they find natively", () => {
  const latin1 = (text) => Buffer.from(text, "latin1");
  const script = (...l) =>
    Buffer.concat(l.map((x) => Buffer.concat([typeof x === "string" ? latin1(x) : x, latin1("\r\n")])));
  const named = (name) => [`FILENAME=${name}`, "FILESIZE=0"];
  const cases = [
    {
      what: "a script in a subfolder reaches the files beside its folder",
      files: {
        "GAME.EXE": bytes(16),
        "sub/ZEMBRIX.PAT": script(
          ...named("..\\GAME.EXE"),
          "PATCHBYTE=0 CHANGE 01 TO 41",
          ...named("../sub/zembrix.pat"),
        ),
      },
      cwd: "job/sub",
    },
    {
      what: "'.' and '..' follow directories only, and a directory is no target",
      files: {
        "A.BIN": bytes(4),
        "B.BIN": bytes(5),
        "DIR/F.BIN": bytes(6),
        "ZEMBRIX.PAT": script(
          ...[
            ".",
            "..",
            "ZEMBRIX.PAT\\..",
            "A.BIN\\..\\B.BIN",
            "A.BIN\\.",
            "A.BIN/",
            "DIR\\..\\B.BIN",
            "DIR\\.\\F.BIN",
            "DIR",
            "DIR\\",
            "DIR\\..",
            "dir/f.bin/..",
          ].flatMap(named),
        ),
      },
      cwd: "job",
    },
    {
      what: "names are bytes: no UTF-8 is decoded or repaired",
      files: {
        "X\u{FFFD}.BIN": bytes(3),
        "\u00C9T\u00C9.BIN": bytes(7),
        "ZEMBRIX.PAT": script(
          ...named(Buffer.from([0x58, 0xff, 0x2e, 0x42, 0x49, 0x4e])),
          ...named(Buffer.from("X\u{FFFD}.BIN", "utf8")),
          ...named(Buffer.from("\u00C9T\u00C9.BIN", "utf8")),
          ...named(Buffer.from("\u00E9t\u00E9.bin", "utf8")),
          ...named(Buffer.from([0xc9, 0x54, 0xc9, 0x2e, 0x42, 0x49, 0x4e])),
        ),
      },
      cwd: "job",
    },
    {
      what: "a name from the root reaches the files only through the picked folder",
      fromRoot: true,
      files: {
        "A.BIN": bytes(2),
        "sub/ZEMBRIX.PAT": script(
          ...[
            "\\A.BIN",
            "/job/A.BIN",
            "\\JOB\\SUB\\..\\A.BIN",
            "\\..\\JOB\\A.BIN",
            "\\",
            "/job/",
            "\\sub\\zembrix.pat",
          ].flatMap(named),
        ),
      },
      cwd: "job/sub",
    },
  ];
  // Random names of odd bytes, made of pieces that hit and miss the tree.
  let seed = 20261223;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const pieces = [
    "a",
    "A.BIN",
    "B",
    "sub",
    "SUB",
    "..",
    ".",
    "\\",
    "/",
    "//",
    " ",
    "\xff",
    "\x80",
    "\xc3\x89",
    "ZEMBRIX.PAT",
    "job",
    "\x01",
    "~",
    ":",
  ];
  const randomLines = [];
  for (let i = 0; i < 60; ++i) {
    let name = "";
    for (let n = 1 + random(5); n > 0; --n) name += pieces[random(pieces.length)];
    randomLines.push(...named(name));
  }
  cases.push({
    what: "random names of odd bytes",
    fromRoot: true,
    files: { "A.BIN": bytes(2), b: bytes(3), "sub/\u00C9.BIN": bytes(4), "sub/ZEMBRIX.PAT": script(...randomLines) },
    cwd: "job/sub",
  });

  const rootless = canRunInRoot();
  for (const c of cases) {
    test(
      c.what,
      { skip: c.fromRoot && rootless ? `${rootless}: names from the root are not compared` : false },
      async () => {
        const prefixed = Object.fromEntries(Object.entries(c.files).map(([n, b]) => [`job/${n}`, b]));
        const pageDir = lay(prefixed);
        const nativeDir = lay(prefixed);
        const native = (program) =>
          rootless === null
            ? runNativeInRoot(program, nativeDir, `/${c.cwd}`)
            : runNative(program, join(nativeDir, c.cwd));
        const checked = native("zembrix-check");
        const patched = native("zembrix");
        const { page } = await openPage(session.browser, session.url);
        await pickFolder(page, pageDir);
        await phase(page, "checked");
        assert.equal(await text(page, "#console"), checked.err, "the check's console");
        await page.click("#patch");
        await phase(page, "patched");
        assert.equal(await text(page, "#console"), patched.err, "the patch run's console");
        await page.close();
      },
    );
  }
});

describe("a name the browser would change on saving", () => {
  test("is said beside its file, and the zip keeps it whole", async () => {
    const dirs = twice({ "game.": bytes(4), "ZEMBRIX.PAT": lines("FILENAME=GAME.", "PATCHBYTE=0 CHANGE 01 TO 41") });
    runNative("zembrix", dirs.native);
    const { page, downloads } = await openPage(session.browser, session.url);
    await pickFolder(page, dirs.page);
    await phase(page, "checked");
    await page.click("#patch");
    await phase(page, "patched");
    assert.match(await text(page, "#results"), /Your browser may save "game\." under another name/);
    const [zip] = await page.$$(`xpath/.//button[starts-with(text(), "Download all as")]`);
    assert.ok(zip, "the zip is offered for a single file whose name would change");
    await zip.click();
    const { unzipSync } = await import("fflate");
    const entries = unzipSync(new Uint8Array(await downloaded(downloads, "zembrix-patched.zip")));
    assert.deepEqual(Object.keys(entries), ["game."]);
    assert.deepEqual(Buffer.from(entries["game."]), filesOf(dirs.native)["game."]);
    await page.close();
  });
});

describe("a patch chosen with its file", () => {
  // A UPS and a BPS patch of the demo, made by the native programs from a script.
  function patchesOfTheDemo() {
    const dir = lay({
      "job/ZEMBRIX.PAT": lines("FILENAME=DEMO.EXE", "PATCHBYTE=1A2 CHANGE 75 TO EB"),
      "job/demo.exe": demo["demo.exe"],
    });
    for (const format of ["ups", "bps", "ips"]) {
      const made = runNative("zembrix-convert", join(dir, "job"), ["--to", format, "-o", `fix.${format}`]);
      assert.equal(made.status, 0, made.err);
    }
    return join(dir, "job");
  }

  test("becomes the checked script, shows both checksums, and patches as natively", async () => {
    const made = patchesOfTheDemo();
    const dir = lay({ "fix.ups": readFileSync(join(made, "fix.ups")), "demo.exe": demo["demo.exe"] });
    const native = lay({ "demo.exe": demo["demo.exe"], "fix.ups": readFileSync(join(made, "fix.ups")) });
    assert.equal(runNative("zembrix-convert", native, ["-o", "ZEMBRIX.PAT", "fix.ups", "demo.exe"]).status, 0);
    const checked = runNative("zembrix-check", native);
    runNative("zembrix", native);
    const { page, downloads } = await openPage(session.browser, session.url);
    await (await page.$("#pick-files")).uploadFile(join(dir, "fix.ups"), join(dir, "demo.exe"));
    await phase(page, "checked");
    const info = await page.$eval("#patch-info", (e) => e.innerText);
    assert.match(info, /fix\.ups is a UPS patch\./);
    const crc = await page.$eval("#held", (e) => [...e.querySelectorAll("li")].map((li) => li.textContent));
    const demoLine = crc.find((l) => l.startsWith("demo.exe: 1024 bytes, CRC-32 "));
    assert.ok(demoLine, `the demo's size and CRC-32 among ${crc}`);
    const demoCrc = demoLine.slice(-8);
    assert.match(info, new RegExp(`size \\(bytes\\)\\s+1024\\s+1024[\\s\\S]*CRC-32\\s+${demoCrc}\\s+${demoCrc}`));
    const md5 = createHash("md5").update(demo["demo.exe"]).digest("hex");
    const sha1 = createHash("sha1").update(demo["demo.exe"]).digest("hex");
    assert.match(info, new RegExp(`MD5\\s+not named\\s+${md5}\\s+SHA-1\\s+not named\\s+${sha1}`));
    assert.equal(await text(page, "#console"), checked.err);
    assert.match(await changesText(page), /000001A2\s+75\s+EB/);
    const [script] = await page.$$(`xpath/.//button[text()="Download the verified script (ZEMBRIX.PAT)"]`);
    await script.click();
    assert.deepEqual(await downloaded(downloads, "ZEMBRIX.PAT"), readFileSync(join(native, "ZEMBRIX.PAT")));
    await page.click("#patch");
    await phase(page, "patched");
    const [button] = await page.$$(`xpath/.//button[text()="Download demo.exe"]`);
    await button.click();
    assert.deepEqual(await downloaded(downloads, "demo.exe"), readFileSync(join(native, "demo.exe")));
    await page.close();
  });

  test("an IPS patch is told as one that names no file, and its script is not called verified", async () => {
    const made = patchesOfTheDemo();
    const dir = lay({ "fix.ips": readFileSync(join(made, "fix.ips")), "demo.exe": demo["demo.exe"] });
    const { page, downloads } = await openPage(session.browser, session.url);
    await (await page.$("#pick-files")).uploadFile(join(dir, "fix.ips"), join(dir, "demo.exe"));
    await phase(page, "checked");
    const info = await page.$eval("#patch-info", (e) => e.innerText);
    assert.match(info, /fix\.ips is an IPS patch\./);
    assert.match(
      info,
      /names no file and holds no old bytes: the script's old bytes are taken from demo\.exe itself, so the check below cannot show that it is the wrong file/,
    );
    assert.doesNotMatch(info, /verified/);
    await accessible(page, "an IPS patch and its file");
    const [script] = await page.$$(`xpath/.//button[text()="Download the script (ZEMBRIX.PAT)"]`);
    await script.click();
    const native = lay({ "demo.exe": demo["demo.exe"], "fix.ips": readFileSync(join(made, "fix.ips")) });
    assert.equal(runNative("zembrix-convert", native, ["-o", "ZEMBRIX.PAT", "fix.ips", "demo.exe"]).status, 0);
    assert.deepEqual(await downloaded(downloads, "ZEMBRIX.PAT"), readFileSync(join(native, "ZEMBRIX.PAT")));
    await page.close();
  });

  test("the wrong file is refused, with both checksums shown", async () => {
    const made = patchesOfTheDemo();
    const other = Buffer.from(demo["demo.exe"]);
    other[0] ^= 1;
    const dir = lay({ "fix.bps": readFileSync(join(made, "fix.bps")), "demo.exe": other });
    const native = runNative("zembrix-convert", dir, ["fix.bps", "demo.exe"]);
    assert.equal(native.status, 1);
    const { page } = await openPage(session.browser, session.url);
    await (await page.$("#pick-files")).uploadFile(join(dir, "fix.bps"), join(dir, "demo.exe"));
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("cannot be used"));
    const info = await page.$eval("#patch-info", (e) => e.innerText);
    const [, want, have] = native.err.match(/CRC-32 ([0-9A-F]{8}); demo\.exe has 1024 bytes with CRC-32 ([0-9A-F]{8})/);
    assert.match(info, new RegExp(`CRC-32\\s+${want}\\s+${have}`));
    assert.ok(info.includes(native.err.trim().replace("zembrix-convert: ", "zembrix-convert: ")), info);
    assert.equal(await page.$eval("#check", (b) => b.disabled), true);
    await accessible(page, "a patch for another file");
    await page.close();
  });
});
