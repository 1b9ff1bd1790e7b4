// Every file the page holds, with its size and CRC-32 (to compare with what a patch's author
// publishes), in the list beside the files chosen.
import { ToWorker, kLargest } from "../protocol.js";
import { $ } from "./dom.js";
import { ask } from "./worker_link.js";

// The list's items, and which showing they belong to: CRC-32s that come back for an older list
// are not shown.
const list = { generation: 0, items: [] };

// Every file the page holds, with its size; the CRC-32 (to compare with what a patch's author
// publishes) follows from the worker once it holds them, after the check.
export function showHeld(entries) {
  const box = $("held");
  box.replaceChildren();
  list.generation += 1;
  list.items = entries.map(({ path, blob }) => {
    const item = document.createElement("li");
    item.dataset.path = path;
    item.dataset.size = String(blob.size);
    // A file the page does not take is never read, so it never has a CRC-32 here.
    if (blob.size > kLargest) {
      item.textContent = `${path}: ${blob.size} bytes, CRC-32 not read: the file is larger than 1 GiB, the most this page takes`;
      item.dataset.crc = "none";
    } else {
      item.textContent = `${path}: ${blob.size} bytes, CRC-32 …`;
    }
    box.append(item);
    return item;
  });
}

// A patch that ends in its own CRC-32 (UPS, BPS) has, as a file, the CRC-32 that every such
// file has (2144DF1C), which tells nothing: its item shows the CRC-32 it holds instead, and the
// CRC-32s of the files it names, as zembrix-convert's facts give them.
export function showPatchFacts(path, facts) {
  const item = list.items.find((i) => i.dataset.path === path);
  if (!item || facts.patchCrc === null) return;
  const named =
    facts.source === null
      ? ""
      : `; it is for ${facts.source.size} bytes with CRC-32 ${facts.source.crc} and makes ${facts.target.size} bytes with CRC-32 ${facts.target.crc}`;
  item.textContent = `${path}: ${item.dataset.size} bytes, its own CRC-32 ${facts.patchCrc} (as its last four bytes hold it)${named}`;
  item.dataset.crc = facts.patchCrc;
}

// Fills in the CRC-32 of the files shown that have none yet, from the worker's `set`, whose
// files are shown as `paths` (in the set's order). The CRC-32 values, in that order.
export async function showCrcs(set, paths) {
  const generation = list.generation;
  const items = list.items.filter((item) => !item.dataset.crc && paths.includes(item.dataset.path));
  if (items.length === 0) return [];
  try {
    const { crcs } = await ask({ type: ToWorker.crcs, set });
    if (generation === list.generation) {
      for (const item of items) {
        const crc = crcs[paths.indexOf(item.dataset.path)];
        item.textContent = `${item.dataset.path}: ${item.dataset.size} bytes, CRC-32 ${crc}`;
        item.dataset.crc = crc;
      }
    }
    return crcs;
  } catch (error) {
    for (const item of items)
      item.textContent = `${item.dataset.path}: ${item.dataset.size} bytes, CRC-32 not read (${error.message || error})`;
    return [];
  }
}
