// The tab that makes a script or a patch from two files: zembrix-diff on the two files under the
// names the user picked them by, both ways for a script (two files of the same size), or
// `--to FORMAT -o OUT` for an IPS, UPS, BPS, VCDIFF or APS patch (two files of any size).
import { ToWorker, kLargest, kScriptName } from "../protocol.js";
import { $, paragraph, showVerdict } from "./dom.js";
import { download } from "./download.js";
import { phase } from "./phase.js";
import { state } from "./state.js";
import { inPhase, setMaking } from "./tab_work.js";
import { counted, decode, patchFileName } from "./text.js";
import { ask, hold, runProgram } from "./worker_link.js";

// The patches the tab makes, by the name zembrix-diff --to takes (the value of #make-format), as
// the page names them.
const kPatchFormats = Object.freeze({
  ips: "IPS",
  ups: "UPS",
  bps: "BPS",
  vcdiff: "VCDIFF",
  ppf: "PPF",
  rup: "RUP",
  "aps-n64": "APS-N64",
  "aps-gba": "APS-GBA",
});

// A file chosen anew: what was made of the files before is gone, and a make still running for
// them shows nothing.
export function newMakePick() {
  state.makePick += 1;
  $("made").replaceChildren();
  $("make-console").textContent = "";
  showVerdict("make-verdict", "");
  setMaking(false);
}

// What to make chosen: the choices that go with it shown, the others hidden, and the button named
// for it.
export function showMakeChoice() {
  const format = $("make-format").value;
  const script = !(format in kPatchFormats);
  $("script-name-row").hidden = !script;
  $("make-level-row").hidden = script;
  $("make-secondary-row").hidden = format !== "vcdiff";
  $("make").textContent = script ? "Make the scripts" : `Make the ${kPatchFormats[format]} patch`;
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

// The console of a run: what the program said, or that all went well.
function showConsole(result, ready) {
  $("make-console").textContent = decode(result.stderr) || (result.status === 0 ? ready : "");
}

// The script and its reverse, as zembrix-diff writes them without --to.
async function makeScripts(bar, current, { oldFile, newFile, oldPath, newPath }) {
  const made = $("made");
  const name = $("script-name").value;
  const options = name === "" ? [] : ["--name", name];
  const results = [];
  for (const extra of [[], ["--reverse"]]) {
    results.push(
      await runProgram("zembrix-diff", [...options, ...extra, oldPath, newPath], "make", { progress: bar.update }),
    );
  }
  if (!current()) return;
  const [forward, reverse] = results;
  showConsole(forward, "The scripts are ready.");
  if (forward.status !== 0 || reverse.status !== 0) {
    showVerdict("make-verdict", "No script was made; the reason is below.");
    if (oldFile.size !== newFile.size) {
      made.append(
        paragraph(
          "A script keeps the size of the file: for files of different sizes, choose a patch under “What to make”.",
        ),
      );
    }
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
  down.textContent = `Download ${kScriptName}`;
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
}

// The patch of `format`, as zembrix-diff --to FORMAT -o OUT writes it: read back and applied to
// OLD before it is kept, so a patch made gives NEW.
async function makePatch(bar, current, { oldFile, newFile, oldPath, newPath }, format) {
  const shown = kPatchFormats[format];
  const out = patchFileName(oldFile.name, newFile.name, format);
  const options = ["--to", format];
  if ($("make-level").value !== "") options.push(`-${$("make-level").value}`);
  if (format === "vcdiff") options.push("-S", $("make-secondary").value);
  const result = await runProgram("zembrix-diff", [...options, "-o", out, oldPath, newPath], "make", {
    progress: bar.update,
  });
  const kept = result.status === 0 && result.made.some((m) => m.path === out);
  // The patch is taken at once: the worker keeps a run's files only until a later run changes any.
  const patch = kept ? (await ask({ type: ToWorker.changedFile, set: "make", path: out })).data : null;
  if (!current()) return;
  showConsole(result, "The patch is ready.");
  if (patch === null) {
    showVerdict("make-verdict", "No patch was made; the reason is below.");
    return;
  }
  const size = patch.byteLength;
  showVerdict(
    "make-verdict",
    `Made the ${shown} patch: ${counted(size, "byte")}, which turns ${oldFile.name} (${counted(oldFile.size, "byte")}) into ${newFile.name} (${counted(newFile.size, "byte")}).`,
  );
  const down = document.createElement("button");
  down.textContent = `Download ${out} (${counted(size, "byte")})`;
  down.addEventListener("click", () => download(out, patch));
  const sealed = "It checks the file it is given by its size and CRC-32, and the file it makes by its CRC-32.";
  const checks = {
    ips: "An IPS patch checks nothing: given another file, it changes that one too.",
    ups: sealed,
    bps: sealed,
    vcdiff: "It checks each window it makes by its Adler-32, but not the file it is given.",
    ppf: "It carries the original bytes of every byte it changes, so that it can turn the file back, and checks the file it is given by 1024 of its bytes where the file holds them.",
    rup: "It checks the file it is given and the file it makes by their sizes and MD5s, and works both ways.",
    "aps-n64":
      "Made of an N64 ROM, it checks the ROM's cart ID, country and header CRCs, and nothing else; of another file, nothing.",
    "aps-gba":
      "It checks the file it is given by its size and the CRC16 of each 64 KiB block it changes, and each block it makes.",
  };
  $("made").append(
    down,
    paragraph(
      `zembrix-diff read the patch back and applied it to ${oldFile.name} before it kept it: it gives ${newFile.name} byte for byte. ${checks[format]}`,
    ),
  );
}

export async function make() {
  if (state.making) return;
  const oldFile = $("old-file").files[0];
  const newFile = $("new-file").files[0];
  const format = $("make-format").value;
  const pick = state.makePick;
  $("made").replaceChildren();
  $("make-console").textContent = "";
  showVerdict("make-verdict", "");
  const nothing =
    format in kPatchFormats ? "No patch was made; the reason is below." : "No script was made; the reason is below.";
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
      await hold("make", [
        { path: oldPath, blob: oldFile },
        { path: newPath, blob: newFile },
      ]);
      const files = { oldFile, newFile, oldPath, newPath };
      if (format in kPatchFormats) await makePatch(bar, current, files, format);
      else await makeScripts(bar, current, files);
    },
    (error) => {
      $("make-console").textContent = error.message;
      showVerdict("make-verdict", nothing);
    },
  );
}
