// The list of zembrix-check --changes taken apart for the page's tables, in the worker, where the
// runs' warm-up has made this code fast already: per file, in the order of the list, its name, its
// count of bytes and its first kRowsShown rows ([offset, old, new]). A very long list is cut for
// the page (the run itself is complete): only the rows shown are taken apart. A tab or a line feed
// in a name is shown by its glyph, so a line is read as bytes: a line of the same file as the line
// before it has the same length and begins with the same bytes, which is all that is compared of
// it once its rows no longer show.
import { kChangesFields, kChangesTail, kRowsShown } from "../protocol.js";

const kLineFeed = 10;

const hexDigits = (bytes, from, count) => {
  let digits = "";
  for (let k = 0; k < count; ++k) digits += String.fromCharCode(bytes[from + k]);
  return digits;
};

export function changesOf(list) {
  const utf8 = new TextDecoder("utf-8");
  const byFile = new Map();
  let file = null;
  let nameAt = 0;
  let nameLength = 0;
  for (let at = 0; at < list.length;) {
    let end = at + nameLength + kChangesTail;
    let same = file !== null && (end === list.length || list[end] === kLineFeed);
    for (let k = 0; same && k < nameLength; ++k) same = list[at + k] === list[nameAt + k];
    if (!same) {
      end = list.indexOf(kLineFeed, at);
      if (end < 0) end = list.length;
      if (end === at) {
        at = end + 1;
        continue;
      }
      nameAt = at;
      nameLength = Math.max(0, end - at - kChangesTail);
      const name = utf8.decode(list.subarray(at, at + nameLength));
      file = byFile.get(name);
      if (file === undefined) {
        file = { name, count: 0, rows: [] };
        byFile.set(name, file);
      }
    }
    if (file.rows.length < kRowsShown) {
      const tail = at + nameLength;
      file.rows.push([
        hexDigits(list, tail + kChangesFields.offset, 8),
        hexDigits(list, tail + kChangesFields.old, 2),
        hexDigits(list, tail + kChangesFields.new, 2),
      ]);
    }
    ++file.count;
    at = end + 1;
  }
  return [...byFile.values()];
}
