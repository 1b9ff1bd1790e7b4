// The page: picks the files, has its one worker hold them, runs zembrix-check, zembrix,
// zembrix-diff and zembrix-convert there on them as on copies, and offers the results. Nothing
// here writes to the user's disk except a download or, after a confirmation, a write-back the
// user starts.
const GiB = 1024 * 1024 * 1024;
const kLargest = GiB; // the largest file the page takes
const kZipLimit = 4 * GiB; // the zip writer has no ZIP64
const kScriptName = "ZEMBRIX.PAT";

const $ = (id) => document.getElementById(id);
const decode = (bytes) => new TextDecoder("utf-8").decode(bytes);
const upperAZ = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());

// Files picked loose (not as one folder) lie in the page's tree in a folder of this name,
// which no script line can spell (a carriage return ends the line), so that no name from the
// root reaches them, as no name from the root reaches a user's folder that the page never saw.
const kLooseFolder = "\r";

const state = {
  // { path, tree, rel, shown, blob }: the path as picked; where it lies in the page's tree;
  // relative to the folder picked (for the zip and the write-back); as the script sees it
  // from its own folder (for the labels)
  files: [],
  scriptPath: null, // the script's place in the page's tree
  cwd: null, // the script's folder in the page's tree: the run's current directory
  pickedFolder: null, // the one folder picked, or null for loose files
  checked: false,
  busy: false,
  patched: [], // the files the last patch run changed: a file of `files` with its `size` (and `data` once made)
};

// --- The files held, with their CRC-32 -----------------------------------------------------

// Every file the page holds, with its size; the CRC-32 (to compare with what a patch's author
// publishes) follows from the worker once it holds them, after the check.
function showHeld(entries) {
  const list = $("held");
  list.replaceChildren();
  showHeld.generation = (showHeld.generation || 0) + 1;
  showHeld.items = entries.map(({ path, blob }) => {
    const item = document.createElement("li");
    item.textContent = `${path}: ${blob.size} bytes, CRC-32 …`;
    item.dataset.path = path;
    item.dataset.size = String(blob.size);
    list.append(item);
    return item;
  });
}

// Fills in the CRC-32 of the files shown that have none yet, from the worker's `set`, whose
// files are shown as `paths` (in the set's order). The CRC-32 values, in that order.
async function showCrcs(set, paths) {
  const generation = showHeld.generation;
  const items = (showHeld.items || []).filter((item) => !item.dataset.crc && paths.includes(item.dataset.path));
  if (items.length === 0) return [];
  try {
    const { crcs } = await ask({ type: "crcs", set });
    if (generation === showHeld.generation) {
      for (const item of items) {
        const crc = crcs[paths.indexOf(item.dataset.path)];
        item.textContent = `${item.dataset.path}: ${item.dataset.size} bytes, CRC-32 ${crc}`;
        item.dataset.crc = crc;
      }
    }
    return crcs;
  } catch (error) {
    for (const item of items) item.textContent = `${item.dataset.path}: ${item.dataset.size} bytes, CRC-32 not read (${error.message || error})`;
    return [];
  }
}

// --- Running a program -------------------------------------------------------------------

// The one worker, started with the page (it compiles the programs at once), and what it was
// asked and has not yet answered. Should it die, the next request starts another, and the sets
// it held are read again from the picked files.
let worker = null;
let nextId = 0;
const pending = new Map();
const heldSets = new Map(); // set -> the entries it was made of, to hold again in a new worker

function startWorker() {
  worker = new Worker(new URL("worker.js", import.meta.url), { type: "module" });
  worker.onmessage = ({ data }) => {
    if (data.type === "ready") {
      document.body.dataset.ready = "true";
      return;
    }
    const waiting = pending.get(data.id);
    if (!waiting) return;
    if (data.type === "progress") {
      waiting.progress?.(data.done, data.total);
      return;
    }
    if (data.type === "console") {
      waiting.console = data;
      waiting.shown?.(data);
      return;
    }
    pending.delete(data.id);
    if (data.type === "failed") waiting.reject(new Error(data.message));
    else waiting.resolve({ ...waiting.console, ...data });
  };
  worker.onerror = (event) => {
    event.preventDefault?.();
    worker.terminate();
    worker = null;
    heldSets.clear();
    for (const waiting of pending.values()) waiting.reject(new Error(event.message || "the worker failed"));
    pending.clear();
  };
}

