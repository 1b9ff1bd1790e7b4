// Where the single-file author's page finds what it is made of: in the file itself. The page
// reads the inline data (a JSON script element) once; its worker, a classic worker made from a
// blob, is handed the programs' modules in the same way before its own code runs.
const inline =
  globalThis.zembrixInline ??
  (globalThis.zembrixInline = JSON.parse(document.getElementById("zembrix-inline").textContent));

const bytesOf = (base64) => {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
};

let workerUrl = null;
export function workerScript() {
  if (workerUrl === null) {
    const prelude = `self.zembrixInline = ${JSON.stringify({ wasm: inline.wasm })};\n`;
    workerUrl = URL.createObjectURL(new Blob([prelude, inline.worker], { type: "text/javascript" }));
  }
  return { url: workerUrl, options: {} };
}

export function zipWorkerScript() {
  throw new Error("an author's page makes no zip");
}

export function wasmModule(program) {
  return WebAssembly.compile(bytesOf(inline.wasm[program]));
}

export async function authorSettings() {
  return inline.settings;
}

export async function authorPatch(name) {
  return new Blob([bytesOf(inline.patches[name])]);
}
