// The check: zembrix-check --changes on the picked files, its console, and the tables of the
// bytes a run would change.
import { $, decode, inPhase, noteDrawn, state, yieldToBrowser } from "./state.js";
import { showCrcs } from "./held_list.js";
import { held, holds, runProgram } from "./worker_link.js";


// The console as the run wrote it. A long one is laid out in blocks of lines that the browser
// renders only when they scroll into view: its text is the same, but a run of 100,000 lines
// does not hold the page up while all of them are laid out.
const kBlockLines = 500;
export function showRun(result, consoleId) {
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

export function showReport(text, warning) {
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

// The tables of --changes, from the list as the worker took it apart: per file, in the order
// of the list, its name, how many bytes it has, and the first rows ([offset, old, new]). Long
// tables are made kRowsPerTask rows at a time, so that the browser draws the verdict before them
// as soon as it can; they join the page together once all are made, unless a later check has
// begun its own tables meanwhile.
const kRowsPerTask = 200;
// How many checks have begun their tables: only the latest joins the page.
const tables = { begun: 0 };
async function changesTables(byFile) {
  const mine = ++tables.begun;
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
  if (mine === tables.begun) $("changes").replaceChildren(...parts);
}

export async function check() {
  if (state.busy || !state.scriptPath) return;
  $("report").hidden = true;
  $("results").replaceChildren();
  $("changes").replaceChildren();
  $("console").textContent = "";
  const first = !holds("picked");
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
  if (first && holds("picked")) showCrcs("picked", state.files.map((f) => f.path));
}

