// Where a text that JSON.parse refused stops being JSON, and what was wanted there, for the
// build's one line on the author's settings: { at (an offset, or the text's length where it ends
// too early), what }. JSON.parse says neither in a form to show: its message may quote the text,
// line ends and all, and names no offset for an unexpected character.
export function jsonStop(text) {
  let i = 0;
  const stop = (what) => {
    throw { at: i, what };
  };
  const blanks = () => {
    while (i < text.length && " \t\n\r".includes(text[i])) i++;
  };
  const digits = () => {
    const from = i;
    while (text[i] >= "0" && text[i] <= "9") i++;
    if (i === from) stop("expected a digit");
  };
  const number = () => {
    if (text[i] === "-") i++;
    if (text[i] === "0") i++;
    else digits();
    if (text[i] === ".") {
      i++;
      digits();
    }
    if (text[i] === "e" || text[i] === "E") {
      i++;
      if (text[i] === "+" || text[i] === "-") i++;
      digits();
    }
  };
  const string = () => {
    i++;
    for (;;) {
      const c = text[i];
      if (c === undefined) stop("the text ends too early");
      if (c === "\n" || c === "\r") stop("a line end inside a string");
      if (c < " ") stop("a control character inside a string");
      if (c === '"') return void i++;
      i++;
      if (c !== "\\") continue;
      if (text[i] === "u") {
        i++;
        for (let k = 0; k < 4; k++, i++)
          if (!/[0-9A-Fa-f]/.test(text[i] ?? "")) stop("expected four hexadecimal digits after \\u");
      } else if (text[i] !== undefined && '"\\/bfnrt'.includes(text[i])) i++;
      else stop("an escape that is none of JSON's");
    }
  };
  // The members of an object or the items of an array, up to `close`.
  const list = (close, member) => {
    i++;
    blanks();
    if (text[i] === close) return void i++;
    for (;;) {
      member();
      blanks();
      if (text[i] === close) return void i++;
      if (text[i] !== ",") stop(`expected ',' or '${close}'`);
      i++;
      blanks();
    }
  };
  const value = () => {
    blanks();
    const c = text[i];
    if (c === "{") {
      return list("}", () => {
        if (text[i] !== '"') stop("expected a name in double quotes");
        string();
        blanks();
        if (text[i] !== ":") stop("expected ':'");
        i++;
        value();
      });
    }
    if (c === "[") return list("]", value);
    if (c === '"') return string();
    if (c === "-" || (c >= "0" && c <= "9")) return number();
    // A word: true, false, null, or none of JSON's (a word misspelt, or a name without quotes).
    const word = text.slice(i).match(/^[A-Za-z_$][\w$]*/)?.[0];
    if (word === undefined) stop("expected a value");
    if (!["true", "false", "null"].includes(word)) stop(`'${word.slice(0, 20)}' is no JSON value`);
    i += word.length;
  };
  try {
    value();
    blanks();
    if (i < text.length) stop("more after the end of the settings");
  } catch (error) {
    if (error.at === undefined) throw error;
    // Ending too early is told at the text's last line, not at the blank lines after it.
    if (error.at >= text.length) return { at: text.trimEnd().length, what: "the text ends too early" };
    return error;
  }
  return { at: text.length, what: "the text ends too early" };
}
