// What the page keeps between its steps, and how it shows what it is doing: the phase, for
// whoever waits on it (the tests, the benchmark), the buttons it holds and the progress bar.
export const $ = (id) => document.getElementById(id);
export const decode = (bytes) => new TextDecoder("utf-8").decode(bytes);
export const upperAZ = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());

export const state = {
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
  $("patch").disabled = busy || !state.scriptPath || !state.checked;
  $("make").disabled = busy || !$("old-file").files.length || !$("new-file").files.length;
}

export function showProgress(rowId, barId) {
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
export async function inPhase(running, ended, barIds, work, failed) {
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


// Lets the browser draw a frame that is due, then goes on in a task of its own (a message, which
// a browser does not hold back as it may a timeout).
export function yieldToBrowser() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}
