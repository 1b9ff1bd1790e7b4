// The page's text helpers: the programs' output as text, names compared as the programs compare
// them, a path's file name, the name of a patch made, and counts in words. Nothing here touches
// the document: the author's build uses them too.
export const decode = (bytes) => new TextDecoder("utf-8").decode(bytes);
export const upperAZ = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());

// The last component of a path in the page's tree ("job/sub/GAME.ROM": "GAME.ROM").
export const baseName = (path) => path.slice(path.lastIndexOf("/") + 1);

// The name a patch of `format` is offered by: NEW's name with the format's in place of its last
// extension ("game-fixed.sfc": "game-fixed.bps"; both APS kinds end in "aps"), made so that a
// browser saves it as it is (no blank at either end, no control character, no dot at its end),
// and never one of the two files'.
const kEndings = Object.freeze({ "aps-n64": "aps", "aps-gba": "aps" });
export function patchFileName(oldName, newName, format) {
  const ending = kEndings[format] ?? format;
  // eslint-disable-next-line no-control-regex -- control characters are what it replaces
  const plain = newName.replace(/[\x00-\x1f\x7f]/g, "_").trim();
  const dot = plain.lastIndexOf(".");
  const stem = (dot > 0 ? plain.slice(0, dot) : plain).replace(/[\s.]+$/, "") || "patch";
  let name = `${stem}.${ending}`;
  while (name === oldName || name === newName) name = `${name}.${ending}`;
  return name;
}

// "1 byte", "1,000 bytes".
export const counted = (n, what) => `${n.toLocaleString("en-US")} ${what}${n === 1 ? "" : "s"}`;
