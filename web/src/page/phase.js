// What the page is doing, for whoever waits on it (the tests): checking, checked, patching,
// patched, converting, applied, making, made, or idle, as the body's data-phase. When each phase
// began, and when the page had drawn the end of a run ("checked drawn", "patched drawn") and a
// check's verdict, which comes before its tables ("check verdict drawn"), in performance.now()
// milliseconds, for whoever measures the page (bench/web_bench.mjs); "picked" is the pick's
// change event.
export const phaseTimes = (window.zembrixPhaseTimes = {});

export function phase(name) {
  document.body.dataset.phase = name;
  phaseTimes[name] = performance.now();
  if (name === "checked" || name === "patched") noteDrawn(name);
}

export function noteDrawn(name) {
  requestAnimationFrame(() => (phaseTimes[`${name} drawn`] = performance.now()));
}
