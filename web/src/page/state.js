// What the page keeps between its steps, and how it shows what it is doing: the phase, for
// whoever waits on it (the tests, the benchmark), the buttons it holds and the progress bar.
export const $ = (id) => document.getElementById(id);
export const decode = (bytes) => new TextDecoder("utf-8").decode(bytes);
export const upperAZ = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());
// A paragraph of `text`, of the class `className` where given.
export function paragraph(text, className) {
  const p = document.createElement("p");
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

export const state = {
  // { path, tree, rel, shown, blob }: the path as picked; where it lies in the page's tree;
  // relative to the folder picked (for the zip and the write-back); as the script sees it
  // from its own folder (for the labels)
  files: [],
  scriptPath: null, // the script's place in the page's tree
  cwd: null, // the script's folder in the page's tree: the run's current directory
  pickedFolder: null, // the one folder picked, or null for loose files
  checked: false,
  busy: false, // the patch tab's work runs
  making: false, // the make tab's work runs
  // Where the script turns a file back (a UPS patch given the file it makes): whether the user
  // has chosen that; Patch waits for the choice.
  turnsBack: false,
  turnBackChosen: false,
  patched: [], // the files the last patch run changed: a file of `files` with its `size` (and `data` once made)
  // Each pick of files in the patch tab, and each pair of files in the make tab, begins a
  // generation of its own; what was begun for an older one is never shown.
  pick: 0,
  makePick: 0,
  // On an author's page, the name the patched file is downloaded by.
  outputName: null,
};

export const isCurrent = (pick) => pick === state.pick;


// What the page is doing, for whoever waits on it (the tests): checking, checked, patching,
// patched, making, made, or idle. When each phase began, and when the page had drawn the end of
// a run ("checked drawn", "patched drawn") and a check's verdict, which comes before its tables
// ("check verdict drawn"), in performance.now() milliseconds, for whoever measures the page
// (bench/web_bench.mjs).
export const phaseTimes = (window.zembrixPhaseTimes = {});
export function phase(name) {
  document.body.dataset.phase = name;
  phaseTimes[name] = performance.now();
  if (name === "checked" || name === "patched") noteDrawn(name);
}
export function noteDrawn(name) {
  requestAnimationFrame(() => (phaseTimes[`${name} drawn`] = performance.now()));
}

export function setBusy(busy) {
  state.busy = busy;
  $("check").disabled = busy || !state.scriptPath;
  $("patch").disabled = busy || !state.scriptPath || !state.checked || (state.turnsBack && !state.turnBackChosen);
}

export function setMaking(making) {
  state.making = making;
  $("make").disabled = making || !$("old-file").files.length || !$("new-file").files.length;
}

// The one plain line that says what happened, above the details; read out by screen readers
// (the element is a live region) and scrolled into view.
export function showVerdict(id, text) {
  const line = $(id);
  line.textContent = text;
  line.hidden = text === "";
  if (text !== "") line.scrollIntoView({ block: "nearest" });
}

// "1 byte", "1,000 bytes".
export const counted = (n, what) => `${n.toLocaleString("en-US")} ${what}${n === 1 ? "" : "s"}`;

export function showProgress(rowId, barId, label) {
  const row = $(rowId);
  const bar = $(barId);
  if (label !== undefined) row.querySelector("label").textContent = label;
  row.hidden = false;
  bar.removeAttribute("value");
  row.scrollIntoView({ block: "nearest" });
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

// Runs `work(bar)` as one phase of the patch tab for the pick `pick`: the buttons held and a
// progress bar shown while it runs, a failure handed to `failed`, and the phase `ended` set
// afterwards whatever happened; unless a newer pick has taken over meanwhile, which has the
// tab to itself from then on.
export async function inPhase(pick, running, ended, barIds, work, failed) {
  setBusy(true);
  phase(running);
  const bar = showProgress(...barIds);
  try {
    await work(bar);
  } catch (error) {
    if (isCurrent(pick)) failed(error);
  } finally {
    if (isCurrent(pick)) {
      bar.done();
      setBusy(false);
      phase(ended);
    }
  }
}

// The same for the make tab, whose pair of files is `pick` of state.makePick.
export async function inMakePhase(pick, work, failed) {
  setMaking(true);
  phase("making");
  const bar = showProgress("make-progress-row", "make-progress");
  const current = () => pick === state.makePick;
  try {
    await work(bar, current);
  } catch (error) {
    if (current()) failed(error);
  } finally {
    if (current()) {
      bar.done();
      setMaking(false);
      phase("made");
    }
  }
}


// Goes on once the browser has drawn its next frame (a task after it), or after 100 ms where it
// draws none (a page in the background).
export function afterNextFrame() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      yieldToBrowser().then(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

// Lets the browser draw a frame that is due, then goes on in a task of its own (a message, which
// a browser does not hold back as it may a timeout).
export function yieldToBrowser() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}
