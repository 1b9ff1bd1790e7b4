// The patch: zembrix on the picked files as on copies, and the changed copies offered: downloaded
// one by one or as a zip, or written back into a folder after a confirmation.
import { ToWorker } from "../protocol.js";
import { errorsOf, showReport, showRun } from "./check.js";
import { $, paragraph, showVerdict } from "./dom.js";
import { download, renamedByBrowser } from "./download.js";
import { isCurrent, state } from "./state.js";
import { inPhase } from "./tab_work.js";
import { baseName, counted, decode } from "./text.js";
import { ask, held, runProgram } from "./worker_link.js";
import { zipWorkerScript } from "../where.js";

const GiB = 1024 * 1024 * 1024;
const kZipLimit = 4 * GiB; // the zip writer has no ZIP64

function zipChanged(files) {
  return new Promise((resolve, reject) => {
    const { url, options } = zipWorkerScript();
    const worker = new Worker(url, options);
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data.zip) resolve(data.zip);
      else reject(new Error(data.message));
    };
    Promise.all(files.map(async (f) => ({ path: f.rel, data: (await changedBytes(f)).slice(0) })))
      .then((copies) =>
        worker.postMessage(
          copies,
          copies.map((f) => f.data),
        ),
      )
      .catch((error) => {
        worker.terminate();
        reject(error);
      });
  });
}

// A changed file's bytes, which the worker makes when they are first wanted (a patched copy of a
// large file costs time the verdict need not wait for), kept here from then on.
async function changedBytes(file) {
  if (file.data === undefined) file.data = (await ask({ type: ToWorker.changedFile, path: file.tree })).data;
  return file.data;
}

async function writeBack(files, status) {
  const where =
    state.pickedFolder === null
      ? "the folder that holds the files you chose"
      : `the folder you chose, ${state.pickedFolder}`;
  const sure = window.confirm(
    `Write ${files.length} changed file${files.length === 1 ? "" : "s"} back into a folder on your disk? ` +
      `Choose ${where}; the files there are replaced.`,
  );
  if (!sure) return;
  let folder;
  try {
    folder = await window.showDirectoryPicker({ mode: "readwrite" });
  } catch {
    status.textContent = "No folder was chosen; nothing was written.";
    return;
  }
  const done = [];
  for (const file of files) {
    try {
      let dir = folder;
      const parts = file.rel.split("/");
      for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part);
      const handle = await dir.getFileHandle(parts[parts.length - 1]);
      const writable = await handle.createWritable();
      await writable.write(await changedBytes(file));
      await writable.close();
      done.push(file.rel);
    } catch (error) {
      status.textContent = `Writing ${file.rel} failed (${error.name || error}); written before it: ${done.join(", ") || "none"}.`;
      return;
    }
  }
  status.textContent = `Written back: ${done.join(", ")}.`;
}

function offerResults(changed, stopped) {
  const box = $("results");
  box.replaceChildren();
  if (changed.length === 0) {
    box.append(paragraph("No file changed."));
    return;
  }
  box.append(
    paragraph(
      `${changed.length} file${changed.length === 1 ? "" : "s"} changed in memory; your files on disk are unchanged.`,
    ),
  );
  const area = document.createElement("div");
  if (stopped) {
    const warning = paragraph(
      "The run stopped with a failure: these copies hold only the bytes written before it, so they may be half patched.",
      "warning",
    );
    const label = document.createElement("label");
    const agree = document.createElement("input");
    agree.type = "checkbox";
    agree.id = "accept-partial";
    label.append(agree, " I understand; offer the half-patched copies");
    box.append(warning, label);
    area.hidden = true;
    agree.addEventListener("change", () => {
      area.hidden = !agree.checked;
    });
  }
  const status = document.createElement("p");
  status.setAttribute("role", "status");
  let renamed = false;
  for (const file of changed) {
    const button = document.createElement("button");
    button.className = "secondary";
    // An author's page names the patched file as the author wants it.
    const name = state.outputName ?? baseName(file.path);
    button.textContent = `Download ${state.outputName ?? file.shown}`;
    button.addEventListener("click", async () => {
      try {
        download(name, await changedBytes(file));
      } catch (error) {
        status.textContent = `${file.shown} could not be made (${error.message || error}).`;
      }
    });
    area.append(button);
    if (renamedByBrowser(baseName(file.path))) {
      renamed = true;
      const note = document.createElement("p");
      note.className = "warning";
      note.textContent = `Your browser may save ${JSON.stringify(baseName(file.path))} under another name (it begins or ends with a blank, ends with a dot, or holds a control character): the zip below keeps the name whole.`;
      area.append(note);
    }
  }
  const total = changed.reduce((n, f) => n + f.size, 0);
  if ((changed.length > 1 || renamed) && total < kZipLimit) {
    const zip = document.createElement("button");
    zip.textContent = "Download all as zembrix-patched.zip";
    zip.addEventListener("click", async () => {
      zip.disabled = true;
      status.textContent = "Making the zip…";
      try {
        download("zembrix-patched.zip", await zipChanged(changed));
        status.textContent = "";
      } catch (error) {
        status.textContent = `The zip could not be made: ${error.message}`;
      } finally {
        zip.disabled = false;
      }
    });
    area.append(zip);
  }
  if ("showDirectoryPicker" in window) {
    const back = document.createElement("button");
    back.className = "secondary";
    back.textContent = "Write the changed files back into a folder…";
    back.addEventListener("click", () => writeBack(changed, status));
    area.append(back);
  }
  area.append(status);
  box.append(area);
}

export async function patch() {
  if (state.busy || !state.scriptPath) return;
  const pick = state.pick;
  $("report").hidden = true;
  $("results").replaceChildren();
  showVerdict("verdict", "");
  const steps = {
    tab: "patch",
    pick,
    running: "patching",
    ended: "patched",
    bar: ["progress-row", "progress", "Reading the script"],
  };
  await inPhase(
    steps,
    async (bar) => {
      await held("picked", state.files);
      const shown = (run) => {
        if (isCurrent(pick)) showRun(run, "console");
      };
      const result = await runProgram("zembrix", [], "picked", {
        progress: bar.update,
        cwd: state.cwd,
        scriptPath: state.scriptPath,
        shown,
      });
      // A patch of an older pick shows nothing: not its console, its verdict or its files.
      if (!isCurrent(pick)) return;
      const stopped = result.status !== 0;
      // The worker names exactly the files whose bytes changed.
      const changed = result.changed.map((file) => ({
        ...state.files.find((f) => f.tree === file.path),
        size: file.size,
      }));
      const files =
        changed.length === 0
          ? "no file changed"
          : `${counted(changed.length, "file")} changed in memory, not yet saved`;
      const errors = errorsOf(result);
      if (stopped) {
        showVerdict(
          "verdict",
          `The run stopped with a failure: ${changed.length === 0 ? "no file changed" : `${files}, half patched`}`,
        );
        showReport(
          decode(result.stdout).trim() || `The run stopped with exit status ${result.status}.`,
          "The in-memory copies hold the bytes written before the failure.",
        );
      } else {
        showVerdict("verdict", `Patched: ${files}${errors === null ? "" : `; ${counted(errors, "error")}`}`);
        // The check's tables are now what the run changed.
        const title = $("changes-title");
        if (title)
          title.textContent = title.textContent === "No byte would change." ? "No byte changed." : "Bytes changed";
      }
      state.patched = changed;
      offerResults(changed, stopped);
    },
    (error) => {
      showVerdict("verdict", "The patch did not run; the reason is below.");
      showReport(error.message);
    },
  );
}
