// The page's side of its one worker (protocol.js): started with the page (it compiles the
// programs at once), asked and answered by request, and the sets of files it holds.
import { ToPage, ToWorker } from "../protocol.js";
import { workerScript } from "../where.js";

// The worker, what it was asked and has not yet answered, and the sets it holds (each with the
// entries it was made of, to hold again in a new worker). Should it die, the next request starts
// another, and the sets it held are read again from the picked files. Each tab's work belongs to
// its picks: `epochs` counts, per tab, the picks that cancelled what came before them.
const link = { worker: null, nextId: 0, pending: new Map(), heldSets: new Map(), epochs: { patch: 0, make: 0 } };

// The tab a set of files belongs to: the make tab's own, or the patch tab's ("picked", "convert").
const tabOf = (set) => (set === "make" ? "make" : "patch");

function stopWorker(why) {
  link.worker.terminate();
  link.worker = null;
  link.heldSets.clear();
  // Answers that will never come: each waiting request fails with `why`, which only the other
  // tab's work shows (a tab's own older work is no longer current, and shows nothing).
  for (const waiting of link.pending.values()) waiting.reject(new Error(why));
  link.pending.clear();
}

// A new pick in `tab`: what the tab's older picks still have the worker do is cancelled (a run
// cannot be interrupted, so the worker is stopped and a new one takes over; its programs are
// compiled again while the new files are read), and files of theirs still being read are never
// handed over. Work of the other tab that the stop cuts short fails with a line that says so.
export function cancelWork(tab) {
  link.epochs[tab] += 1;
  if (link.worker === null) return false;
  const busy = [...link.pending.values()].some((waiting) => waiting.tab === tab);
  if (!busy) return false;
  stopWorker("it was stopped when other files were chosen: try again");
  document.body.dataset.cancelled = String(Number(document.body.dataset.cancelled ?? 0) + 1);
  return true;
}

export function startWorker() {
  const { url, options } = workerScript();
  link.worker = new Worker(url, options);
  link.worker.onmessage = ({ data }) => {
    if (data.type === ToPage.ready) {
      document.body.dataset.ready = "true";
      return;
    }
    const waiting = link.pending.get(data.id);
    if (!waiting) return;
    if (data.type === ToPage.progress) {
      waiting.progress?.(data.done, data.total);
      return;
    }
    if (data.type === ToPage.console) {
      waiting.console = data;
      waiting.shown?.(data);
      return;
    }
    link.pending.delete(data.id);
    if (data.type === ToPage.failed) waiting.reject(new Error(data.message));
    else waiting.resolve({ ...waiting.console, ...data });
  };
  link.worker.onerror = (event) => {
    event.preventDefault?.();
    const why = event.message || "the worker failed";
    for (const waiting of link.pending.values()) waiting.reject(new Error(why));
    link.pending.clear();
    stopWorker(why);
  };
}

// A request that the worker answers; for a run, `shown` gets its console and status as soon as
// it has ended, before the rest of the answer.
export function ask(message, progress, shown) {
  if (link.worker === null) startWorker();
  return new Promise((resolve, reject) => {
    const id = ++link.nextId;
    link.pending.set(id, { resolve, reject, progress, shown, tab: tabOf(message.set) });
    link.worker.postMessage({ ...message, id });
  });
}

// Has the worker hold `files` ({ path, tree, shown, blob, from }) as `set`, each read once here;
// a file with `from` is one the worker holds already in another set.
export async function hold(set, files) {
  const tab = tabOf(set);
  const epoch = link.epochs[tab];
  if (link.worker === null) startWorker();
  // The worker makes its memory ready for them while the browser reads them.
  const bytes = files.reduce((sum, { blob, from }) => (from && link.heldSets.has(from.set) ? sum : sum + blob.size), 0);
  link.worker.postMessage({ type: ToWorker.expect, bytes });
  // All of them at once: the browser reads one while it hands over another.
  const copies = await Promise.all(
    files.map(async ({ path, tree, shown, blob, from }) => {
      if (from && link.heldSets.has(from.set)) return { path: tree ?? path, from };
      try {
        return { path: tree ?? path, data: await blob.arrayBuffer() };
      } catch (error) {
        throw new Error(
          `The browser could not read ${shown ?? path} (${error.name || error}). Choose the files again.`,
          {
            cause: error,
          },
        );
      }
    }),
  );
  // Files of an older pick are not handed over: the worker may hold a newer pick's already.
  if (epoch !== link.epochs[tab]) throw new Error("other files were chosen");
  if (link.worker === null) startWorker();
  link.worker.postMessage(
    { type: ToWorker.hold, set, files: copies },
    copies.filter((c) => c.data).map((c) => c.data),
  );
  link.heldSets.set(set, files);
}

// The set as the worker holds it, held again if a new worker has taken over.
export async function held(set, files) {
  if (!link.heldSets.has(set)) await hold(set, files);
}

// Whether the worker holds `set`; and a set that is to be held again at its next use.
export const holds = (set) => link.heldSets.has(set);
export const forget = (set) => link.heldSets.delete(set);

// Runs `program` on the files of `set`; `scriptPath`, where given, is the file whose reading
// the progress follows; `shown` gets the console and the status first (see ask).
export function runProgram(program, args, set, { progress, cwd, scriptPath, shown } = {}) {
  return ask({ type: ToWorker.run, program, args, set, scriptPath, cwd }, progress, shown);
}
