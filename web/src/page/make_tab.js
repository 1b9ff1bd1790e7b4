// The tab that makes a script from two files: zembrix-diff, both ways, on the two files under the
// names the user picked them by.
import { kLargest, kScriptName } from "../protocol.js";
import { $, paragraph, showVerdict } from "./dom.js";
import { download } from "./download.js";
import { phase } from "./phase.js";
import { state } from "./state.js";
import { inPhase, setMaking } from "./tab_work.js";
import { counted, decode } from "./text.js";
import { hold, runProgram } from "./worker_link.js";

// A file chosen anew: what was made of the files before is gone, and a make still running for
// them shows nothing.
export function newMakePick() {
  state.makePick += 1;
  $("made").replaceChildren();
  $("make-console").textContent = "";
  showVerdict("make-verdict", "");
  setMaking(false);
}

// The paths the two files have in the page: their names as picked, as zembrix-diff is given two
// files of one folder; two of the same name as from two folders, old/ and new/.
function pathsOf(oldFile, newFile) {
  if (oldFile.name === newFile.name) return [`old/${oldFile.name}`, `new/${newFile.name}`];
  return [oldFile.name, newFile.name];
}

function changedBytes(script) {
  return script.split("\r\n").filter((line) => line.startsWith("PATCHBYTE=")).length;
}

export async function make() {
  if (state.making) return;
  const oldFile = $("old-file").files[0];
  const newFile = $("new-file").files[0];
  const pick = state.makePick;
  const made = $("made");
  made.replaceChildren();
  $("make-console").textContent = "";
  showVerdict("make-verdict", "");
  for (const file of [oldFile, newFile]) {
    if (file.size > kLargest) {
      $("make-console").textContent = `${file.name} is larger than 1 GiB, the most this page takes.`;
      phase("made");
      return;
    }
  }
  const steps = { tab: "make", pick, running: "making", ended: "made", bar: ["make-progress-row", "make-progress"] };
  await inPhase(
    steps,
    async (bar, current) => {
      const [oldPath, newPath] = pathsOf(oldFile, newFile);
      const name = $("script-name").value;
      const options = name === "" ? [] : ["--name", name];
      await hold("make", [
        { path: oldPath, blob: oldFile },
        { path: newPath, blob: newFile },
      ]);
      const results = [];
      for (const extra of [[], ["--reverse"]]) {
        results.push(
          await runProgram("zembrix-diff", [...options, ...extra, oldPath, newPath], "make", { progress: bar.update }),
        );
      }
      if (!current()) return;
      const [forward, reverse] = results;
      $("make-console").textContent = decode(forward.stderr) || (forward.status === 0 ? "The scripts are ready." : "");
      if (forward.status !== 0 || reverse.status !== 0) {
        showVerdict("make-verdict", "No script was made; the reason is below.");
        return;
      }
      const text = decode(forward.stdout);
      const count = changedBytes(text);
      showVerdict(
        "make-verdict",
        count === 0
          ? `${oldFile.name} and ${newFile.name} are the same: the script changes nothing.`
          : `Made the scripts: ${counted(count, "byte")} of ${oldFile.name} change.`,
      );
      const preview = document.createElement("pre");
      preview.className = "console";
      preview.tabIndex = 0;
      preview.setAttribute("aria-label", "The start of the script");
      const lines = text.split("\r\n");
      preview.textContent =
        lines.slice(0, 12).join("\n") + (lines.length > 13 ? `\n… ${lines.length - 13} more lines` : "");
      const down = document.createElement("button");
      down.textContent = "Download ZEMBRIX.PAT";
      down.addEventListener("click", () => download(kScriptName, forward.stdout));
      const back = document.createElement("button");
      back.className = "secondary";
      back.textContent = "Download the reverse script (ZEMBRIX-REVERSE.PAT)";
      back.addEventListener("click", () => download("ZEMBRIX-REVERSE.PAT", reverse.stdout));
      made.append(
        preview,
        down,
        back,
        paragraph("The reverse script turns NEW back into OLD; rename it to ZEMBRIX.PAT to run it."),
      );
      if (count === 0) made.append(paragraph("The two files are the same: the script changes nothing."));
    },
    (error) => {
      $("make-console").textContent = error.message;
      showVerdict("make-verdict", "No script was made; the reason is below.");
    },
  );
}
