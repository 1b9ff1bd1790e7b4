// The folder an author's page is built into (--out DIR). The build deletes nothing it did not
// make: DIR is a new folder, an empty one, or one that holds only what an earlier author-page
// build made, as the marker file that build left in it lists; anything else is refused before any
// work, and so is a DIR that holds the settings, a patch or another file the build reads. The page
// is built in a scratch folder beside DIR, which takes DIR's place only when it is complete, so a
// build that fails leaves DIR as it was.
import { randomBytes } from "node:crypto";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  realpathSync,
  renameSync,
  rmSync,
  rmdirSync,
  statSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { basename, dirname, isAbsolute, join, relative, resolve, sep } from "node:path";
import { fail } from "../build_failure.mjs";

// The marker: its first line says what made the folder, the lines after the second list what it
// made (a folder with a "/" after it), which is what a later build may remove.
const kMarker = ".zembrix-author-page";
const kMarkerLead =
  "Made by zembrix's author-page build (npm run build -- --author): a later build into this folder replaces it.";
const kMarkerList = "What it made, which that build removes (it refuses this folder while it holds anything else):";

const kGiveAnother = "give a new folder, or one an earlier author-page build made";

// A path with every link in the part of it that exists resolved (the rest may not exist yet).
function real(path) {
  const absolute = resolve(path);
  let existing = absolute;
  while (!existsSync(existing) && dirname(existing) !== existing) existing = dirname(existing);
  return join(realpathSync(existing), relative(existing, absolute));
}

// Whether `inner` is `outer` or lies in it.
function within(outer, inner) {
  const rel = relative(outer, inner);
  return rel === "" || (rel !== ".." && !rel.startsWith(`..${sep}`) && !isAbsolute(rel));
}

// Everything under `dir`, as the marker lists it, sorted; links are entries of their own, never
// followed.
function entriesOf(dir, prefix = "") {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (lstatSync(path).isDirectory()) out.push(`${prefix}${name}/`, ...entriesOf(path, `${prefix}${name}/`));
    else out.push(`${prefix}${name}`);
  }
  return out;
}

// What the earlier build in `dir` made, from its marker; null where `dir` holds no marker of ours.
function listedIn(dir) {
  const marker = join(dir, kMarker);
  if (!existsSync(marker) || !lstatSync(marker).isFile()) return null;
  const lines = readFileSync(marker, "utf8").split("\n");
  if (lines[0] !== kMarkerLead || lines[1] !== kMarkerList) return null;
  return lines.slice(2).filter((l) => l !== "");
}

// The first entry under `dir` that the earlier build did not make (`listed`), or null. A file of
// the build's name is the build's only where it is still a file, a folder only where a folder.
function foreignIn(dir, listed) {
  const made = new Set(listed ?? []);
  if (listed !== null) made.add(kMarker);
  return entriesOf(dir).find((entry) => !made.has(entry) || !sameKind(join(dir, entry), entry)) ?? null;
}
const sameKind = (path, entry) => {
  const stat = lstatSync(path);
  return entry.endsWith("/") ? stat.isDirectory() : stat.isFile();
};

// Where the page of the build goes, checked: { out (as given), path (its links resolved) }, or
// the build's one line on why not. `inputs` are the files and folders the build reads, as the
// line names them, and `copied` the folders it copies whole.
export function outFolder(out, { inputs, copied }) {
  const path = real(out);
  const there = lstatSync(out, { throwIfNoEntry: false }) !== undefined;
  if (there && !(existsSync(path) && statSync(path).isDirectory()))
    fail(`build.mjs: ${out} is no folder: ${kGiveAnother}`);
  for (const input of inputs) {
    if (within(path, real(input)))
      fail(`build.mjs: ${out} holds ${input}, which the build reads: give a folder that holds none of its inputs`);
  }
  for (const folder of copied) {
    if (within(real(folder), path))
      fail(`build.mjs: ${out} is inside ${folder}, which the build copies: give a folder outside it`);
  }
  if (!there) return { out, path };
  const listed = listedIn(path);
  const foreign = foreignIn(path, listed);
  if (foreign !== null) fail(`build.mjs: ${out} holds files this build did not make (${foreign}): ${kGiveAnother}`);
  return { out, path };
}

