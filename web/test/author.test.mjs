// An author's page, built from settings as an author writes them (examples/author/page.json and
// others), used as its user would: only their file chosen. The patched file is the native
// zembrix-convert --apply's; the wrong file and a patched one are told and not patched; two
// patches apply in the author's order; the single file works opened from disk; a patch the
// settings give as two files is the native zembrix-diff's and makes the second in the page;
// broken settings fail the build with one line.
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import {
  accessible,
  buildAuthorPage,
  changesText,
  cleanScratch,
  demo,
  downloaded,
  lay,
  launch,
  lines,
  openPage,
  phase,
  runNative,
  scratch,
  serve,
  text,
} from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..");
const example = join(web, "..", "examples", "author");

let browser;
const servers = [];

before(async () => {
  browser = await launch();
});

after(async () => {
  await browser?.close();
  for (const server of servers) server.close();
  cleanScratch();
});

// Builds the author's page of `settings` (a path) into a new folder, in `cwd`: the build's
// status, what it said, and what it left in a temporary folder of its own (`leftInTemp`).
function build(settings, cwd) {
  const out = join(scratch("author-page-"), "page");
  return { out, ...buildAuthorPage(settings, out, { cwd }) };
}

async function served(out) {
  const { server, url } = await serve(out);
  servers.push(server);
  return url;
}

// A page at `url`, ready for a file.
const open = (url) => openPage(browser, url, "body[data-author=ready]");

const choose = async (page, path) => (await page.$("#pick-file")).uploadFile(path);

// The native result: each patch applied in turn by zembrix-convert --apply.
function applied(file, patches) {
  const dir = lay({ "f0.bin": readFileSync(file) });
  patches.forEach((patch, i) => {
    copyFileSync(patch, join(dir, `p${i}`));
    const r = runNative("zembrix-convert", dir, ["--apply", `f${i + 1}.bin`, `p${i}`, `f${i}.bin`]);
    assert.equal(r.status, 0, r.err);
  });
  return readFileSync(join(dir, `f${patches.length}.bin`));
}

const demoFile = () => join(lay({ "demo.exe": demo["demo.exe"] }), "demo.exe");