// A request that the worker answers; for a run, `shown` gets its console and status as soon as
// it has ended, before the rest of the answer.
function ask(message, progress, shown) {
  if (worker === null) startWorker();
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, { resolve, reject, progress, shown });
    worker.postMessage({ ...message, id });
  });
}

// Has the worker hold `files` ({ path, tree, shown, blob, from }) as `set`, each read once here;
// a file with `from` is one the worker holds already in another set.
async function hold(set, files) {
  if (worker === null) startWorker();
  // The worker makes its memory ready for them while the browser reads them.
  const bytes = files.reduce((sum, { blob, from }) => (from && heldSets.has(from.set) ? sum : sum + blob.size), 0);
  worker.postMessage({ type: "expect", bytes });
  // All of them at once: the browser reads one while it hands over another.
  const copies = await Promise.all(
    files.map(async ({ path, tree, shown, blob, from }) => {
      if (from && heldSets.has(from.set)) return { path: tree ?? path, from };
      try {
        return { path: tree ?? path, data: await blob.arrayBuffer() };
      } catch (error) {
        throw new Error(`The browser could not read ${shown ?? path} (${error.name || error}). Choose the files again.`);
      }
    }),
  );
  worker.postMessage({ type: "hold", set, files: copies }, copies.filter((c) => c.data).map((c) => c.data));
  heldSets.set(set, files);
}

// The set as the worker holds it, held again if a new worker has taken over.
async function held(set, files) {
  if (!heldSets.has(set)) await hold(set, files);
}

// Runs `program` on the files of `set`; `scriptPath`, where given, is the file whose reading
// the progress follows; `shown` gets the console and the status first (see ask).
function runProgram(program, args, set, { progress, cwd, scriptPath, shown } = {}) {
  return ask({ type: "run", program, args, set, scriptPath, cwd }, progress, shown);
}

// What the page is doing, for whoever waits on it (the tests): checking, checked, patching,
// patched, making, made, or idle. When each phase began, and when the page had drawn the end of
// a run ("checked drawn", "patched drawn") and a check's verdict, which comes before its tables
// ("check verdict drawn"), in performance.now() milliseconds, for whoever measures the page
// (bench/web_bench.mjs).
const phaseTimes = (window.zembrixPhaseTimes = {});
function phase(name) {
  document.body.dataset.phase = name;
  phaseTimes[name] = performance.now();
  if (name === "checked" || name === "patched") noteDrawn(name);
}
function noteDrawn(name) {
  requestAnimationFrame(() => (phaseTimes[`${name} drawn`] = performance.now()));
}

function setBusy(busy) {
  state.busy = busy;
  $("check").disabled = busy || !state.scriptPath;
  $("patch").disabled = busy || !state.scriptPath || !state.checked;
  $("make").disabled = busy || !$("old-file").files.length || !$("new-file").files.length;
}

function showProgress(rowId, barId) {
  const row = $(rowId);
  const bar = $(barId);
  row.hidden = false;
  bar.removeAttribute("value");
  return {
    update(done, total) {
      bar.max = Math.max(total, 1);
      bar.value = Math.min(done, total);
    },
    done() {
      row.hidden = true;
    },
  };
}

// Runs `work(bar)` as one phase of the page: the buttons held and a progress bar shown while it
// runs, a failure handed to `failed`, and the phase `ended` set afterwards whatever happened.
async function inPhase(running, ended, barIds, work, failed) {
  setBusy(true);
  phase(running);
  const bar = showProgress(...barIds);
  try {
    await work(bar);
  } catch (error) {
    failed(error);
  } finally {
    bar.done();
    setBusy(false);
    phase(ended);
  }
}

// --- Choosing files ------------------------------------------------------------------------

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

// The format of a patch by its first bytes, or null.
async function patchFormat(blob) {
  const head = new TextDecoder("latin1").decode(await blob.slice(0, 5).arrayBuffer());
  if (head === "PATCH") return "IPS";
  if (head.startsWith("UPS1")) return "UPS";
  if (head.startsWith("BPS1")) return "BPS";
  return null;
}

async function takePicked(entries) {
  showHeld(entries);
  $("patch-info").hidden = true;
  $("patch-info").replaceChildren();
  if (entries.length === 2 && findScript(entries.map((e) => e.path)) === null) {
    try {
      const formats = await Promise.all(entries.map((e) => patchFormat(e.blob)));
      const which = formats.findIndex((f) => f !== null);
      if (which >= 0) return await takePatch(entries[which], formats[which], entries[1 - which]);
    } catch (error) {
      takeFiles([]);
      $("picked").textContent = `The patch could not be read (${error.message || error}).`;
      return;
    }
  }
  takeFiles(entries);
}

