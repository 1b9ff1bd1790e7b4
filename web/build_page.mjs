// The page's files in a folder: the sources of src/, the WebAssembly modules of the wasm preset
// (../build-wasm) and the npm packages the page uses, copied as plain ES modules.
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { fail } from "./build_failure.mjs";
import { kModules } from "./src/protocol.js";

const here = dirname(fileURLToPath(import.meta.url));
const wasmDir = process.env.ZEMBRIX_WASM_DIR || join(here, "..", "build-wasm");

// What the page is made of: the sources, copied whole, the modules, and the npm packages.
export const pageSources = { src: join(here, "src"), wasm: wasmDir, modules: join(here, "node_modules") };

// The page in `out`: the patch-and-make page in dist/, which it replaces whole, or (`author`) the
// page of an author's patches, in the new empty folder `out`, whose index.html is
// src/author.html.
export function buildPage(out, { author = false } = {}) {
  for (const program of kModules) {
    if (!existsSync(join(wasmDir, `${program}.wasm`))) {
      fail(`build.mjs: no ${program}.wasm in ${wasmDir}: run cmake --preset wasm && cmake --build --preset wasm first`);
    }
  }
  if (!author) rmSync(out, { recursive: true, force: true });
  mkdirSync(join(out, "wasm"), { recursive: true });
  const authorOnly = ["author.html", "author.js", join("page", "author_flow.js")].map((f) => join(here, "src", f));
  cpSync(join(here, "src"), out, {
    recursive: true,
    filter: (path) =>
      author ? !path.endsWith("index.html") && !path.endsWith("zip_worker.js") : !authorOnly.includes(path),
  });
  if (author) cpSync(join(here, "src", "author.html"), join(out, "index.html"));
  if (author) rmSync(join(out, "author.html"));
  for (const program of kModules) cpSync(join(wasmDir, `${program}.wasm`), join(out, "wasm", `${program}.wasm`));
  const modules = join(here, "node_modules");
  if (!author) {
    cpSync(join(modules, "fflate", "esm", "browser.js"), join(out, "vendor", "fflate.js"));
    cpSync(join(modules, "fflate", "LICENSE"), join(out, "vendor", "fflate.LICENSE"));
  }
  const shim = join(modules, "@bjorn3", "browser_wasi_shim");
  cpSync(join(shim, "dist"), join(out, "vendor", "browser_wasi_shim"), {
    recursive: true,
    filter: (path) => !path.endsWith(".tsbuildinfo"),
  });
  for (const license of ["LICENSE-APACHE", "LICENSE-MIT"]) {
    if (existsSync(join(shim, license)))
      cpSync(join(shim, license), join(out, "vendor", `browser_wasi_shim.${license}`));
  }
  return { wasmDir };
}
