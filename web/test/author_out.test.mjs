// The folder an author's page is built into (--out): the build makes a new folder or fills an
// empty one, replaces only a folder an earlier author-page build made (told by its marker file,
// which lists what that build made) and refuses any other, and any folder that holds the
// settings or a patch; a refusal or a failure is one line, and leaves every folder as it was.
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { buildAuthorPage, cleanScratch, lay, scratch } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const example = join(here, "..", "..", "examples", "author");
const wasmDir = process.env.ZEMBRIX_WASM_DIR || join(here, "..", "..", "build-wasm");

after(cleanScratch);

const kMarker = ".zembrix-author-page";
const kMarkerLead =
  "Made by zembrix's author-page build (npm run build -- --author): a later build into this folder replaces it.";
const refused = (out) => `build.mjs: ${out} holds files this build did not make (`;
const kGiveAnother = "): give a new folder, or one an earlier author-page build made\n";

// The example's settings and patches in a folder of their own.
const settingsFolder = () => {
  const dir = scratch("author-settings-");
  cpSync(example, dir, { recursive: true });
  return dir;
};

// Settings of one patch beside the example's, titled `title`.
function onePatch(title) {
  const dir = settingsFolder();
  const settings = JSON.parse(readFileSync(join(dir, "page.json"), "utf8"));
  writeFileSync(join(dir, "page.json"), JSON.stringify({ ...settings, title, patches: settings.patches.slice(0, 1) }));
  return join(dir, "page.json");
}

// Every entry under `dir` with its kind and bytes, to tell that a folder was left as it was.
function tree(dir, prefix = "") {
  const out = {};
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory())
      Object.assign(out, { [`${prefix}${name}/`]: "folder" }, tree(path, `${prefix}${name}/`));
    else out[prefix + name] = readFileSync(path).toString("base64");
  }
  return out;
}

// A page that was built: its marker names the build and lists every file and folder it holds.
function assertBuilt(out) {
  const marker = readFileSync(join(out, kMarker), "utf8").split("\n");
  assert.equal(marker[0], kMarkerLead);
  const listed = marker.slice(2).filter((l) => l !== "");
  const made = Object.keys(tree(out)).filter((p) => p !== kMarker);
  assert.deepEqual(listed, made);
  for (const file of ["index.html", "single.html", "author.json", "wasm/zembrix.wasm"])
    assert.ok(made.includes(file), file);
}

// One line on standard error, no stack trace.
function assertOneLine(built) {
  assert.equal(built.status, 1, built.err);
  assert.equal(built.err.split("\n").length, 2, built.err);
  assert.ok(!/\n\s+at /.test(built.err), built.err);
}

