// Puts the changed files into one zip, away from the page's thread. Stored, not compressed:
// patched programs gain little from it, and a gigabyte is then a copy, not a minute of work.
import { zipSync } from "./vendor/fflate.js";

onmessage = ({ data }) => {
  try {
    const entries = {};
    for (const { path, data: bytes } of data) entries[path] = [new Uint8Array(bytes), { level: 0 }];
    const zip = zipSync(entries);
    postMessage({ zip }, [zip.buffer]);
  } catch (error) {
    postMessage({ message: String(error && error.message ? error.message : error) });
  }
};
