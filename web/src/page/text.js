// The page's text helpers: the programs' output as text, names compared as the programs compare
// them, and counts in words.
export const decode = (bytes) => new TextDecoder("utf-8").decode(bytes);
export const upperAZ = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());

// "1 byte", "1,000 bytes".
export const counted = (n, what) => `${n.toLocaleString("en-US")} ${what}${n === 1 ? "" : "s"}`;
