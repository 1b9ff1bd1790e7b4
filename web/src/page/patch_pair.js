// A patch chosen with the one file it is for: zembrix-convert says which of the two is the patch
// and what it names (its line of facts), and makes the checked script, which is then checked as
// any other; what the patch expects and what the file is stand side by side.
import { kScriptName } from "../protocol.js";
import { showCrcs } from "./held_list.js";
import { baseName, download } from "./patching.js";
import { $, decode } from "./state.js";
import { hold, runProgram } from "./worker_link.js";

const kFactsLead = "zembrix-convert: facts: ";

// The converter's answer for `patch` and `file`: its facts, what it said besides them, its status
// and the script.
async function convert(patchPath, filePath) {
  const result = await runProgram("zembrix-convert", ["--facts", patchPath, filePath], "convert");
  const lines = decode(result.stderr).split("\n");
  const factsAt = lines.findIndex((line) => line.startsWith(kFactsLead));
  const facts = factsAt >= 0 ? JSON.parse(lines[factsAt].slice(kFactsLead.length)) : null;
  if (factsAt >= 0) lines.splice(factsAt, 1);
  return { facts, said: lines.filter((line) => line !== ""), status: result.status, script: result.stdout };
}

function sideBySide(facts, fileName) {
  const expected = facts.backwards ? facts.target : facts.source;
  const table = document.createElement("table");
  table.className = "side-by-side";
  const head = table.createTHead().insertRow();
  for (const title of ["", "the patch expects", fileName]) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = title;
    head.append(th);
  }
  const body = table.createTBody();
  const rows = [
    ["size (bytes)", String(expected.size), String(facts.file.size)],
    ["CRC-32", expected.crc, facts.file.crc ?? "not read"],
  ];
  for (const [label, want, have] of rows) {
    const row = body.insertRow();
    row.insertCell().textContent = label;
    row.insertCell().textContent = want;
    row.insertCell().textContent = have;
  }
  return table;
}

function paragraph(text, className) {
  const p = document.createElement("p");
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

// Of two files chosen without a script, the patch and the file it is for, as the converter
// tells them apart: { files } to take (the file and the script), { refused } with what to say
// where the patch cannot be used on the file, or null where neither is a patch.
export async function takePatchPair(entries) {
  const names = entries.map((e) => baseName(e.path));
  for (const [p, f] of [[0, 1], [1, 0]]) {
    // The two side by side, so that the script and the messages name them as the user does.
    const [patchPath, filePath] = names[0] === names[1] ? [`patch/${names[p]}`, `file/${names[f]}`] : [names[p], names[f]];
    await hold("convert", [
      { path: patchPath, blob: entries[p].blob },
      { path: filePath, blob: entries[f].blob },
    ]);
    const answer = await convert(patchPath, filePath);
    if (answer.facts?.format) return showPatch(entries[p], entries[f], filePath, answer);
  }
  return null;
}

function showPatch(patch, file, filePath, { facts, said, status, script }) {
  const info = $("patch-info");
  const patchName = baseName(patch.path);
  const fileName = baseName(file.path);
  showCrcs("convert", [patch.path, file.path]);
  info.append(paragraph(`${patchName} is ${facts.format === "IPS" ? "an" : "a"} ${facts.format} patch.`));
  // A patch that names no file checks nothing of it: the script's old bytes are the file's own.
  if (facts.source === null) {
    info.append(
      paragraph(
        `An ${facts.format} patch names no file and holds no old bytes: the script's old bytes are taken from ${fileName} itself, so the check below cannot show that it is the wrong file.`,
      ),
    );
  } else {
    info.append(sideBySide(facts, fileName));
  }
  info.hidden = false;
  if (status !== 0) {
    info.append(paragraph(said.join("\n"), "warning"));
    return { refused: `${patchName} cannot be used on ${fileName}: nothing was changed.` };
  }
  // What the converter noted (an IPS patch that finds most of its bytes there already).
  for (const line of said) info.append(paragraph(line, "warning"));
  const down = document.createElement("button");
  down.className = "secondary";
  // A script is verified only where the patch checked the file.
  down.textContent = facts.source === null ? "Download the script (ZEMBRIX.PAT)" : "Download the verified script (ZEMBRIX.PAT)";
  down.addEventListener("click", () => download(kScriptName, script));
  info.append(down);
  // The file is held already: the check and the patch use the bytes the converter read.
  return { files: [{ path: fileName, blob: file.blob, from: { set: "convert", path: filePath } }, { path: kScriptName, blob: new Blob([script]) }] };
}
