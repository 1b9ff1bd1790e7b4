// The memory every run gets, one after the other: the programs import it, so that the pages a
// run touched are there for the next, where fresh pages cost the browser a fault each (a 64 MiB
// file copied into fresh memory takes longer than the native run on it). Before a run the
// memory up to the highest heap start seen is zeroed, so its data, its zeroed data and its
// stack start as a fresh module's would; its heap begins afresh over whatever lies above. A
// memory grown past kKeptMemory is not kept for the next run.
const kKeptMemory = 256 << 20;
const kPage = 65536;

// The memory while it is kept, and how much of it runs have used below their heaps.
const memory = { shared: null, lowBytes: 0 };

function sharedMemory() {
  if (memory.shared === null) {
    try {
      memory.shared = new WebAssembly.Memory({ initial: 32, maximum: 65536 });
    } catch {
      memory.shared = new WebAssembly.Memory({ initial: 32, maximum: 32768 });
    }
  }
  return memory.shared;
}

// The memory for the next run, its low part zeroed.
export function memoryForRun() {
  const shared = sharedMemory();
  new Uint8Array(shared.buffer, 0, memory.lowBytes).fill(0);
  return shared;
}

// After a run whose heap began at `heapBase`.
export function afterRun(heapBase) {
  memory.lowBytes = Math.max(memory.lowBytes, heapBase);
  if (memory.shared !== null && memory.shared.buffer.byteLength > kKeptMemory) memory.shared = null;
}

// The pages the next runs will want for files of `bytes` bytes, with room for the run's own
// tables and console, made ready while the browser reads the files: the memory grows to them
// and each new page is touched once, so the run finds no fresh page. Beyond kReadyMost a run
// grows the memory itself; where it cannot grow, neither can the run, which then keeps to the
// host's calls.
const kRunRoom = 4 << 20;
const kReadyMost = 128 << 20;
export function makeReady(bytes) {
  const shared = sharedMemory();
  const have = shared.buffer.byteLength;
  const want = Math.min(bytes + kRunRoom, kReadyMost);
  if (want <= have) return;
  try {
    shared.grow(Math.ceil((want - have) / kPage));
  } catch {
    return;
  }
  new Uint8Array(shared.buffer, have).fill(0);
}
