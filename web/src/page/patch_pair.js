// A patch chosen with the one file it is for: zembrix-convert says which of the two is the patch
// and what it names (its line of facts), and makes the checked script, which is then checked as
// any other; what the patch expects and what the file is stand side by side. A patch that changes
// the file's size cannot become a script: the converter makes the new file instead (--apply).
import { ToWorker, kFactsLead, kNoteLead, kScriptName } from "../protocol.js";
import { showCrcs, showPatchFacts } from "./held_list.js";
import { $, paragraph } from "./dom.js";
import { download } from "./download.js";
import { showProgress } from "./progress.js";
import { isCurrent, state } from "./state.js";
import { setBusy } from "./tab_work.js";
import { baseName, counted, decode } from "./text.js";
import { ask, hold, runProgram } from "./worker_link.js";

// Where the converter finds a patch and its file: beside each other, so that the script and the
// messages name them as the user does; two of the same name in folders of their own.
const pairPaths = (patchName, fileName) =>
  patchName === fileName ? [`patch/${patchName}`, `file/${fileName}`] : [patchName, fileName];

// A file given to the patch that makes it.
const patchedAlready = (fileName, patchName) => ({
  refused: `${fileName} looks patched already: it is the file ${patchName} makes. Nothing was changed.`,
});

// The converter's answer for `patch` and `file`: its facts, what it said besides them, its status
// and the script. `reverse` asks for the script that turns the file a patch makes back.
async function convert(patchPath, filePath, bar, reverse = false) {
  const args = ["--facts", ...(reverse ? ["--reverse"] : []), patchPath, filePath];
  const result = await runProgram("zembrix-convert", args, "convert", { progress: bar.update });
  const lines = decode(result.stderr).split("\n");
  const factsAt = lines.findIndex((line) => line.startsWith(kFactsLead));
  const facts = factsAt >= 0 ? JSON.parse(lines[factsAt].slice(kFactsLead.length)) : null;
  if (factsAt >= 0) lines.splice(factsAt, 1);
  return { facts, said: lines.filter((line) => line !== ""), status: result.status, script: result.stdout };
}

function sideBySide(facts, fileName) {
  // A UPS patch given the file it makes is read backwards: that file is what the patch makes.
  const expected = facts.backwards ? facts.target : facts.source;
  const table = document.createElement("table");
  table.className = "side-by-side";
  const head = table.createTHead().insertRow();
  head.insertCell();
  for (const title of [facts.backwards ? "the patch makes" : "the patch expects", fileName]) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = title;
    head.append(th);
  }
  const body = table.createTBody();
  const rows = [
    ["size (bytes)", String(expected.size), String(facts.file.size)],
    ["CRC-32", expected.crc, facts.file.crc ?? "not read"],
    ["MD5", "not named", facts.fileSums?.md5 ?? "not read"],
    ["SHA-1", "not named", facts.fileSums?.sha1 ?? "not read"],
  ];
  for (const [label, want, have] of rows) {
    const row = body.insertRow();
    const th = document.createElement("th");
    th.scope = "row";
    th.textContent = label;
    row.append(th);
    row.insertCell().textContent = want;
    row.insertCell().textContent = have;
  }
  return table;
}

// Of two files chosen without a script, the patch and the file it is for, as the converter
// tells them apart: { files } to take (the file and the script), { refused } with what to say
// where the patch cannot be used on the file, { done } where the page made the file a patch
// that changes the size makes, or null where neither is a patch. Nothing is shown once a newer
// pick has taken over.
export async function takePatchPair(entries, pick) {
  const names = entries.map((e) => baseName(e.path));
  const bar = showProgress("convert-progress-row", "convert-progress", `Reading ${names[0]} and ${names[1]}`);
  try {
    const label = $("convert-progress-row").querySelector("label");
    for (const [p, f] of [
      [0, 1],
      [1, 0],
    ]) {
      const same = names[0] === names[1];
      const [patchPath, filePath] = pairPaths(names[p], names[f]);
      const order = same ? [p, f] : [0, 1];
      if (same || p === 0) {
        const paths = same ? [patchPath, filePath] : names;
        await hold(
          "convert",
          order.map((i, k) => ({ path: paths[k], blob: entries[i].blob })),
        );
      }
      // The held list names the files as they were picked, in the set's order.
      const heldPaths = order.map((i) => entries[i].path);
      if (!isCurrent(pick)) return null;
      label.textContent = `Converting ${names[p]} for ${names[f]}`;
      let answer = await convert(patchPath, filePath, bar);
      if (!isCurrent(pick)) return null;
      // The file a patch that works both ways makes: the script that turns it back, which the user
      // is asked about before Patch.
      if (answer.facts?.reversible) answer = await convert(patchPath, filePath, bar, true);
      if (!isCurrent(pick)) return null;
      if (answer.facts?.format)
        return await showPatch(entries[p], entries[f], { patchPath, filePath, heldPaths }, answer, pick, bar);
    }
    return null;
  } finally {
    if (isCurrent(pick)) bar.done();
  }
}

