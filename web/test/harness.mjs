// What the page's tests share: the page served from 127.0.0.1, Debian's chromium driven by
// puppeteer-core, scratch folders, and the native programs to compare with.
import { spawnSync } from "node:child_process";
import {
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
  mkdirSync,
  existsSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import puppeteer from "puppeteer-core";

const here = dirname(fileURLToPath(import.meta.url));
export const dist = join(here, "..", "dist");
export const nativeDir = process.env.ZEMBRIX_NATIVE_DIR || join(here, "..", "..", "build");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
};

// Serves `root` (dist/) on 127.0.0.1 at a free port.
export async function serve(root = dist) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname));
    const file = join(root, path.endsWith("/") ? join(path, "index.html") : path);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "content-type": types[extname(file)] || "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Debian's chromium, found on PATH or named by CHROMIUM; its sandbox is left on except for root,
// where chromium will not start with it.
export function launch() {
  const executablePath = process.env.CHROMIUM || findOnPath(["chromium", "chromium-browser"]);
  if (!executablePath) throw new Error("no chromium on PATH (install Debian's chromium, or set CHROMIUM)");
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath, headless: true, args, userDataDir: scratch("chromium-") });
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of names) {
      const path = join(dir, name);
      if (existsSync(path)) return path;
    }
  }
  return null;
}

const scratches = [];
export function scratch(prefix = "zembrix-web-") {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  scratches.push(dir);
  return dir;
}
export function cleanScratch() {
  for (const dir of scratches.splice(0)) rmSync(dir, { recursive: true, force: true });
}

// Lays out files ({ name: bytes }) in a new scratch folder; a name may hold "/".
export function lay(files) {
  const dir = scratch();
  for (const [name, bytes] of Object.entries(files)) {
    const path = join(dir, name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, bytes);
  }
  return dir;
}

export function filesOf(dir, prefix = "") {
  const out = {};
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) Object.assign(out, filesOf(path, `${prefix}${name}/`));
    else out[prefix + name] = readFileSync(path);
  }
  return out;
}

// Runs the author's build (build.mjs --author) of the settings at `settings` into `out`, in `cwd`,
// with a temporary folder of its own: its status, what it said, and what it left in that folder.
export function buildAuthorPage(settings, out, { cwd, env = {} } = {}) {
  const temp = scratch("author-temp-");
  const run = spawnSync(process.execPath, [join(here, "..", "build.mjs"), "--author", settings, "--out", out], {
    cwd,
    encoding: "utf8",
    env: { ...process.env, TMPDIR: temp, ...env },
  });
  return { status: run.status, err: run.stderr, leftInTemp: readdirSync(temp) };
}