// A patch with the file it is for: the converter makes the script, which is then checked as
// any other. What the patch expects and what the file is stand side by side.
async function takePatch(patch, format, file) {
  const info = $("patch-info");
  const patchName = baseName(patch.path);
  const fileName = baseName(file.path);
  // The two side by side, so that the script and the messages name them as the user does.
  const [patchPath, filePath] = patchName === fileName ? [`patch/${patchName}`, `file/${fileName}`] : [patchName, fileName];
  const convertFiles = [
    { path: patchPath, blob: patch.blob },
    { path: filePath, blob: file.blob },
  ];
  await hold("convert", convertFiles);
  const fileCrc = (await showCrcs("convert", [patch.path, file.path]))[1] ?? "not read";
  const result = await runProgram("zembrix-convert", [patchPath, filePath], "convert");
  const said = decode(result.stdout) + decode(result.stderr);
  const expected = said.match(/(?:expects |is for this file: |makes this file \()(\d+) bytes with CRC-32 ([0-9A-F]{8})/);
  const intro = document.createElement("p");
  intro.textContent = `${patchName} is ${format === "IPS" ? "an" : "a"} ${format} patch.`;
  info.append(intro);
  if (format === "IPS") {
    const note = document.createElement("p");
    note.textContent = `An IPS patch names no file and holds no old bytes: the script's old bytes are taken from ${fileName} itself, so the check below cannot show that it is the wrong file.`;
    info.append(note);
  } else if (expected) {
    const table = document.createElement("table");
    table.className = "side-by-side";
    const head = table.createTHead().insertRow();
    for (const title of ["", "the patch expects", fileName]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    for (const [label, want, have] of [["size (bytes)", expected[1], String(file.blob.size)], ["CRC-32", expected[2], fileCrc]]) {
      const row = body.insertRow();
      row.insertCell().textContent = label;
      row.insertCell().textContent = want;
      row.insertCell().textContent = have;
    }
    info.append(table);
  }
  info.hidden = false;
  if (result.status !== 0) {
    const refused = document.createElement("p");
    refused.className = "warning";
    refused.textContent = decode(result.stderr).trim();
    info.append(refused);
    takeFiles([]);
    $("picked").textContent = `${patchName} cannot be used on ${fileName}: nothing was changed.`;
    return;
  }
  // What the converter noted (an IPS patch that finds most of its bytes there already).
  for (const line of decode(result.stderr).split("\n").filter((l) => l !== "")) {
    const note = document.createElement("p");
    note.className = "warning";
    note.textContent = line;
    info.append(note);
  }
  const script = result.stdout;
  const down = document.createElement("button");
  down.className = "secondary";
  // An IPS patch's script is checked against nothing but the file itself.
  down.textContent = format === "IPS" ? "Download the script (ZEMBRIX.PAT)" : "Download the verified script (ZEMBRIX.PAT)";
  down.addEventListener("click", () => download(kScriptName, script));
  info.append(down);
  // The file is held already: the check and the patch use the bytes the converter read.
  takeFiles([{ path: fileName, blob: file.blob, from: { set: "convert", path: filePath } }, { path: kScriptName, blob: new Blob([script]) }]);
}

function takeFiles(entries) {
  // entries: { path, blob } with paths as picked (a folder's name first, for a folder)
  const found = findScript(entries.map((e) => e.path));
  state.files = [];
  state.scriptPath = null;
  state.checked = false;
  state.patched = [];
  $("console").textContent = "";
  $("report").hidden = true;
  $("changes").replaceChildren();
  $("results").replaceChildren();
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
    return { path: e.path, tree, rel: tree.slice(tree.indexOf("/") + 1), shown: fromScript(state.cwd, tree), blob: e.blob, from: e.from };
  });
  heldSets.delete("picked");
  state.scriptPath = scriptTree;
  const others = entries.length - 1;
  picked.textContent = `${fromScript(state.cwd, scriptTree)} and ${others} other file${others === 1 ? "" : "s"} chosen.`;
  setBusy(false);
  check();
}

// `tree` as a name relative to the folder `from`, both places in the page's tree.
function fromScript(from, tree) {
  const a = from.split("/");
  const b = tree.split("/");
  let same = 0;
  while (same < a.length && same < b.length - 1 && a[same] === b[same]) ++same;
  return [...a.slice(same).map(() => ".."), ...b.slice(same)].join("/");
}

function fromInput(input) {
  return [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, blob: file }));
}