// An author's page: the patch it carries (`patch`, { path, blob }) on the file the user chose,
// answered as takePatchPair answers; `author` holds the name the patched file is given.
export async function takeAuthorPatch(patch, file, pick, author) {
  const names = [baseName(patch.path), baseName(file.path)];
  const bar = showProgress("convert-progress-row", "convert-progress", `Reading ${names[1]}`);
  try {
    const [patchPath, filePath] = pairPaths(names[0], names[1]);
    await hold("convert", [
      { path: patchPath, blob: patch.blob },
      { path: filePath, blob: file.blob },
    ]);
    if (!isCurrent(pick)) return null;
    $("convert-progress-row").querySelector("label").textContent = `Checking ${names[1]} against ${names[0]}`;
    const answer = await convert(patchPath, filePath, bar);
    if (!isCurrent(pick)) return null;
    if (!answer.facts?.format) throw new Error(answer.said.join(" "));
    return await showPatch(
      patch,
      file,
      { patchPath, filePath, heldPaths: [patch.path, file.path] },
      answer,
      pick,
      bar,
      author,
    );
  } finally {
    if (isCurrent(pick)) bar.done();
  }
}

// What the patch checks of the file, in the converter's words.
function whatItChecks(facts, patchName, fileName) {
  if (facts.format === "VCDIFF") {
    const names = facts.names
      ? ` It names its target ${facts.names.split("/")[0]}${facts.names.split("/")[2] ? ` and its source ${facts.names.split("/")[2]}` : ""}.`
      : "";
    if (facts.unchecked) {
      return `${patchName} carries no checksum: the script's old bytes are taken from ${fileName} itself, so the check below cannot show that it is the wrong file.${names}`;
    }
    return `${patchName} checks every window it makes by its Adler-32, but names no checksum of the file it is for.${names}`;
  }
  if (facts.format === "PPF") {
    if (!facts.unchecked)
      return `${patchName} checks the size or 1024 bytes of the file it is for, which ${fileName} passed, but names no checksum of the whole file.`;
    return `${patchName} checks nothing of the file it is for: the script's old bytes are taken from ${fileName} itself, so the check below cannot show that it is the wrong file.`;
  }
  return `${facts.format === "IPS" ? "An" : "A"} ${facts.format} patch names no file and holds no old bytes: the script's old bytes are taken from ${fileName} itself, so the check below cannot show that it is the wrong file.`;
}