// Runs a native program in `dir`: its standard error, standard output and exit status.
export function runNative(program, dir, args = []) {
  const result = spawnSync(join(nativeDir, program), args, { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
  return { err: result.stderr.toString("utf8"), out: result.stdout, status: result.status };
}

// Runs a native program with a tmpfs as its root that holds only the tree in `treeDir` (as the
// page's root holds only the picked tree), standing in `cwd` there ("/job/sub"): in a mount
// namespace of its own, through build/tests/in_root. Null where no such namespace can be made.
const inRoot = join(nativeDir, "tests", "in_root");
export function canRunInRoot() {
  if (!existsSync(inRoot)) return "no build/tests/in_root: build the default preset";
  const probe = spawnSync("unshare", ["-m", "sh", "-c", 'mount -t tmpfs zembrix "$0"', scratch("root-")]);
  return probe.status === 0
    ? null
    : `no mount namespace here (unshare -m: ${probe.stderr.toString().trim() || probe.status})`;
}
export function runNativeInRoot(program, treeDir, cwd, args = []) {
  // $0 is in_root; the new root is mounted, filled with the tree, and in_root runs there.
  const script =
    'root=$1 tree=$2; shift 2; mount -t tmpfs zembrix "$root" && cp -a "$tree"/. "$root"/ && exec "$0" "$root" "$@"';
  const result = spawnSync(
    "unshare",
    ["-m", "sh", "-c", script, inRoot, scratch("root-"), treeDir, cwd, join(nativeDir, program), ...args],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  return { err: result.stderr.toString("utf8"), out: result.stdout, status: result.status };
}

// The page served on 127.0.0.1 and a browser, started before a file's tests and ended after
// them, with its scratch folders: { url, browser } once the tests run.
export function servedPage(root = dist) {
  const session = { url: null, browser: null, server: null };
  before(async () => {
    ({ server: session.server, url: session.url } = await serve(root));
    session.browser = await launch();
  });
  after(async () => {
    await session.browser?.close();
    session.server?.close();
    cleanScratch();
  });
  return session;
}

// A page whose downloads land in a folder of their own, once `ready` shows it is ready.
export async function openPage(browser, url, ready = "body[data-ready=true]") {
  const page = await browser.newPage();
  const downloads = scratch("downloads-");
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  page.on("pageerror", (error) => {
    throw error;
  });
  await page.goto(url);
  await page.waitForSelector(ready);
  return { page, downloads };
}

// Waits until `name` has arrived in the downloads folder, whole.
export async function downloaded(downloads, name, timeout = 20000) {
  const path = join(downloads, name);
  const until = Date.now() + timeout;
  while (Date.now() < until) {
    if (existsSync(path) && !existsSync(`${path}.crdownload`)) return readFileSync(path);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download ${name} in ${downloads}: ${readdirSync(downloads).join(", ")}`);
}

// The demo of examples/demo, and small files to build cases of.
const root = join(here, "..", "..");
export const demo = {
  "ZEMBRIX.PAT": readFileSync(join(root, "examples/demo/ZEMBRIX.PAT")),
  "demo.exe": readFileSync(join(root, "examples/demo/demo.exe")),
};
export const lines = (...l) => Buffer.from(l.map((x) => `${x}\r\n`).join(""), "latin1");
export const bytes = (n, seed = 1) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 7 + seed) & 0xff));

export const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
export const phase = (page, name) => page.waitForSelector(`body[data-phase=${name}]`, { timeout: 60000 });

// Chooses the folder `dir`/`name` in the page; the check follows by itself.
export async function pickFolder(page, dir, name = "job") {
  const input = await page.$("#pick-folder");
  await input.uploadFile(join(dir, name));
}

// The files laid out twice: once for the page, once for the native programs.
export function twice(files) {
  const prefixed = (prefix) => Object.fromEntries(Object.entries(files).map(([n, b]) => [`${prefix}/${n}`, b]));
  return { page: lay(prefixed("job")), native: join(lay(prefixed("job")), "job") };
}

// axe-core's rules on the page as it stands, at 1280 and 375 pixels, light and dark: no
// violation. The page is left as it was found (its width and light).
const axeSource = readFileSync(join(here, "..", "node_modules", "axe-core", "axe.min.js"), "utf8");
export async function accessible(page, state) {
  const viewport = page.viewport();
  const found = [];
  for (const width of [1280, 375]) {
    for (const scheme of ["light", "dark"]) {
      await page.setViewport({ width, height: 900 });
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axeSource });
      const violations = await page.evaluate(async () => {
        const result = await window.axe.run(document, { resultTypes: ["violations"] });
        return result.violations.map(
          (v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`,
        );
      });
      for (const v of violations) found.push(`${width} px, ${scheme}: ${v}`);
    }
  }
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
  if (viewport) await page.setViewport(viewport);
  if (found.length > 0) throw new Error(`axe-core, ${state}:\n${found.join("\n")}`);
}

// The tables of the bytes that would change as text, from the page's elements rather than as
// drawn (a table off screen is not laid out, and innerText leaves it out): the heading, then per
// table its caption and its rows, cells joined by spaces.
export const changesText = (page) =>
  page.$eval("#changes", (box) =>
    [...box.children]
      .map((part) =>
        part.tagName === "H3"
          ? part.textContent
          : [
              part.querySelector("caption")?.textContent ?? "",
              ...[...part.querySelectorAll("tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent).join(" ")),
              part.querySelector("p")?.textContent ?? "",
            ].join("\n"),
      )
      .join("\n"),
  );