describe("the folder an author's page is built into", () => {
  test("a new folder is made, its parents too, with the marker and the usual permissions", () => {
    const parent = scratch("author-out-");
    const out = join(parent, "pages", "demo");
    const built = buildAuthorPage(join(example, "page.json"), out);
    assert.equal(built.status, 0, built.err);
    assert.equal(built.err, "");
    assertBuilt(out);
    assert.deepEqual(readdirSync(join(parent, "pages")), ["demo"], "no scratch folder is left beside it");
    mkdirSync(join(parent, "plain"));
    assert.equal(statSync(out).mode & 0o777, statSync(join(parent, "plain")).mode & 0o777);
    assert.deepEqual(built.leftInTemp, []);
  });

  test("an empty folder is filled", () => {
    const parent = scratch("author-out-");
    const out = join(parent, "page");
    mkdirSync(out);
    const built = buildAuthorPage(join(example, "page.json"), out);
    assert.equal(built.status, 0, built.err);
    assertBuilt(out);
    assert.deepEqual(readdirSync(parent), ["page"]);
  });

  test("an earlier build is replaced whole, what it made and the new build no longer makes included", () => {
    const parent = scratch("author-out-");
    const out = join(parent, "page");
    assert.equal(buildAuthorPage(join(example, "page.json"), out).status, 0);
    assert.deepEqual(readdirSync(join(out, "patches")).sort(), ["fix.bps", "more.ups"]);
    const built = buildAuthorPage(onePatch("Only the fix"), out);
    assert.equal(built.status, 0, built.err);
    assertBuilt(out);
    assert.equal(JSON.parse(readFileSync(join(out, "author.json"), "utf8")).title, "Only the fix");
    assert.deepEqual(readdirSync(join(out, "patches")), ["fix.bps"]);
    assert.deepEqual(readdirSync(parent), ["page"], "no scratch folder and no earlier build are left beside it");
  });

  // Folders the build did not make, or that hold what it reads: refused with one line, and left
  // as they were, with nothing made beside them.
  const cases = [
    {
      what: "a folder holding a user's file",
      lay: { "keep.txt": "mine\n" },
      err: (out) => `${refused(out)}keep.txt${kGiveAnother}`,
    },
    {
      what: "a folder holding only a user's folder",
      lay: { "photos/a.jpg": "jpeg" },
      err: (out) => `${refused(out)}photos/${kGiveAnother}`,
    },
    {
      what: "a folder whose marker is not the build's",
      lay: { [kMarker]: "something else\n", "index.html": "<p>mine</p>\n" },
      err: (out) => `${refused(out)}.zembrix-author-page${kGiveAnother}`,
    },
    {
      what: "an earlier build with a user's file added",
      earlier: true,
      lay: { "patches/notes.txt": "mine\n" },
      err: (out) => `${refused(out)}patches/notes.txt${kGiveAnother}`,
    },
    {
      what: "a file",
      file: true,
      err: (out) => `build.mjs: ${out} is no folder: give a new folder, or one an earlier author-page build made\n`,
    },
  ];
  for (const c of cases) {
    test(`refused: ${c.what}`, () => {
      const parent = scratch("author-out-");
      const out = join(parent, "page");
      if (c.earlier) assert.equal(buildAuthorPage(join(example, "page.json"), out).status, 0);
      if (c.file) writeFileSync(out, "a file of the user's\n");
      else cpSync(lay(c.lay ?? {}), out, { recursive: true });
      const before = c.file ? readFileSync(out) : tree(out);
      const built = buildAuthorPage(onePatch("Another"), out);
      assertOneLine(built);
      assert.equal(built.err, c.err(out));
      assert.deepEqual(c.file ? readFileSync(out) : tree(out), before, "the folder is as it was");
      assert.deepEqual(readdirSync(parent), ["page"], "nothing is made beside it");
      assert.deepEqual(built.leftInTemp, []);
    });
  }

  // An --out that is or holds the settings or a patch: refused, every input as it was.
  const inputs = [
    { what: "the settings' folder", out: (dir) => dir, input: (dir) => join(dir, "page.json") },
    { what: "a folder above the settings' folder", out: (dir) => dirname(dir), input: (dir) => join(dir, "page.json") },
    {
      what: "the folder of a patch named from elsewhere",
      out: (dir) => join(dir, "..", "patches"),
      input: (dir) => join(dir, "..", "patches", "fix.bps"),
      patch: "../patches/fix.bps",
    },
  ];
  for (const c of inputs) {
    test(`refused: ${c.what}`, () => {
      const top = scratch("author-in-");
      const dir = join(top, "settings");
      cpSync(example, dir, { recursive: true });
      if (c.patch) {
        mkdirSync(join(top, "patches"));
        cpSync(join(dir, "fix.bps"), join(top, "patches", "fix.bps"));
        const settings = JSON.parse(readFileSync(join(dir, "page.json"), "utf8"));
        writeFileSync(
          join(dir, "page.json"),
          JSON.stringify({ ...settings, patches: [{ ...settings.patches[0], path: c.patch }] }),
        );
      }
      const before = tree(top);
      const out = c.out(dir);
      const built = buildAuthorPage(join(dir, "page.json"), out);
      assertOneLine(built);
      assert.equal(
        built.err,
        `build.mjs: ${out} holds ${c.input(dir)}, which the build reads: give a folder that holds none of its inputs\n`,
      );
      assert.deepEqual(tree(top), before, "the settings and the patches are as they were");
    });
  }

  test("refused: an earlier build that holds a patch the settings name", () => {
    const parent = scratch("author-out-");
    const out = join(parent, "page");
    assert.equal(buildAuthorPage(join(example, "page.json"), out).status, 0);
    const settings = JSON.parse(readFileSync(join(example, "page.json"), "utf8"));
    const dir = lay({
      "page.json": JSON.stringify({
        ...settings,
        patches: [{ ...settings.patches[0], path: join(out, "patches", "fix.bps") }],
      }),
    });
    const before = tree(out);
    const built = buildAuthorPage(join(dir, "page.json"), out);
    assertOneLine(built);
    assert.equal(
      built.err,
      `build.mjs: ${out} holds ${join(out, "patches", "fix.bps")}, which the build reads: give a folder that holds none of its inputs\n`,
    );
    assert.deepEqual(tree(out), before);
  });

  test("a build that fails halfway leaves the earlier build as it was, in one line", () => {
    const parent = scratch("author-out-");
    const out = join(parent, "page");
    assert.equal(buildAuthorPage(join(example, "page.json"), out).status, 0);
    const before = tree(out);
    // The modules, but one of them a folder: it is there, but the build cannot copy it as a file.
    const modules = scratch("author-wasm-");
    for (const name of readdirSync(wasmDir).filter((n) => n.endsWith(".wasm")))
      cpSync(join(wasmDir, name), join(modules, name));
    rmSync(join(modules, "zembrix-crc32.wasm"));
    mkdirSync(join(modules, "zembrix-crc32.wasm"));
    const built = buildAuthorPage(onePatch("Another"), out, { env: { ZEMBRIX_WASM_DIR: modules } });
    assertOneLine(built);
    assert.match(built.err, /^build\.mjs: .*zembrix-crc32\.wasm/);
    assert.deepEqual(tree(out), before, "the earlier build is as it was");
    assert.deepEqual(readdirSync(parent), ["page"], "the scratch folder is removed");
    assert.ok(existsSync(join(out, kMarker)));
  });
});