async function showPatch(
  patch,
  file,
  { patchPath, filePath, heldPaths },
  { facts, said, status, script },
  pick,
  bar,
  author,
) {
  const info = $("patch-info");
  const patchName = baseName(patch.path);
  const fileName = baseName(file.path);
  const what = `${facts.format === "IPS" ? "an" : "a"} ${facts.format} patch`;
  // A patch that holds its own CRC-32 shows that one, not the page's reading of its bytes.
  showPatchFacts(patch.path, facts);
  showCrcs("convert", heldPaths);
  info.append(paragraph(`${patchName} is ${what}.`));
  // What the patch says of itself (a PPF patch's description and FILE_ID.DIZ text).
  if (facts.description) info.append(paragraph(`${patchName} says of itself: ${facts.description}`));
  if (facts.source === null && facts.refused !== "damaged")
    info.append(paragraph(whatItChecks(facts, patchName, fileName)));
  else if (facts.source !== null) info.append(sideBySide(facts, fileName));
  info.hidden = false;
  const notes = said.filter((line) => line.startsWith(kNoteLead));
  if (status !== 0) {
    // The refusal to make a script of a patch that changes the size is the page's cue to make
    // the file instead, which it says in its own words.
    if (facts.refused === "resizes" && facts.makes > 0)
      return applyPatch(patch, file, { patchPath, filePath }, facts, pick, bar, author);
    info.append(paragraph(said.filter((line) => !line.startsWith(kNoteLead)).join("\n"), "warning"));
    for (const line of notes) info.append(paragraph(line, "warning"));
    if (facts.refused === "damaged")
      return { refused: `${patchName} is damaged, so it cannot be used: nothing was changed.` };
    if (facts.patchedAlready) return patchedAlready(fileName, patchName);
    return { refused: `${patchName} cannot be used on ${fileName}: nothing was changed.` };
  }
  // What the converter noted (an IPS patch that finds most of its bytes there already, a header
  // or byte order found).
  for (const line of notes) info.append(paragraph(line, "warning"));
  // An author's page patches; it does not turn a file back.
  if (facts.backwards && author) return patchedAlready(fileName, patchName);
  if (facts.backwards) info.append(turnBackChoice(patchName, fileName));
  const down = document.createElement("button");
  down.className = "secondary";
  // A script is verified only where the patch checked the file.
  down.textContent =
    facts.source === null ? "Download the script (ZEMBRIX.PAT)" : "Download the verified script (ZEMBRIX.PAT)";
  down.addEventListener("click", () => download(kScriptName, script));
  info.append(down);
  // The file is held already: the check and the patch use the bytes the converter read.
  return {
    files: [
      { path: fileName, blob: file.blob, from: { set: "convert", path: filePath } },
      { path: kScriptName, blob: new Blob([script]) },
    ],
    patchName,
    fileName,
    what,
    turnsBack: facts.backwards,
  };
}

// A UPS patch given the file it makes turns that file back: the user says so before Patch.
function turnBackChoice(patchName, fileName) {
  const box = document.createElement("div");
  box.className = "warning";
  box.append(
    paragraph(
      `${fileName} looks patched already: it is the file ${patchName} makes. The script below turns it back into the file the patch was made from (it un-patches it).`,
    ),
  );
  const label = document.createElement("label");
  const agree = document.createElement("input");
  agree.type = "checkbox";
  agree.id = "turn-back";
  label.append(agree, ` Yes, turn ${fileName} back`);
  agree.addEventListener("change", () => {
    state.turnBackChosen = agree.checked;
    setBusy(state.busy);
  });
  box.append(label);
  return box;
}

// The file a patch that changes the size makes, written by the converter beside the held files
// and offered as a download under the file's name.
async function applyPatch(patch, file, { patchPath, filePath }, facts, pick, bar, author) {
  const info = $("patch-info");
  const patchName = baseName(patch.path);
  const fileName = baseName(file.path);
  const output = author?.output ?? fileName;
  $("convert-progress-row").querySelector("label").textContent = `Making ${fileName} as ${patchName} makes it`;
  // Beside the two, under a name neither has; downloaded under the file's own name.
  const made = `${filePath}${patchName === `${fileName}.patched` ? ".made" : ".patched"}`;
  const result = await runProgram("zembrix-convert", ["--apply", made, patchPath, filePath], "convert", {
    progress: bar.update,
  });
  if (!isCurrent(pick)) return null;
  const said = decode(result.stderr)
    .split("\n")
    .filter((line) => line !== "");
  if (result.status !== 0 || !result.made.some((m) => m.path === made)) {
    for (const line of said) info.append(paragraph(line, "warning"));
    return { refused: `${patchName} could not make ${fileName}: nothing was made.` };
  }
  const size = result.made.find((m) => m.path === made).size;
  info.append(
    paragraph(
      `A patch script cannot change the size of a file, so the page made the file ${patchName} makes instead: ${fileName} of ${counted(size, "byte")} (${counted(facts.file.size, "byte")} before), checked as the patch checks it.`,
    ),
  );
  for (const line of said) info.append(paragraph(line, "warning"));
  const status = document.createElement("p");
  status.setAttribute("role", "status");
  const down = document.createElement("button");
  down.textContent = `Download ${output} (${counted(size, "byte")})`;
  down.addEventListener("click", async () => {
    try {
      download(output, (await ask({ type: ToWorker.changedFile, set: "convert", path: made })).data);
    } catch (error) {
      status.textContent = `${fileName} could not be downloaded (${error.message || error}).`;
    }
  });
  info.append(down, status);
  return { done: `${patchName} changes the size of ${fileName}: the page made the new file; download it below.` };
}
