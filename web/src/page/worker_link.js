// The page's side of its one worker (protocol.js): started with the page (it compiles the
// programs at once), asked and answered by request, and the sets of files it holds.
import { ToPage, ToWorker } from "../protocol.js";


// The worker, what it was asked and has not yet answered, and the sets it holds (each with the
// entries it was made of, to hold again in a new worker). Should it die, the next request starts
// another, and the sets it held are read again from the picked files.
const link = { worker: null, nextId: 0, pending: new Map(), heldSets: new Map() };

export function startWorker() {
  link.worker = new Worker(new URL("../worker.js", import.meta.url), { type: "module" });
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
    link.worker.terminate();
    link.worker = null;
    link.heldSets.clear();
    for (const waiting of link.pending.values()) waiting.reject(new Error(event.message || "the worker failed"));
    link.pending.clear();
  };
}

// A request that the worker answers; for a run, `shown` gets its console and status as soon as
// it has ended, before the rest of the answer.
export function ask(message, progress, shown) {
  if (link.worker === null) startWorker();
  return new Promise((resolve, reject) => {
    const id = ++link.nextId;
    link.pending.set(id, { resolve, reject, progress, shown });
    link.worker.postMessage({ ...message, id });
  });
}

// Has the worker hold `files` ({ path, tree, shown, blob, from }) as `set`, each read once here;
// a file with `from` is one the worker holds already in another set.
export async function hold(set, files) {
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
        throw new Error(`The browser could not read ${shown ?? path} (${error.name || error}). Choose the files again.`);
      }
    }),
  );
  link.worker.postMessage({ type: ToWorker.hold, set, files: copies }, copies.filter((c) => c.data).map((c) => c.data));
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

