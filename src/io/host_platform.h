// What the native host and the browser's differ in, the break key included (break_key.h). A
// program links break_key.cpp and host_native.cpp, or host_web.cpp, which holds the
// browser's side of both; the browser maps no file (file_mapping.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Makes the run stand in its starting directory. Natively the process already does; the
// browser's page, which hands no process a directory, names it in PWD.
void EnterStartingDirectory();

// A closed console must not kill the program, and a write past the file size limit must come
// back as an error instead of a signal.
void IgnoreWriteSignals();

// The soft limit on the size of a file this process writes; UINT64_MAX where there is none.
uint64_t FileSizeLimit();

// Whether `descriptor` is a terminal.
bool IsTerminal(int descriptor);

// The columns of the terminal on `descriptor`; 0 where it is no terminal.
int TerminalColumns(int descriptor);

// Calls `visit` with the name of each entry of `directory` until it returns false. False when
// the directory cannot be listed.
using EntryVisitor = bool (*)(std::string_view name, void* context);
bool ListDirectory(const char* directory, EntryVisitor visit, void* context);

// Creates and opens for writing a new file named by `pattern`, whose last six characters
// ("XXXXXX") become whatever makes the name new; -1 with errno set on a failure.
int CreateTemporary(std::string& pattern);

// Gives the file open on `descriptor` the permission bits of the file at `path`, and its owner
// and group where the user may give them; where there is no such file, what the umask allows.
void KeepModeAndOwner(const std::string& path, int descriptor);

// A regular file's bytes in memory for a program that reads it whole (zembrix-convert):
// natively a mapping, whose pages a pass over the file gives back as it goes, so that memory
// follows what is kept and not the file; the browser's host reads the file. False, with errno
// set, where it cannot. A file cut short while it is mapped cannot give its bytes: the program
// then ends with `lostLine` on the console and exit status 1, its unfinished output removed.
struct WholeFile {
  const unsigned char* bytes = nullptr;
  uint64_t size = 0;
};
bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file, std::string_view lostLine);
// The pages of [offset, offset + length) are not needed for now; they are read again if they are.
void ForgetPages(const WholeFile& file, uint64_t offset, uint64_t length);
// How the bytes are read from now on: from start to end (pages read ahead), or here and there
// (only the page of a byte read, none around it).
void ReadInOrder(const WholeFile& file, bool inOrder);
void ReleaseWholeFile(WholeFile& file);

// Zeroed memory for a large table probed at random (the dry run's overlay): natively
// anonymous pages, in huge pages where the kernel gives them, so that a probe of a table of
// megabytes seldom misses the address cache as well as the data cache; the browser's host
// allocates. Null where there is no room.
void* TakeTableMemory(size_t bytes);
void ReleaseTableMemory(void* memory, size_t bytes);

// The bytes of a file the run opened by name (a target, the script), at an offset, and its
// close: natively pread, pwrite and close. The browser's host keeps a regular file's bytes in
// the module's own memory once one of its openings has made as many accesses as natively map a
// target (every descriptor of that file then reads and writes those same bytes, so a script
// that patches itself sees its own writes), writes what changed back into the page's copy of
// the file at the close of the descriptor that wrote it, and at the end of the process however
// it ends; where the memory cannot be had, it keeps asking the page byte by byte. -1 with errno
// set on a failure.
ssize_t ReadAt(int descriptor, void* bytes, size_t count, uint64_t offset);
ssize_t WriteAt(int descriptor, const void* bytes, size_t count, uint64_t offset);
int CloseFile(int descriptor);

// A write of output (the console, standard output, a file made): natively write. The browser's
// host gathers what goes to standard output and standard error in the module's memory and hands
// it to the page 64 KiB at a time and at the end of the process, since the page shows it only
// then and a call costs more than a line.
ssize_t WriteOut(int descriptor, const void* bytes, size_t length);

// The script has been read up to `offset`: the page shows how far a run has got. Natively
// nothing.
void NoteScriptRead(int descriptor, uint64_t offset);
