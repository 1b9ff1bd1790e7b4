// An author's page: the user chooses only their file; the page checks it against the patch the
// page carries (or the patches chosen, applied one after the other in the author's order), shows
// what the converter finds and what would change, and patches the file in memory as the patch
// tab does, offering it under the author's name with the script that makes it.
import { ToWorker, kLargest, kScriptName } from "../protocol.js";
import { clearPatchTab, takeConverted } from "./choosing.js";
import { showHeld } from "./held_list.js";
import { takeAuthorPatch } from "./patch_pair.js";
import { $, paragraph } from "./dom.js";
import { download } from "./download.js";
import { phase } from "./phase.js";
import { showProgress } from "./progress.js";
import { isCurrent, state } from "./state.js";
import { setBusy } from "./tab_work.js";
import { counted, decode } from "./text.js";
import { ask, cancelWork, hold, runProgram } from "./worker_link.js";

// `file` (a File) against the patches `chosen` (indexes into settings.patches, in order), whose
// bytes are `blobs`. A new choice cancels what the page still does for the one before.
export async function takeAuthorFile(file, settings, blobs, chosen) {
  const pick = ++state.pick;
  cancelWork("patch");
  clearPatchTab();
  state.outputName = settings.output;
  const entry = { path: file.name, blob: file };
  showHeld([entry]);
  if (chosen.length === 0) {
    $("picked").textContent = "Choose at least one of the patches above.";
    phase("idle");
    return;
  }
  if (file.size > kLargest) {
    $("picked").textContent =
      `${file.name} is larger than 1 GiB, the most this page takes: use zembrix-convert on your computer.`;
    phase("idle");
    return;
  }
  setBusy(true);
  phase("converting");
  let taken;
  try {
    const first = chosen[0];
    taken = await takeAuthorPatch({ path: settings.patches[first].name, blob: blobs[first] }, entry, pick, settings);
    if (isCurrent(pick) && chosen.length > 1 && (taken?.files || taken?.done)) {
      // What the first patch found of the file stays; its own script is not the one wanted.
      for (const button of $("patch-info").querySelectorAll("button")) button.remove();
      taken = await applyInOrder(entry, settings, blobs, chosen, pick);
    }
  } catch (error) {
    taken = { failed: error };
  }
  if (isCurrent(pick) && taken !== null) takeConverted({ ...taken, author: true }, pick);
}

// The chosen patches applied one after the other, each by zembrix-convert --apply with its own
// checks, to the file the one before made; then the script from the file to the last one
// (zembrix-diff), which is checked and run as any other, or, where the size changed, the file.
async function applyInOrder(entry, settings, blobs, chosen, pick) {
  const fileName = entry.path;
  const names = chosen.map((i) => settings.patches[i].name);
  // A patch of the file's own name lies in a folder of its own.
  const pathOf = (name) => (name === fileName ? `patches/${name}` : name);
  const bar = showProgress("convert-progress-row", "convert-progress", `Reading ${fileName}`);
  const label = $("convert-progress-row").querySelector("label");
  const info = $("patch-info");
  try {
    await hold("convert", [
      { path: fileName, blob: entry.blob },
      ...chosen.map((i) => ({ path: pathOf(settings.patches[i].name), blob: blobs[i] })),
    ]);
    let current = fileName;
    let previous = null;
    for (const name of names) {
      if (!isCurrent(pick)) return null;
      label.textContent = `Applying ${name} to ${current}`;
      const next = `${fileName} after ${name}`;
      const result = await runProgram("zembrix-convert", ["--apply", next, pathOf(name), current], "convert", {
        progress: bar.update,
      });
      if (!isCurrent(pick)) return null;
      const said = decode(result.stderr)
        .split("\n")
        .filter((line) => line !== "");
      if (result.status !== 0) {
        info.append(
          paragraph(
            `${name} was to be applied to ${previous === null ? fileName : `what ${previous} made of ${fileName}`}:`,
          ),
        );
        for (const line of said) info.append(paragraph(line, "warning"));
        info.hidden = false;
        return { refused: `${name} cannot be applied to ${current}: nothing was changed.` };
      }
      current = next;
      previous = name;
    }
    info.append(
      paragraph(`${names.join(", then ")} applied in this order to ${fileName}, each checked as it checks its file.`),
    );
    info.hidden = false;
    const made = (await ask({ type: ToWorker.changedFile, set: "convert", path: current })).data;
    if (!isCurrent(pick)) return null;
    if (made.byteLength !== entry.blob.size) return offerMade(made, entry, settings, names);
    const script = await runProgram("zembrix-diff", ["--name", fileName, fileName, current], "convert");
    if (!isCurrent(pick)) return null;
    if (script.status !== 0) return { refused: decode(script.stderr).trim() };
    const down = document.createElement("button");
    down.className = "secondary";
    down.textContent = "Download the script (ZEMBRIX.PAT)";
    down.addEventListener("click", () => download(kScriptName, script.stdout));
    info.append(down);
    return {
      files: [
        { path: fileName, blob: entry.blob, from: { set: "convert", path: fileName } },
        { path: kScriptName, blob: new Blob([script.stdout]) },
      ],
      patchName: names.join(", then "),
      fileName,
      what: `${names.length} patches applied in order`,
    };
  } finally {
    if (isCurrent(pick)) bar.done();
  }
}

// A file of another size: no script can make it, so it is offered as it was made.
function offerMade(made, entry, settings, names) {
  const info = $("patch-info");
  const size = made.byteLength;
  info.append(
    paragraph(
      `A patch script cannot change the size of a file, so the page made the file the patches make: ${counted(size, "byte")} (${counted(entry.blob.size, "byte")} before).`,
    ),
  );
  const down = document.createElement("button");
  down.textContent = `Download ${settings.output} (${counted(size, "byte")})`;
  down.addEventListener("click", () => download(settings.output, made));
  info.append(down);
  return {
    done: `${names.join(", then ")} change the size of ${entry.path}: the page made the new file; download it below.`,
  };
}
