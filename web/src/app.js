// The page: picks the files, has its one worker hold them, runs zembrix-check, zembrix,
// zembrix-diff and zembrix-convert there on them as on copies, and offers the results. Nothing
// here writes to the user's disk except a download or, after a confirmation, a write-back the
// user starts. Each concern is a module of page/; the worker's are in worker/.
import { check } from "./page/check.js";
import { fromDrop, fromInput, takePicked } from "./page/choosing.js";
import { make, newMakePick, showMakeChoice } from "./page/make_tab.js";
import { patch } from "./page/patching.js";
import { $ } from "./page/dom.js";
import { phase, phaseTimes } from "./page/phase.js";
import { startWorker } from "./page/worker_link.js";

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
  for (const id of ["old-file", "new-file"]) $(id).addEventListener("change", newMakePick);
  $("make-format").addEventListener("change", showMakeChoice);
  showMakeChoice();
  $("make").addEventListener("click", make);
  phase("idle");
  // Ready once the worker has its programs compiled and warmed (see worker.js).
}

start();
