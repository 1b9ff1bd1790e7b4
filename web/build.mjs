// Builds the page into dist/: the sources of src/, the WebAssembly modules of the wasm preset
// (../build-wasm), and the two npm packages it uses (build_page.mjs). With --author, an author's
// page instead (author/build_author.mjs).
//   cmake --preset wasm && cmake --build --preset wasm && npm ci && npm run build
//   npm run build -- --author page.json --out DIR
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildAuthor } from "./author/build_author.mjs";
import { oneLine } from "./build_failure.mjs";
import { buildPage } from "./build_page.mjs";

const here = dirname(fileURLToPath(import.meta.url));

// The build; what stops it is one line here, an unexpected failure too (with what failed).
function build(args) {
  const at = args.indexOf("--author");
  if (at >= 0) {
    const out = args[args.indexOf("--out") + 1];
    if (args.indexOf("--out") < 0 || !out || !args[at + 1]) {
      console.error("build.mjs: usage: npm run build -- --author FILE.json --out DIR");
      process.exit(64);
    }
    buildAuthor(args[at + 1], out);
  } else {
    const dist = join(here, "dist");
    buildPage(dist);
    console.log(`built the page in ${dist}`);
  }
}

try {
  build(process.argv.slice(2));
} catch (error) {
  console.error(oneLine(error.buildLine ?? `build.mjs: ${error.message}`));
  process.exit(1);
}