describe("an author's page", () => {
  let url;
  let out;
  before(async () => {
    const built = build(join(example, "page.json"));
    assert.equal(built.status, 0, built.err);
    assert.deepEqual(built.leftInTemp, [], "the build's scratch folder is removed");
    out = built.out;
    url = await served(out);
  });

  test("the right file: what changes, and the patched file under the author's name", async () => {
    const { page, downloads } = await open(url);
    assert.equal(await text(page, "h1"), "The demo's fix");
    assert.match(await text(page, "header"), /Your file stays on this computer/);
    assert.match(
      await text(page, "#expects"),
      /The patch is for demo\.exe \(1,024 bytes, CRC-32 8BC93885\)\. The patched file is saved as demo-fixed\.exe\./,
    );
    await choose(page, demoFile());
    await phase(page, "checked");
    assert.equal(await text(page, "#verdict"), "Would change 1 byte of DEMO.EXE; 0 errors");
    assert.match(await changesText(page), /000001A2 75 EB/);
    await accessible(page, "an author's page checked");
    await page.click("#patch");
    await phase(page, "patched");
    const [button] = await page.$$(`xpath/.//button[text()="Download demo-fixed.exe"]`);
    await button.click();
    assert.deepEqual(await downloaded(downloads, "demo-fixed.exe"), applied(demoFile(), [join(example, "fix.bps")]));
    const [script] = await page.$$(`xpath/.//button[text()="Download the verified script (ZEMBRIX.PAT)"]`);
    assert.ok(script, "the verified script is offered");
    await accessible(page, "an author's page patched");
    await page.close();
  });

  test("the wrong file: the findings, and no patch offered", async () => {
    const other = Buffer.from(demo["demo.exe"]);
    other[5] ^= 0xff;
    const file = join(lay({ "demo.exe": other, "fix.bps": readFileSync(join(example, "fix.bps")) }), "demo.exe");
    const native = runNative("zembrix-convert", dirname(file), ["fix.bps", "demo.exe"]);
    const { page } = await open(url);
    await choose(page, file);
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("cannot be used"));
    assert.equal(await text(page, "#picked"), "fix.bps cannot be used on demo.exe: nothing was changed.");
    const info = await page.$eval("#patch-info", (e) => e.innerText);
    assert.ok(info.includes(native.err.trim()), info);
    assert.equal(await page.$eval("#patch", (b) => b.disabled), true);
    assert.equal((await page.$$("#results button, #patch-info button")).length, 0, "nothing to download");
    await accessible(page, "an author's page, the wrong file");
    await page.close();
  });

  test("a file patched already is told so, and not patched again", async () => {
    const file = join(lay({ "demo.exe": applied(demoFile(), [join(example, "fix.bps")]) }), "demo.exe");
    const { page } = await open(url);
    await choose(page, file);
    await page.waitForFunction(() => document.getElementById("picked").textContent.includes("patched already"));
    assert.equal(
      await text(page, "#picked"),
      "demo.exe looks patched already: it is the file fix.bps makes. Nothing was changed.",
    );
    assert.equal(await page.$eval("#patch", (b) => b.disabled), true);
    await page.close();
  });

  test("two patches chosen apply in the author's order", async () => {
    const { page, downloads } = await open(url);
    assert.equal(await page.$eval("#patch-1", (b) => b.checked), false, "the second is not chosen at first");
    await page.click("#patch-1");
    await choose(page, demoFile());
    await phase(page, "checked");
    assert.match(await changesText(page), /000001A2 75 EB[\s\S]*000001A4 27 26/);
    await page.click("#patch");
    await phase(page, "patched");
    const [button] = await page.$$(`xpath/.//button[text()="Download demo-fixed.exe"]`);
    await button.click();
    assert.deepEqual(
      await downloaded(downloads, "demo-fixed.exe"),
      applied(demoFile(), [join(example, "fix.bps"), join(example, "more.ups")]),
    );
    await page.close();
  });

  test("the single file, opened from disk, does the same", async () => {
    const { page, downloads } = await open(`file://${join(out, "single.html")}`);
    await choose(page, demoFile());
    await phase(page, "checked");
    assert.equal(await text(page, "#verdict"), "Would change 1 byte of DEMO.EXE; 0 errors");
    await page.click("#patch");
    await phase(page, "patched");
    const [button] = await page.$$(`xpath/.//button[text()="Download demo-fixed.exe"]`);
    await button.click();
    assert.deepEqual(await downloaded(downloads, "demo-fixed.exe"), applied(demoFile(), [join(example, "fix.bps")]));
    await page.close();
  });
});

describe("an author's patch made of two files", () => {
  // The demo fixed (the same size, so the page checks and runs a script), and the demo grown
  // (another size, so the page makes the file); each patch made by the build is the native
  // zembrix-diff's, carried under the name the make tab gives it, and makes NEW in the page.
  const fixed = Buffer.from(demo["demo.exe"]);
  fixed[0x1a2] = 0xeb;
  const grown = Buffer.concat([fixed, Buffer.from("and more at the end")]);
  const cases = [
    { format: "bps", now: fixed, name: "demo-fixed.bps", shown: "BPS" },
    { format: "ups", now: fixed, name: "demo-fixed.ups", shown: "UPS" },
    { format: "ips", now: grown, name: "demo-fixed.ips", shown: "IPS" },
    // The format in any case, as zembrix-diff --to takes it.
    { format: "VCDIFF", now: grown, name: "demo-fixed.vcdiff", shown: "VCDIFF" },
  ];
  for (const c of cases) {
    test(`${c.shown}: the native zembrix-diff's patch, which makes NEW in the page`, async () => {
      const dir = lay({ "files/demo.exe": demo["demo.exe"], "files/demo-fixed.exe": c.now });
      const settings = {
        title: "Made of two files",
        file: { name: "demo.exe" },
        output: "demo-fixed.exe",
        patches: [{ from: "files/demo.exe", to: "files/demo-fixed.exe", format: c.format, title: "The fix" }],
      };
      writeFileSync(join(dir, "page.json"), JSON.stringify(settings, null, 2));
      const built = build("page.json", dir);
      assert.equal(built.status, 0, built.err);
      assert.deepEqual(built.leftInTemp, [], "the build's scratch folder is removed");
      const native = runNative("zembrix-diff", join(dir, "files"), [
        "--to",
        c.format,
        "-o",
        c.name,
        "demo.exe",
        "demo-fixed.exe",
      ]);
      assert.equal(native.status, 0, native.err);
      assert.deepEqual(readFileSync(join(built.out, "patches", c.name)), readFileSync(join(dir, "files", c.name)));
      const carried = JSON.parse(readFileSync(join(built.out, "author.json"), "utf8"));
      assert.deepEqual(
        carried.patches.map((p) => [p.name, p.format]),
        [[c.name, c.shown]],
      );
      // UPS and BPS name the file they are for: the page expects it by its size and CRC-32.
      assert.equal(carried.file.crc32, ["ups", "bps"].includes(c.format) ? "8BC93885" : undefined);
      const { page, downloads } = await open(await served(built.out));
      await choose(page, demoFile());
      if (c.now.length === demo["demo.exe"].length) {
        await phase(page, "checked");
        assert.equal(await text(page, "#verdict"), "Would change 1 byte of DEMO.EXE; 0 errors");
        await page.click("#patch");
        await phase(page, "patched");
      } else {
        await phase(page, "applied");
      }
      const [button] = await page.$$(`xpath/.//button[starts-with(text(), "Download demo-fixed.exe")]`);
      await button.click();
      assert.deepEqual(await downloaded(downloads, "demo-fixed.exe"), c.now);
      await page.close();
    });
  }
});

