// A progress bar of the page: its row shown, with its label where given, and moved as a run
// tells how far it has come.
import { $ } from "./dom.js";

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
