// How the build fails: by an error that carries the one line to show, so that every folder the
// build made on the way is removed as the error passes; build.mjs shows the line.
export function fail(line) {
  throw Object.assign(new Error(line), { buildLine: line });
}

// A text as one line of the console: a line end or another control character in a name or a
// message shows as its escape.
const kEscapes = { "\n": "\\n", "\r": "\\r", "\t": "\\t" };
export const oneLine = (text) =>
  // eslint-disable-next-line no-control-regex -- control characters are what it looks for
  String(text).replace(/[\x00-\x1f\x7f]/g, (c) => kEscapes[c] ?? `\\x${c.charCodeAt(0).toString(16).padStart(2, "0")}`);
