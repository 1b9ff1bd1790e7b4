// The tab that makes a script from two files: zembrix-diff, both ways.
import { kLargest, kScriptName } from "../protocol.js";
import { download } from "./patching.js";
import { $, decode, inPhase, phase, state } from "./state.js";
import { hold, runProgram } from "./worker_link.js";


export async function make() {
  if (state.busy) return;
  const oldFile = $("old-file").files[0];
  const newFile = $("new-file").files[0];
  const made = $("made");
  made.replaceChildren();
  $("make-console").textContent = "";
  for (const file of [oldFile, newFile]) {
    if (file.size > kLargest) {
      $("make-console").textContent = `${file.name} is larger than 1 GiB, the most this page takes.`;
      phase("made");
      return;
    }
  }
  await inPhase("making", "made", ["make-progress-row", "make-progress"], async (bar) => {
    const oldPath = `old/${oldFile.name}`;
    const newPath = `new/${newFile.name}`;
    const name = $("script-name").value;
    const options = name === "" ? [] : ["--name", name];
    await hold("make", [
      { path: oldPath, blob: oldFile },
      { path: newPath, blob: newFile },
    ]);
    const results = [];
    for (const extra of [[], ["--reverse"]]) {
      results.push(await runProgram("zembrix-diff", [...options, ...extra, oldPath, newPath], "make", { progress: bar.update }));
    }
    const [forward, reverse] = results;
    $("make-console").textContent = decode(forward.stderr) || (forward.status === 0 ? "The scripts are ready." : "");
    if (forward.status !== 0 || reverse.status !== 0) return;
    const preview = document.createElement("pre");
    preview.className = "console";
    preview.tabIndex = 0;
    preview.setAttribute("aria-label", "The start of the script");
    const text = decode(forward.stdout);
    const lines = text.split("\r\n");
    preview.textContent = lines.slice(0, 12).join("\n") + (lines.length > 13 ? `\n… ${lines.length - 13} more lines` : "");
    const down = document.createElement("button");
    down.textContent = "Download ZEMBRIX.PAT";
    down.addEventListener("click", () => download(kScriptName, forward.stdout));
    const back = document.createElement("button");
    back.className = "secondary";
    back.textContent = "Download the reverse script (ZEMBRIX-REVERSE.PAT)";
    back.addEventListener("click", () => download("ZEMBRIX-REVERSE.PAT", reverse.stdout));
    const note = document.createElement("p");
    note.textContent = "The reverse script turns NEW back into OLD; rename it to ZEMBRIX.PAT to run it.";
    made.append(preview, down, back, note);
  }, (error) => {
    $("make-console").textContent = error.message;
  });
}

