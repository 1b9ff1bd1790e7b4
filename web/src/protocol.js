// The messages between the page and its worker, and the names and limits the page shares with
// the programs. Both sides import this module; nothing else spells a message's type.
//
// To the worker, each with an `id` that its answers carry:
//   expect { bytes }                 files of about this many bytes come next: make memory ready
//   hold { set, files }              keep `files` ([{ path, data } or { path, from: { set, path } }])
//                                    as `set` ("picked", "convert", "make")
//   run { program, args, set, scriptPath, cwd }
//                                    run a program on a set's files
//   crcs { set }                     the CRC-32 of each file of a set
//   changed-file { path }            a copy of a file the last run changed or made
// To the page:
//   ready                            the programs are compiled and warmed
//   progress { id, done, total }     how far a run has read its script, or made what it makes
//   console { id, status, stderr }   a run has ended: its console and exit status, at once
//   done { id, status, stdout, changes, changed, made }
//                                    the rest of a run's answer: standard output, the tables of
//                                    --changes, the files it changed and the files it made
//                                    (each [{ path, size }])
//   crcs { id, crcs }                the CRC-32s asked for, as eight hexadecimal digits each
//   file { id, data }                the bytes of a changed file
//   failed { id, message }           a request that could not be done
export const ToWorker = Object.freeze({
  expect: "expect",
  hold: "hold",
  run: "run",
  crcs: "crcs",
  changedFile: "changed-file",
});
export const ToPage = Object.freeze({
  ready: "ready",
  progress: "progress",
  console: "console",
  done: "done",
  crcs: "crcs",
  file: "file",
  failed: "failed",
});

// The programs the worker runs, and the CRC-32 module beside them: each is wasm/NAME.wasm, built
// by the wasm preset as the CMake target of that name, and the build of the page copies them all.
export const kPrograms = Object.freeze(["zembrix", "zembrix-check", "zembrix-diff", "zembrix-convert"]);
export const kCrcModule = "zembrix-crc32";
export const kModules = Object.freeze([...kPrograms, kCrcModule]);

// The script every run reads (text/script_format.h).
export const kScriptName = "ZEMBRIX.PAT";

// The largest file the page takes: the browser's host logs the offsets it writes in 32 bits
// (io/host_web), and a browser holds a gigabyte at most without trouble.
export const kLargest = 1024 * 1024 * 1024;

// zembrix-convert's lines on standard error that a program reads: the line of facts that
// --facts asks for, a JSON object (convert/convert_run.cpp), and each note.
export const kFactsLead = "zembrix-convert: facts: ";
export const kNoteLead = "zembrix-convert: note: ";

// A line of zembrix-check --changes (check/changes.cpp): the name, then a tab, the offset in 8
// hexadecimal digits, a tab, the old byte in 2, a tab, the new byte in 2 and a line feed.
export const kChangesTail = "\t00000000\t00\t00".length;
export const kChangesFields = Object.freeze({ offset: 1, old: 10, new: 13 });
// The rows of each file's table that the page shows; the count is always whole.
export const kRowsShown = 1000;
