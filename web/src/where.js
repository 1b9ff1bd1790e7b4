// Where the page finds what it is made of: its worker's script, the zip's worker, the programs'
// WebAssembly modules and, on an author's page, the author's settings and patches. Served, all
// lie beside this module; the single-file build of an author's page replaces this module with
// one that takes them from the file itself (web/author/where_inline.js).

// The worker that holds the files and runs the programs, as `new Worker` takes it.
export function workerScript() {
  return { url: new URL("./worker.js", import.meta.url), options: { type: "module" } };
}

export function zipWorkerScript() {
  return { url: new URL("./zip_worker.js", import.meta.url), options: { type: "module" } };
}

// The compiled module of `program`, one of protocol.js's kModules.
export function wasmModule(program) {
  return WebAssembly.compileStreaming(fetch(new URL(`./wasm/${program}.wasm`, import.meta.url)));
}

// An author's page: its settings (author.json, as the build checked them) and the bytes of a
// patch it carries, by the name the settings give it.
export async function authorSettings() {
  const response = await fetch(new URL("./author.json", import.meta.url));
  if (!response.ok) throw new Error(`author.json could not be read (${response.status})`);
  return response.json();
}

export async function authorPatch(name) {
  const response = await fetch(new URL(`./patches/${encodeURIComponent(name)}`, import.meta.url));
  if (!response.ok) throw new Error(`the patch ${name} could not be read (${response.status})`);
  return response.blob();
}
