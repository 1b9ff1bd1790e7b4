// The page's package is of the project's version: the one CMakeLists.txt gives the programs, the
// man pages and the Debian package (whose changelog's newest entry names it too). An npm package
// must spell its version itself, so this holds package.json and its lock to it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const root = join(web, "..");
const read = (path) => readFileSync(path, "utf8");

// The version in `project(zembrix VERSION 1.1.0 ...)`.
function projectVersion() {
  const found = read(join(root, "CMakeLists.txt")).match(/^project\(zembrix VERSION (\d+\.\d+\.\d+)[ )]/m);
  assert.ok(found, "CMakeLists.txt has no project(zembrix VERSION ...) line");
  return found[1];
}

test("the page's package is of the project's version", () => {
  const version = projectVersion();
  const changelog = read(join(root, "debian", "changelog")).split("\n")[0];
  assert.match(
    changelog,
    new RegExp(`^zembrix \\(${version.replaceAll(".", "\\.")}\\) `),
    "debian/changelog's newest entry",
  );
  const json = JSON.parse(read(join(web, "package.json")));
  assert.equal(json.version, version, "web/package.json's version");
  const lock = JSON.parse(read(join(web, "package-lock.json")));
  assert.equal(lock.version, version, "web/package-lock.json's version");
  assert.equal(lock.packages[""].version, version, "web/package-lock.json's version of the package itself");
});
