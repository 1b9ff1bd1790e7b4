// The page's ES modules as one classic script, for the single-file author's page: a browser that
// opens a file from disk (file://) loads no module from another file and starts no module worker
// from a blob, but runs an inline classic script and a classic worker made from a blob.
//
// Each module becomes a function of its own, run once when it is first required, in the order
// its imports name them (the page's modules import each other without cycles). The statements
// are those the page's sources and its vendored WASI layer use: `import {a, b as c} from`,
// `import * as ns from`, `import d, {e} from`, and `export` before a function, class or
// declaration, `export {a, b as c}` with or without `from`, and `export * as ns from`.
import { readFileSync } from "node:fs";
import { dirname, relative, resolve } from "node:path";

// A statement begins a source, or follows a line's end, a semicolon or a closing brace.
const kStart = String.raw`(?<=^|[;}\n])(\s*)`;
const kFrom = String.raw`\s*from\s*(?:"([^"]+)"|'([^']+)')\s*;?`;

// `a, b as c` as the names of an object pattern: `a, b: c`.
const pattern = (names) =>
  names
    .split(",")
    .map((n) => n.trim())
    .filter((n) => n !== "")
    .map((n) => n.replace(/^([\w$]+)\s+as\s+([\w$]+)$/, "$1: $2"))
    .join(", ");

// `a, b as c` as exports: [["a", "a"], ["c", "b"]] (exported name, local name).
const exported = (names) =>
  names
    .split(",")
    .map((n) => n.trim())
    .filter((n) => n !== "")
    .map((n) => {
      const m = n.match(/^([\w$]+)(?:\s+as\s+([\w$]+))?$/);
      if (!m) throw new Error(`bundle: cannot read the export list "${names}"`);
      return [m[2] ?? m[1], m[1]];
    });

function transform(source, id, resolveId) {
  const tail = [];
  let out = source;
  // import ... from "x"
  out = out.replace(new RegExp(`${kStart}import\\s*([\\w$*{][^;]*?)${kFrom}`, "g"), (all, space, clause, d1, d2) => {
    const dep = JSON.stringify(resolveId(d1 ?? d2));
    const parts = [];
    let rest = clause.trim();
    const ns = rest.match(/^\*\s*as\s+([\w$]+)$/);
    if (ns) return `${space}const ${ns[1]} = __require(${dep});`;
    const named = rest.match(/\{([^}]*)\}/);
    const plain = rest
      .replace(/\{[^}]*\}/, "")
      .replace(",", "")
      .trim();
    if (plain !== "") parts.push(`const ${plain} = __require(${dep}).default;`);
    if (named) parts.push(`const { ${pattern(named[1])} } = __require(${dep});`);
    return `${space}${parts.join(" ")}`;
  });
  // export * as ns from "x"
  out = out.replace(
    new RegExp(`${kStart}export\\s*\\*\\s*as\\s+([\\w$]+)${kFrom}`, "g"),
    (all, space, name, d1, d2) => {
      return `${space}__exports.${name} = __require(${JSON.stringify(resolveId(d1 ?? d2))});`;
    },
  );
  // export {a, b as c} from "x"
  out = out.replace(new RegExp(`${kStart}export\\s*\\{([^}]*)\\}${kFrom}`, "g"), (all, space, names, d1, d2) => {
    const dep = JSON.stringify(resolveId(d1 ?? d2));
    const sets = exported(names).map(([name, local]) => `__exports.${name} = __m.${local};`);
    return `${space}{ const __m = __require(${dep}); ${sets.join(" ")} }`;
  });
  // export {a, b as c}
  out = out.replace(new RegExp(`${kStart}export\\s*\\{([^}]*)\\}\\s*;?`, "g"), (all, space, names) => {
    for (const [name, local] of exported(names)) tail.push(`__exports.${name} = ${local};`);
    return `${space}`;
  });
  // export function f / async function f / class C / const x / let x
  out = out.replace(
    new RegExp(`${kStart}export\\s+(async\\s+function\\s*\\*?|function\\s*\\*?|class|const|let|var)\\s+([\\w$]+)`, "g"),
    (all, space, kind, name) => {
      tail.push(`__exports.${name} = ${name};`);
      return `${space}${kind} ${name}`;
    },
  );
  if (/(?<=^|[;}\n])\s*(import|export)[\s{*]/.test(out) || out.includes("import.meta")) {
    throw new Error(`bundle: ${id} has an import or export this bundler does not read`);
  }
  return `${out}\n${tail.join("\n")}`;
}

// The module `entry` and all it imports as one script; `replace` maps a module's path to the
// file that stands in for it. `prelude` runs first.
export function bundle(entry, { replace = {}, prelude = "" } = {}) {
  const root = dirname(resolve(entry));
  const modules = new Map();
  const load = (path) => {
    const id = relative(root, path);
    if (modules.has(id)) return id;
    modules.set(id, null);
    const source = readFileSync(replace[path] ?? path, "utf8");
    const body = transform(source, id, (from) => load(resolve(dirname(path), from)));
    modules.set(id, body);
    return id;
  };
  const first = load(resolve(entry));
  const table = [...modules].map(
    ([id, body]) => `${JSON.stringify(id)}: function (__exports, __require) {\n"use strict";\n${body}\n}`,
  );
  return `${prelude}
(() => {
const __modules = {
${table.join(",\n")}
};
const __done = new Map();
function __require(id) {
  if (!__done.has(id)) {
    const exports = {};
    __done.set(id, exports);
    __modules[id](exports, __require);
  }
  return __done.get(id);
}
__require(${JSON.stringify(first)});
})();
`;
}
