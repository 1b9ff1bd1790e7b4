// The page's one worker, for the page's whole life: it holds the files the user picked, read
// once at the pick, and runs the programs, compiled to WebAssembly once when the page loads, on
// them (worker/runs.js). A run's writes to a held file are kept beside its bytes, so the held
// bytes stay as picked for the next run. The messages are those of protocol.js.
import { ToPage, ToWorker } from "./protocol.js";
import { makeReady } from "./worker/run_memory.js";
import { changedFile, crcs, hold, holdOwn, letGo, run } from "./worker/runs.js";

// WebAssembly is first compiled for a quick start and recompiled, function by function, for speed
// once a function has run a while; a function already running keeps its first code. So the
// patcher and the dry run each make one short run at once, on a script and a file of their own,
// and the user's first run starts in the fast code. The page hears when they are done.
async function warmUp() {
  const size = 4096;
  const target = new Uint8Array(size);
  const lines = ["FILENAME=W.BIN"];
  for (let i = 0; i < 20000; ++i) {
    const at = (i * 40503) % size;
    lines.push(
      `PATCHBYTE=${at.toString(16)} CHANGE ${target[at].toString(16)} TO ${((target[at] + 1) & 0xff).toString(16)}`,
    );
    target[at] = (target[at] + 1) & 0xff;
  }
  const script = new TextEncoder().encode(lines.map((l) => `${l}\r\n`).join(""));
  holdOwn("warm-up", [
    { path: "w/ZEMBRIX.PAT", data: script.buffer },
    { path: "w/W.BIN", data: new ArrayBuffer(size) },
  ]);
  for (const [program, args] of [
    ["zembrix-check", ["--changes"]],
    ["zembrix", []],
  ]) {
    await run({ id: 0, program, args, set: "warm-up", scriptPath: "w/ZEMBRIX.PAT", cwd: "w" }, { quiet: true });
  }
  letGo("warm-up");
}

// Messages are taken one at a time, in order: a run always sees the set sent before it, and
// waits for the warm-up.
let queue = warmUp()
  .catch(() => {})
  .then(() => postMessage({ type: ToPage.ready }));
onmessage = ({ data }) => {
  queue = queue.then(async () => {
    try {
      if (data.type === ToWorker.expect) makeReady(data.bytes);
      else if (data.type === ToWorker.hold) hold(data);
      else if (data.type === ToWorker.run) await run(data);
      else if (data.type === ToWorker.crcs) await crcs(data);
      else if (data.type === ToWorker.changedFile) changedFile(data);
    } catch (error) {
      postMessage({
        type: ToPage.failed,
        id: data.id,
        message: String(error && error.message ? error.message : error),
      });
    }
  });
};
