// Builds the page into dist/: the sources of src/, the WebAssembly modules of the wasm preset
// (../build-wasm), and the two npm packages it uses (build_page.mjs). With --author, an author's
// page instead (author/build_author.mjs).
//   cmake --preset wasm && cmake --build --preset wasm && npm ci && npm run build
//   npm run build -- --author page.json --out DIR
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildAuthor } from "./author/build_author.mjs";
import { buildPage } from "./build_page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const at = args.indexOf("--author");
if (at >= 0) {
  const out = args[args.indexOf("--out") + 1];
  if (args.indexOf("--out") < 0 || !out || !args[at + 1]) {
    console.error("build.mjs: usage: npm run build -- --author FILE.json --out DIR");
    process.exit(64);
  }
  try {
    buildAuthor(args[at + 1], out);
  } catch (error) {
    if (error.buildLine === undefined) throw error;
    console.error(error.buildLine);
    process.exit(1);
  }
} else {
  const dist = join(here, "dist");
  buildPage(dist);
  console.log(`built the page in ${dist}`);
}
