// Choosing files: a folder, loose files or a drop, laid out as the page's tree for the runs, or
// a patch with the one file it is for, which the converter makes a script of first.
import { kLargest, kScriptName } from "../protocol.js";
import { check } from "./check.js";
import { showHeld } from "./held_list.js";
import { takePatchPair } from "./patch_pair.js";
import { $, showVerdict } from "./dom.js";
import { phase } from "./phase.js";
import { isCurrent, state } from "./state.js";
import { setBusy } from "./tab_work.js";
import { baseName, upperAZ } from "./text.js";
import { cancelWork, forget } from "./worker_link.js";

// Files picked loose (not as one folder) lie in the page's tree in a folder of this name,
// which no script line can spell (a carriage return ends the line), so that no name from the
// root reaches them, as no name from the root reaches a user's folder that the page never saw.
const kLooseFolder = "\r";

// The directory that holds the script: the shallowest ZEMBRIX.PAT, in any case.
function findScript(paths) {
  let best = null;
  for (const path of paths) {
    const parts = path.split("/");
    if (upperAZ(parts[parts.length - 1]) !== kScriptName) continue;
    if (best === null || parts.length < best.split("/").length) best = path;
  }
  return best;
}

// The patch tab as a new pick finds it: nothing of an older pick shown, enabled or offered.
export function clearPatchTab() {
  state.files = [];
  state.scriptPath = null;
  state.checked = false;
  state.patched = [];
  state.turnsBack = false;
  state.turnBackChosen = false;
  for (const id of ["console", "picked"]) $(id).textContent = "";
  for (const id of ["changes", "results", "patch-info"]) $(id).replaceChildren();
  for (const id of ["report", "patch-info", "progress-row", "convert-progress-row"]) $(id).hidden = true;
  showVerdict("verdict", "");
  setBusy(false);
}

// The files chosen: a script with its files, or a patch with the one file it is for. A pick
// cancels what the tab still does for an older one (worker_link.js).
export async function takePicked(entries) {
  const pick = ++state.pick;
  cancelWork("patch");
  clearPatchTab();
  showHeld(entries);
  if (entries.length === 2 && findScript(entries.map((e) => e.path)) === null) {
    setBusy(true);
    phase("converting");
    let taken;
    try {
      taken = await takePatchPair(entries, pick);
    } catch (error) {
      if (isCurrent(pick)) takeConverted({ failed: error }, pick);
      return;
    }
    if (!isCurrent(pick)) return;
    if (taken !== null) return takeConverted(taken, pick);
  }
  takeFiles(entries, pick);
}

// What a conversion of a patch for a file came to (patch_pair.js): the script and the file to
// check, the file made, a refusal, or a failure.
export function takeConverted(taken, pick) {
  if (taken.files) return takeFiles(taken.files, pick, taken);
  if (taken.done) {
    $("picked").textContent = taken.done;
    setBusy(false);
    phase("applied");
    return;
  }
  takeFiles([], pick);
  $("picked").textContent = taken.failed
    ? `The patch could not be read (${taken.failed.message || taken.failed}).`
    : taken.refused;
}

// What was chosen, by name: a few names, then how many more.
function namesChosen(entries, scriptName, pair) {
  if (pair?.author)
    return `${pair.fileName} chosen; the page made ${kScriptName} of it with ${pair.patchName} (${pair.what}).`;
  if (pair)
    return `${pair.patchName} (${pair.what}) and ${pair.fileName} chosen; the page made ${kScriptName} of them.`;
  const others = entries.filter((e) => e.path !== scriptName).map((e) => baseName(e.path));
  const shown = others.slice(0, others.length > 4 ? 3 : 4);
  const more = others.length - shown.length;
  const list = [baseName(scriptName), ...shown];
  const all =
    more > 0
      ? `${list.join(", ")} and ${more} other file${more === 1 ? "" : "s"}`
      : list.length === 1
        ? list[0]
        : `${list.slice(0, -1).join(", ")} and ${list[list.length - 1]}`;
  const tops = new Set(entries.map((e) => (e.path.includes("/") ? e.path.split("/")[0] : null)));
  return tops.size === 1 && !tops.has(null) ? `The folder ${[...tops][0]} chosen: ${all}.` : `${all} chosen.`;
}

function takeFiles(entries, pick = state.pick, pair = null) {
  // entries: { path, blob } with paths as picked (a folder's name first, for a folder)
  const found = findScript(entries.map((e) => e.path));
  const picked = $("picked");
  if (entries.length === 0) {
    picked.textContent = "No files were chosen.";
    setBusy(false);
    phase("idle");
    return;
  }
  if (found === null) {
    picked.textContent = `No ${kScriptName} among the ${entries.length} files chosen: choose the folder that holds the script, or the script with its files.`;
    setBusy(false);
    phase("idle");
    return;
  }
  const tooLarge = entries.filter((f) => f.blob.size > kLargest);
  if (tooLarge.length > 0) {
    picked.textContent = `${tooLarge.map((f) => f.path).join(", ")} ${tooLarge.length === 1 ? "is" : "are"} larger than 1 GiB, the most this page takes: use the zembrix program on your computer for ${tooLarge.length === 1 ? "it" : "them"}.`;
    setBusy(false);
    phase("idle");
    return;
  }
  // The tree as it was picked: one folder at the root, or loose files in a folder of their own.
  const tops = new Set(entries.map((e) => (e.path.includes("/") ? e.path.split("/")[0] : null)));
  const oneFolder = tops.size === 1 && !tops.has(null) ? [...tops][0] : null;
  const treeOf = (path) => (oneFolder === null ? `${kLooseFolder}/${path}` : path);
  const scriptTree = treeOf(found);
  state.cwd = scriptTree.slice(0, scriptTree.lastIndexOf("/"));
  state.pickedFolder = oneFolder;
  state.files = entries.map((e) => {
    const tree = treeOf(e.path);
    return {
      path: e.path,
      tree,
      rel: tree.slice(tree.indexOf("/") + 1),
      shown: fromScript(state.cwd, tree),
      blob: e.blob,
      from: e.from,
    };
  });
  forget("picked");
  state.scriptPath = scriptTree;
  state.turnsBack = pair?.turnsBack ?? false;
  picked.textContent = namesChosen(entries, found, pair);
  setBusy(false);
  if (isCurrent(pick)) check();
}

// `tree` as a name relative to the folder `from`, both places in the page's tree.
function fromScript(from, tree) {
  const a = from.split("/");
  const b = tree.split("/");
  let same = 0;
  while (same < a.length && same < b.length - 1 && a[same] === b[same]) ++same;
  return [...a.slice(same).map(() => ".."), ...b.slice(same)].join("/");
}

export function fromInput(input) {
  return [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, blob: file }));
}

// A dropped folder is read entry by entry; a dropped file that has no entry (not every
// browser gives one) is taken as it is.
export async function fromDrop(items) {
  const out = [];
  const walk = async (entry, prefix) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      out.push({ path: prefix + entry.name, blob: file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child, `${prefix}${entry.name}/`);
      }
    }
  };
  for (const item of items) {
    if (item.kind !== "file") continue;
    const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
    if (entry) {
      await walk(entry, "");
    } else {
      const file = item.getAsFile();
      if (file) out.push({ path: file.name, blob: file });
    }
  }
  return out;
}