describe("an author's settings are checked when the page is built", () => {
  // Settings beside the example's patches, each with what the build says of them.
  const cases = [
    {
      what: "broken JSON",
      text: '{\n  "title": "x",\n  "output": "y.bin"\n  "patches": []\n}\n',
      err: /^page\.json: line 4: not JSON: /,
    },
    // Where the settings stop being JSON, in one line, whatever the text around it holds.
    {
      what: "a misspelt value",
      text: '{\n  "title": "t",\n  "output": "o.bin",\n  "file": { "name": "demo.exe" },\n  "patches": [{ "path": "fix.bps", "title": "t", "chosen": flase }]\n}\n',
      err: "page.json: line 5: not JSON: 'flase' is no JSON value at column 60",
    },
    {
      what: "no JSON from the first line",
      text: "title: t\noutput: o.bin\n",
      err: "page.json: line 1: not JSON: 'title' is no JSON value at column 1",
    },
    {
      what: "a line end inside a text",
      text: '{\n  "title": "t\n  more"\n}\n',
      err: "page.json: line 2: not JSON: a line end inside a string at column 14",
    },
    {
      what: "settings cut short",
      text: '{\n  "title": "t",\n\n',
      err: "page.json: line 2: not JSON: the text ends too early",
    },
    {
      what: "a missing patch",
      settings: { patches: [{ path: "gone.bps", title: "t" }] },
      err: /^page\.json: patches\[0\]: gone\.bps: no such file$/,
    },
    {
      what: "a checksum that is not the patch's",
      settings: { file: { name: "demo.exe", crc32: "12345678" } },
      err: /^page\.json: file\.crc32 is 12345678, but page\.json: patches\[0\]: fix\.bps is for a file with CRC-32 8BC93885$/,
    },
    {
      what: "a size that is not the patch's",
      settings: { file: { name: "demo.exe", size: 1000 } },
      err: /file\.size is 1000, but .* is for a file of 1024 bytes$/,
    },
    {
      what: "no patch format",
      settings: { patches: [{ path: "notes.txt", title: "t" }] },
      err: /^page\.json: patches\[0\]: notes\.txt: zembrix-convert: notes\.txt is no IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, PMSR, IPS32 or BDF patch/,
    },
    {
      what: "a damaged patch",
      settings: { patches: [{ path: "cut.bps", title: "t" }] },
      err: /^page\.json: patches\[0\]: cut\.bps: zembrix-convert: cut\.bps is damaged/,
    },
    {
      what: "an output in a folder",
      settings: { output: "out/x.bin" },
      err: /^page\.json: output: give the patched file's name/,
    },
    // A patch made of two files: each key named where it is missing or wrong, the files there.
    {
      what: "a patch without its file",
      settings: { patches: [{ title: "t" }] },
      err: "page.json: patches[0].path: give the patch's file, or from and to, the two files to make it of",
    },
    {
      what: "a patch's file and the two files to make it of",
      settings: { patches: [{ path: "fix.bps", from: "demo.exe", to: "new.exe", format: "bps", title: "t" }] },
      err: "page.json: patches[0].path: give the patch's file, or from and to, not both",
    },
    {
      what: "from without to",
      settings: { patches: [{ from: "demo.exe", format: "bps", title: "t" }] },
      err: "page.json: patches[0].to: give the file the patch makes",
    },
    {
      what: "to without from",
      settings: { patches: [{ to: "new.exe", format: "bps", title: "t" }] },
      err: "page.json: patches[0].from: give the file the patch is for",
    },
    {
      what: "no format",
      settings: { patches: [{ from: "demo.exe", to: "new.exe", title: "t" }] },
      err: "page.json: patches[0].format: give the format to make the patch in: ips, ups, bps, vcdiff, ppf, rup, aps-n64, aps-gba",
    },
    {
      what: "a format zembrix-diff does not make",
      settings: { patches: [{ from: "demo.exe", to: "new.exe", format: "xdelta", title: "t" }] },
      err: "page.json: patches[0].format: give the format to make the patch in: ips, ups, bps, vcdiff, ppf, rup, aps-n64, aps-gba",
    },
    {
      what: "a missing file to make a patch of",
      settings: { patches: [{ from: "gone.exe", to: "new.exe", format: "bps", title: "t" }] },
      err: "page.json: patches[0].from: gone.exe: no such file",
    },
    {
      what: "a folder to make a patch of",
      settings: { patches: [{ from: "demo.exe", to: "sub", format: "bps", title: "t" }] },
      err: "page.json: patches[0].to: sub: not a file",
    },
    {
      what: "two patches of one name, one made",
      settings: {
        patches: [
          { path: "new.bps", title: "t" },
          { from: "demo.exe", to: "new.exe", format: "bps", title: "t" },
        ],
      },
      err: "page.json: patches[1].to: two patches are named new.bps",
    },
    {
      what: "a patch zembrix-diff refuses: IPS past 16 MiB",
      big: true,
      settings: { patches: [{ from: "demo.exe", to: "far.bin", format: "ips", title: "t" }] },
      err: "page.json: patches[0]: far.ips (made from demo.exe to far.bin): zembrix-diff: an IPS patch reaches offsets up to FFFFFF, and NEW needs offset 100000F: UPS, BPS, VCDIFF, PPF, RUP, APS-N64 and APS-GBA can hold it",
    },
  ];
  // NEW grown past 16 MiB with zeros, its last byte set, which no IPS patch can reach.
  const far = () => {
    const bytes = Buffer.alloc(0x1000010);
    demo["demo.exe"].copy(bytes);
    bytes[bytes.length - 1] = 1;
    return bytes;
  };
  for (const c of cases) {
    test(c.what, () => {
      const fix = readFileSync(join(example, "fix.bps"));
      const dir = lay({
        "fix.bps": fix,
        "new.bps": fix,
        "notes.txt": lines("not a patch"),
        "cut.bps": fix.subarray(0, fix.length - 1),
        "demo.exe": demo["demo.exe"],
        "new.exe": applied(demoFile(), [join(example, "fix.bps")]),
        "sub/x": "",
        ...(c.big ? { "far.bin": far() } : {}),
      });
      const settings = {
        title: "t",
        output: "o.bin",
        file: { name: "demo.exe" },
        patches: [{ path: "fix.bps", title: "t" }],
        ...c.settings,
      };
      writeFileSync(join(dir, "page.json"), c.text ?? JSON.stringify(settings, null, 2));
      const built = build("page.json", dir);
      assert.equal(built.status, 1);
      assert.equal(built.err.split("\n").filter((l) => l !== "").length, 1, built.err);
      assert.ok(!/\n\s+at /.test(built.err), built.err);
      if (typeof c.err === "string") assert.equal(built.err, `${c.err}\n`);
      else assert.match(built.err.trim(), c.err);
      assert.deepEqual(built.leftInTemp, [], "the build's scratch folder is removed");
    });
  }

  test("settings that an editor began with a byte order mark are read", () => {
    const dir = lay({ "fix.bps": readFileSync(join(example, "fix.bps")) });
    const settings = {
      title: "t",
      output: "o.bin",
      file: { name: "demo.exe" },
      patches: [{ path: "fix.bps", title: "t" }],
    };
    writeFileSync(join(dir, "page.json"), `\ufeff${JSON.stringify(settings, null, 2)}\n`);
    const built = build("page.json", dir);
    assert.equal(built.status, 0, built.err);
    assert.equal(JSON.parse(readFileSync(join(built.out, "author.json"), "utf8")).title, "t");
  });
});
