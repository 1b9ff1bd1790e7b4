// The page's text helpers: the programs' output as text, names compared as the programs compare
// them, a path's file name, and counts in words.
export const decode = (bytes) => new TextDecoder("utf-8").decode(bytes);
export const upperAZ = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());

// The last component of a path in the page's tree ("job/sub/GAME.ROM": "GAME.ROM").
export const baseName = (path) => path.slice(path.lastIndexOf("/") + 1);

// "1 byte", "1,000 bytes".
export const counted = (n, what) => `${n.toLocaleString("en-US")} ${what}${n === 1 ? "" : "s"}`;