// A new folder beside the page's folder, its parents made where they are missing, for the build
// to fill; `done` puts it in the page's place, `drop` removes it and what the build made for it.
export function scratchBeside(target) {
  const parent = dirname(target.path);
  const madeParent = mkdirSync(parent, { recursive: true });
  // A name of its own, made as any folder is, so that it has the permissions of one.
  const fresh = (what) => {
    for (;;) {
      const path = join(parent, `.${basename(target.path)}.${what}-${randomBytes(6).toString("hex")}`);
      try {
        mkdirSync(path);
        return path;
      } catch (error) {
        if (error.code !== "EEXIST") throw error;
      }
    }
  };
  const scratch = fresh("building");
  const drop = () => {
    rmSync(scratch, { recursive: true, force: true });
    // The parents made for it, where they hold nothing else.
    if (madeParent === undefined) return;
    for (let dir = parent; within(madeParent, dir); dir = dirname(dir)) {
      try {
        rmdirSync(dir);
      } catch {
        break;
      }
    }
  };
  const done = () => {
    writeFileSync(join(scratch, kMarker), [kMarkerLead, kMarkerList, ...entriesOf(scratch), ""].join("\n"));
    replace(target, scratch, fresh);
  };
  return { scratch, done, drop };
}

// `scratch` in the place of the page's folder: a new or empty folder is replaced in one rename,
// which fails where anything has come into it since it was checked; an earlier build is checked
// again, moved aside, and removed once the new one is in place (put back where that fails), by
// its marker's list alone, so that nothing else that came into it is ever removed.
function replace(target, scratch, fresh) {
  const { out, path } = target;
  const listed = existsSync(path) ? listedIn(path) : null;
  if (listed === null) return renameOnto(target, scratch);
  const foreign = foreignIn(path, listed);
  if (foreign !== null) fail(`build.mjs: ${out} holds files this build did not make (${foreign}): ${kGiveAnother}`);
  const aside = fresh("earlier");
  renameSync(path, aside);
  try {
    renameSync(scratch, path);
  } catch (error) {
    renameSync(aside, path);
    throw error;
  }
  if (!removeListed(aside, listed)) {
    fail(
      `build.mjs: built the page in ${out}; files came into the earlier build there while the page was built, and are kept in ${aside}`,
    );
  }
}

// `scratch` renamed onto the page's folder, which must be missing or empty.
function renameOnto({ out, path }, scratch) {
  try {
    renameSync(scratch, path);
  } catch (error) {
    if (error.code === "ENOTDIR") fail(`build.mjs: ${out} is no folder: ${kGiveAnother}`);
    if (error.code !== "ENOTEMPTY" && error.code !== "EEXIST") throw error;
    fail(`build.mjs: ${out} holds files this build did not make (${entriesOf(path)[0]}): ${kGiveAnother}`);
  }
}

// The earlier build moved aside, removed: its files and then its folders, deepest first, each
// only where it is there, under the folder, and what the build made. Whether all of it went.
function removeListed(dir, listed) {
  const there = new Set(entriesOf(dir));
  const made = listed.filter((entry) => there.has(entry) && sameKind(join(dir, entry), entry));
  for (const entry of [kMarker, ...made.filter((e) => !e.endsWith("/"))])
    if (there.has(entry)) unlinkSync(join(dir, entry));
  const folders = made.filter((e) => e.endsWith("/")).sort((a, b) => b.length - a.length);
  for (const entry of [...folders, ""]) {
    try {
      rmdirSync(join(dir, entry));
    } catch (error) {
      if (error.code !== "ENOTEMPTY" && error.code !== "EEXIST") throw error;
    }
  }
  return !existsSync(dir);
}
