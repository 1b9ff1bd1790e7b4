// The check: zembrix-check --changes on the picked files, its console, and the tables of the
// bytes a run would change.
import { $, paragraph, showVerdict } from "./dom.js";
import { afterNextFrame, yieldToBrowser } from "./frames.js";
import { showCrcs } from "./held_list.js";
import { noteDrawn } from "./phase.js";
import { isCurrent, state } from "./state.js";
import { inPhase } from "./tab_work.js";
import { counted, decode } from "./text.js";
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
  report.append(paragraph(text));
  if (warning) report.append(paragraph(warning));
  report.hidden = false;
}

// The tables of --changes, from the list as the worker took it apart: per file, in the order
// of the list, its name, how many bytes it has, and the first rows ([offset, old, new]). They
// are begun once the verdict has been drawn, and made kRowsPerTask rows at a time, so that the
// page answers while there are many; they join the page together once all are made, unless a
// later check has begun its own tables meanwhile.
const kRowsPerTask = 2000;
// How many checks have begun their tables: only the latest joins the page.
const tables = { begun: 0 };
async function changesTables(byFile, pick) {
  const mine = ++tables.begun;
  await afterNextFrame();
  const heading = document.createElement("h3");
  heading.id = "changes-title";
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
      wrap.append(paragraph(`… and ${count - rows.length} more bytes of ${name}.`));
    }
    parts.push(wrap);
  }
  if (mine === tables.begun && isCurrent(pick)) $("changes").replaceChildren(...parts);
}

// How many errors the run's console counted ("2 Error(s) occurred!").
export function errorsOf(run) {
  const counts = [...decode(run.stderr).matchAll(/^(\d+) Error\(s\) occurred!/gm)];
  return counts.length === 0 ? null : Number(counts[counts.length - 1][1]);
}

const errorsText = (errors) => (errors === null ? "" : `; ${counted(errors, "error")}`);

// "1,000 bytes of game.rom", "1 byte of a.bin and 3 bytes of b.bin".
function bytesOf(byFile) {
  const parts = byFile.map(({ name, count }) => `${counted(count, "byte")} of ${name}`);
  return parts.length <= 1 ? parts.join("") : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

// The report's first line, for the verdict above it.
const firstLine = (text) => text.split("\n")[0];

export async function check() {
  if (state.busy || !state.scriptPath) return;
  const pick = state.pick;
  $("report").hidden = true;
  $("results").replaceChildren();
  $("changes").replaceChildren();
  $("console").textContent = "";
  showVerdict("verdict", "");
  const first = !holds("picked");
  const steps = {
    tab: "patch",
    pick,
    running: "checking",
    ended: "checked",
    bar: ["progress-row", "progress", "Reading the script"],
  };
  await inPhase(
    steps,
    async (bar) => {
      await held("picked", state.files);
      // The console, which ends with the verdict, is shown as soon as the run has ended; the
      // tables of the bytes that would change follow.
      const shown = (run) => {
        if (!isCurrent(pick)) return;
        showRun(run, "console");
        noteDrawn("check verdict");
      };
      const result = await runProgram("zembrix-check", ["--changes"], "picked", {
        progress: bar.update,
        cwd: state.cwd,
        scriptPath: state.scriptPath,
        shown,
      });
      if (!isCurrent(pick)) return;
      if (result.status !== 0) {
        const report = decode(result.stdout).trim() || `The check stopped with exit status ${result.status}.`;
        showVerdict("verdict", `The check stopped with a failure: ${firstLine(report)}`);
        showReport(report, "zembrix would stop at the same point: the bytes it wrote before it would stay written.");
      } else {
        const errors = errorsText(errorsOf(result));
        showVerdict(
          "verdict",
          result.changes.length === 0
            ? `Would change no byte${errors}`
            : `Would change ${bytesOf(result.changes)}${errors}`,
        );
        await changesTables(result.changes, pick);
      }
      state.checked = true;
    },
    (error) => {
      showVerdict("verdict", "The check did not run; the reason is below.");
      showReport(error.message);
    },
  );
  // The checksums come after the verdict, which they would only hold up.
  if (isCurrent(pick) && first && holds("picked"))
    showCrcs(
      "picked",
      state.files.map((f) => f.path),
    );
}