// A dropped folder is read entry by entry; a dropped file that has no entry (not every
// browser gives one) is taken as it is.
async function fromDrop(items) {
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

// --- Check ---------------------------------------------------------------------------------

// The console as the run wrote it. A long one is laid out in blocks of lines that the browser
// renders only when they scroll into view: its text is the same, but a run of 100,000 lines
// does not hold the page up while all of them are laid out.
const kBlockLines = 500;
function showRun(result, consoleId) {
  const box = $(consoleId);
  const text = decode(result.stderr);
  const lines = text.split("\n");
  if (lines.length <= 2 * kBlockLines) {
    box.textContent = text;
    return;
  }
  const blocks = [];
  for (let at = 0; at < lines.length; at += kBlockLines) {
    const block = document.createElement("span");
    block.className = "console-block";
    const part = lines.slice(at, at + kBlockLines);
    block.textContent = at + kBlockLines < lines.length ? `${part.join("\n")}\n` : part.join("\n");
    block.style.containIntrinsicSize = `auto ${part.length * 1.45}em`;
    blocks.push(block);
  }
  box.replaceChildren(...blocks);
}

function showReport(text, warning) {
  const report = $("report");
  report.replaceChildren();
  const p = document.createElement("p");
  p.textContent = text;
  report.append(p);
  if (warning) {
    const w = document.createElement("p");
    w.textContent = warning;
    report.append(w);
  }
  report.hidden = false;
}

// Lets the browser draw a frame that is due, then goes on in a task of its own (a message, which
// a browser does not hold back as it may a timeout).
function yieldToBrowser() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// The tables of --changes, from the list as the worker took it apart: per file, in the order
// of the list, its name, how many bytes it has, and the first rows ([offset, old, new]). Long
// tables are made kRowsPerTask rows at a time, so that the browser draws the verdict before them
// as soon as it can; they join the page together once all are made, unless a later check has
// begun its own tables meanwhile.
const kRowsPerTask = 200;
let tablesMade = 0;
async function changesTables(byFile) {
  const mine = ++tablesMade;
  const heading = document.createElement("h3");
  heading.textContent = byFile.length === 0 ? "No byte would change." : "Bytes that would change";
  const parts = [heading];
  for (const { name, count, rows } of byFile) {
    const wrap = document.createElement("div");
    wrap.className = "table-wrap";
    const table = document.createElement("table");
    const caption = table.createCaption();
    caption.textContent = `${name}: ${count} byte${count === 1 ? "" : "s"}`;
    const head = table.createTHead().insertRow();
    for (const title of ["Offset", "Old", "New"]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    for (let at = 0; at < rows.length; ++at) {
      if (at > 0 && at % kRowsPerTask === 0) await yieldToBrowser();
      const tr = body.appendChild(document.createElement("tr"));
      for (const cell of rows[at]) tr.appendChild(document.createElement("td")).textContent = cell;
    }
    wrap.append(table);
    if (count > rows.length) {
      const more = document.createElement("p");
      more.textContent = `… and ${count - rows.length} more bytes of ${name}.`;
      wrap.append(more);
    }
    parts.push(wrap);
  }
  if (mine === tablesMade) $("changes").replaceChildren(...parts);
}

async function check() {
  if (state.busy || !state.scriptPath) return;
  $("report").hidden = true;
  $("results").replaceChildren();
  $("changes").replaceChildren();
  $("console").textContent = "";
  const first = !heldSets.has("picked");
  await inPhase("checking", "checked", ["progress-row", "progress"], async (bar) => {
    await held("picked", state.files);
    // The console, which ends with the verdict, is shown as soon as the run has ended; the
    // tables of the bytes that would change follow.
    const shown = (run) => {
      showRun(run, "console");
      noteDrawn("check verdict");
    };
    const result = await runProgram("zembrix-check", ["--changes"], "picked", { progress: bar.update, cwd: state.cwd, scriptPath: state.scriptPath, shown });
    if (result.status !== 0) {
      showReport(decode(result.stdout).trim() || `The check stopped with exit status ${result.status}.`,
        "zembrix would stop at the same point: the bytes it wrote before it would stay written.");
    } else {
      await changesTables(result.changes);
    }
    state.checked = true;
  }, (error) => showReport(error.message));
  // The checksums come after the verdict, which they would only hold up.
  if (first && heldSets.has("picked")) showCrcs("picked", state.files.map((f) => f.path));
}

// --- Patch ---------------------------------------------------------------------------------

// Whether a browser would change this name when it saves a download.
function renamedByBrowser(name) {
  return /^ | $|\.$|[\x00-\x1f\x7f]/.test(name);
}

function baseName(path) {
  return path.slice(path.lastIndexOf("/") + 1);
}

function download(name, data) {
  const url = URL.createObjectURL(new Blob([data], { type: "application/octet-stream" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function zipChanged(files) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("zip_worker.js", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data.zip) resolve(data.zip);
      else reject(new Error(data.message));
    };
    Promise.all(files.map(async (f) => ({ path: f.rel, data: (await changedBytes(f)).slice(0) })))
      .then((copies) => worker.postMessage(copies, copies.map((f) => f.data)))
      .catch((error) => {
        worker.terminate();
        reject(error);
      });
  });
}

// A changed file's bytes, which the worker makes when they are first wanted (a patched copy of a
// large file costs time the verdict need not wait for), kept here from then on.
async function changedBytes(file) {
  if (file.data === undefined) file.data = (await ask({ type: "changed-file", path: file.tree })).data;
  return file.data;
}

async function writeBack(files, status) {
  const where = state.pickedFolder === null ? "the folder that holds the files you chose" : `the folder you chose, ${state.pickedFolder}`;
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
  const intro = document.createElement("p");
  if (changed.length === 0) {
    intro.textContent = "No file changed.";
    box.append(intro);
    return;
  }
  intro.textContent = `${changed.length} file${changed.length === 1 ? "" : "s"} changed in memory; your files on disk are unchanged.`;
  box.append(intro);
  const area = document.createElement("div");
  if (stopped) {
    const warning = document.createElement("p");
    warning.className = "warning";
    warning.textContent =
      "The run stopped with a failure: these copies hold only the bytes written before it, so they may be half patched.";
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
    button.textContent = `Download ${file.shown}`;
    button.addEventListener("click", async () => {
      try {
        download(baseName(file.path), await changedBytes(file));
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

async function patch() {
  if (state.busy || !state.scriptPath) return;
  $("report").hidden = true;
  $("results").replaceChildren();
  await inPhase("patching", "patched", ["progress-row", "progress"], async (bar) => {
    await held("picked", state.files);
    const shown = (run) => showRun(run, "console");
    const result = await runProgram("zembrix", [], "picked", { progress: bar.update, cwd: state.cwd, scriptPath: state.scriptPath, shown });
    const stopped = result.status !== 0;
    if (stopped) {
      showReport(decode(result.stdout).trim() || `The run stopped with exit status ${result.status}.`,
        "The in-memory copies hold the bytes written before the failure.");
    }
    // The worker names exactly the files whose bytes changed.
    const changed = result.changed.map((file) => ({ ...state.files.find((f) => f.tree === file.path), size: file.size }));
    state.patched = changed;
    offerResults(changed, stopped);
  }, (error) => showReport(error.message));
}

// --- Make a script ---------------------------------------------------------------------------

async function make() {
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

// --- Tabs and wiring -----------------------------------------------------------------------

function selectTab(tab) {
  for (const t of document.querySelectorAll('[role="tab"]')) {
    const selected = t === tab;
    t.setAttribute("aria-selected", String(selected));
    t.tabIndex = selected ? 0 : -1;
    $(t.getAttribute("aria-controls")).hidden = !selected;
  }
  tab.focus();
}

function start() {
  // The worker compiles the programs now, so that the first run finds them ready.
  startWorker();
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  for (const tab of tabs) {
    tab.addEventListener("click", () => selectTab(tab));
    tab.addEventListener("keydown", (event) => {
      const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
      if (step === undefined) return;
      event.preventDefault();
      selectTab(tabs[(tabs.indexOf(tab) + step + tabs.length) % tabs.length]);
    });
  }
  for (const id of ["pick-folder", "pick-files"]) {
    $(id).addEventListener("change", (event) => {
      phaseTimes.picked = performance.now();
      takePicked(fromInput(event.target));
    });
  }
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", async (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    try {
      await takePicked(await fromDrop([...event.dataTransfer.items]));
    } catch (error) {
      $("picked").textContent = `The dropped files could not be read (${error.name || error}).`;
    }
  });
  $("check").addEventListener("click", check);
  $("patch").addEventListener("click", patch);
  for (const id of ["old-file", "new-file"]) $(id).addEventListener("change", () => setBusy(state.busy));
  $("make").addEventListener("click", make);
  phase("idle");
  // Ready once the worker has its programs compiled and warmed (see worker.js).
}

start();
