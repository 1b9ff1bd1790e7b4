// Builds the page into dist/: the sources of src/, the three WebAssembly modules of the wasm
// preset (../build-wasm), and the two npm packages it uses, copied as plain ES modules.
//   cmake --preset wasm && cmake --build --preset wasm && npm ci && npm run build
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const wasmDir = process.env.ZEMBRIX_WASM_DIR || join(here, "..", "build-wasm");
const dist = join(here, "dist");
const programs = ["zembrix", "zembrix-check", "zembrix-diff", "zembrix-convert", "zembrix-crc32"];

for (const program of programs) {
  if (!existsSync(join(wasmDir, `${program}.wasm`))) {
    console.error(`build.mjs: no ${program}.wasm in ${wasmDir}: run cmake --preset wasm && cmake --build --preset wasm first`);
    process.exit(1);
  }
}
rmSync(dist, { recursive: true, force: true });
mkdirSync(join(dist, "wasm"), { recursive: true });
cpSync(join(here, "src"), dist, { recursive: true });
for (const program of programs) cpSync(join(wasmDir, `${program}.wasm`), join(dist, "wasm", `${program}.wasm`));
const modules = join(here, "node_modules");
cpSync(join(modules, "fflate", "esm", "browser.js"), join(dist, "vendor", "fflate.js"));
cpSync(join(modules, "fflate", "LICENSE"), join(dist, "vendor", "fflate.LICENSE"));
const shim = join(modules, "@bjorn3", "browser_wasi_shim");
cpSync(join(shim, "dist"), join(dist, "vendor", "browser_wasi_shim"), {
  recursive: true,
  filter: (path) => !path.endsWith(".tsbuildinfo"),
});
for (const license of ["LICENSE-APACHE", "LICENSE-MIT"]) {
  if (existsSync(join(shim, license))) cpSync(join(shim, license), join(dist, "vendor", `browser_wasi_shim.${license}`));
}
console.log(`built the page in ${dist}`);
