// A tab's work: its buttons held while it runs, and each of its steps run as one phase with a
// progress bar. What differs between the two tabs is a row of kTabs.
import { $ } from "./dom.js";
import { phase } from "./phase.js";
import { showProgress } from "./progress.js";
import { isCurrent, isCurrentMake, state } from "./state.js";

// The patch tab's buttons: Check once a script is chosen, Patch once it is checked (and, where
// the script turns a file back, once the user has chosen that).
export function setBusy(busy) {
  state.busy = busy;
  $("check").disabled = busy || !state.scriptPath;
  $("patch").disabled = busy || !state.scriptPath || !state.checked || (state.turnsBack && !state.turnBackChosen);
}

// The make tab's button: Make once both files are chosen.
export function setMaking(making) {
  state.making = making;
  $("make").disabled = making || !$("old-file").files.length || !$("new-file").files.length;
}

// Each tab: how its buttons are held, and whether a pick of it is still the current one.
const kTabs = Object.freeze({
  patch: { hold: setBusy, isCurrent },
  make: { hold: setMaking, isCurrent: isCurrentMake },
});

// Runs `work(bar, current)` as one phase of `tab` ("patch", "make") for its pick `pick`: the
// buttons held and the progress bar `bar` ([rowId, barId, label]) shown while it runs, a failure
// handed to `failed`, and the phase `ended` set afterwards whatever happened; unless a newer pick
// has taken over meanwhile, which has the tab to itself from then on. `current()` tells the work
// whether its pick is still the current one.
export async function inPhase({ tab, pick, running, ended, bar: barIds }, work, failed) {
  const { hold, isCurrent: isCurrentPick } = kTabs[tab];
  const current = () => isCurrentPick(pick);
  hold(true);
  phase(running);
  const bar = showProgress(...barIds);
  try {
    await work(bar, current);
  } catch (error) {
    if (current()) failed(error);
  } finally {
    if (current()) {
      bar.done();
      hold(false);
      phase(ended);
    }
  }
}
