// An author's page: the patches it carries, described as the author's settings describe them,
// applied to the one file the user chooses (page/author_flow.js). Nothing leaves the computer.
import { takeAuthorFile } from "./page/author_flow.js";
import { check } from "./page/check.js";
import { patch } from "./page/patching.js";
import { $ } from "./page/dom.js";
import { phase } from "./page/phase.js";
import { startWorker } from "./page/worker_link.js";
import { authorPatch, authorSettings } from "./where.js";

// The patches the user has chosen, in the author's order.
function chosen(settings) {
  if (settings.patches.length === 1) return [0];
  return settings.patches.map((_, i) => i).filter((i) => $(`patch-${i}`).checked);
}

function describe(settings) {
  document.title = settings.title;
  $("title").textContent = settings.title;
  $("description").textContent = settings.description ?? "";
  const { name, size, crc32 } = settings.file;
  const known = [
    size === undefined ? null : `${size.toLocaleString("en-US")} bytes`,
    crc32 === undefined ? null : `CRC-32 ${crc32}`,
  ].filter(Boolean);
  $("expects").textContent =
    `The patch is for ${name}${known.length > 0 ? ` (${known.join(", ")})` : ""}. The patched file is saved as ${settings.output}.`;
  if (settings.patches.length > 1) {
    const list = $("patch-list");
    settings.patches.forEach((p, i) => {
      const row = document.createElement("p");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = `patch-${i}`;
      box.checked = p.chosen !== false;
      const label = document.createElement("label");
      label.htmlFor = box.id;
      label.textContent = p.title;
      const line = document.createElement("span");
      line.className = "patch-description";
      line.textContent = p.description ? ` — ${p.description}` : "";
      row.append(box, " ", label, line);
      list.append(row);
    });
    $("patch-choice").hidden = false;
  } else {
    const p = settings.patches[0];
    $("expects").textContent = `${p.title}${p.description ? `: ${p.description}` : ""}. ${$("expects").textContent}`;
  }
}

async function start() {
  startWorker();
  let settings;
  let blobs;
  try {
    settings = await authorSettings();
    describe(settings);
    blobs = await Promise.all(settings.patches.map((p) => authorPatch(p.name)));
  } catch (error) {
    $("picked").textContent = `This page could not load its patch (${error.message || error}).`;
    return;
  }
  let file = null;
  const take = () => file && takeAuthorFile(file, settings, blobs, chosen(settings));
  $("pick-file").addEventListener("change", (event) => {
    file = event.target.files[0] ?? null;
    take();
  });
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    file = event.dataTransfer.files[0] ?? null;
    take();
  });
  for (let i = 0; settings.patches.length > 1 && i < settings.patches.length; ++i)
    $(`patch-${i}`).addEventListener("change", take);
  $("check").addEventListener("click", check);
  $("patch").addEventListener("click", patch);
  phase("idle");
  document.body.dataset.author = "ready";
}

start();
