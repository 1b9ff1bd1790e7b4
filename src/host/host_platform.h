// Every call the programs make of their host, behind one set of functions, so that each is made
// in one place and the browser's host can stand in for it. A program links the native host
// (host_native.cpp, with break_key.cpp and file_mapping.cpp) or the browser's (the *_web.cpp
// files), which maps no file. Each call below is the host's own of the same purpose, returning
// what it returns, -1 with errno set on a failure; none is repeated on an interruption here
// (RetryInterrupted, host_calls.h, does that where a call is safe to repeat).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// --- Files ---------------------------------------------------------------------------------

enum class FileType { regular, directory, blockDevice, link, other };

// Which file is open: the same however it is named (its device and inode).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  auto operator<=>(const FileIdentity&) const = default;
};

// What the host tells of a file.
struct FileStatus {
  FileType type = FileType::other;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// open(2) with the host's flags (O_RDONLY, ...), and a new file's permission bits.
int OpenPath(const char* path, int flags, unsigned mode = 0);
// fstat, stat (through links) and lstat (of a link itself).
int StatusOf(int descriptor, FileStatus& status);
int StatusAt(const char* path, FileStatus& status);
int LinkStatusAt(const char* path, FileStatus& status);
// A read at the descriptor's own position (a stream, or a file read from start to end).
ssize_t ReadNext(int descriptor, void* bytes, size_t count);
// lseek: the new position.
int64_t SeekTo(int descriptor, int64_t offset, int whence);
// The descriptor's status flags (fcntl F_GETFL); and whether it is open at all.
int DescriptorFlags(int descriptor);
bool DescriptorOpen(int descriptor);
// fsync: what was written reaches stable storage.
int FlushToStorage(int descriptor);
int RenamePath(const char* from, const char* to);
int RemovePath(const char* path);
// The target of the symbolic link at `path`, `size` bytes at most: its length.
ssize_t LinkTarget(const char* path, char* target, size_t size);
// Waits until the non-blocking `descriptor` takes more bytes.
int AwaitRoom(int descriptor);

// --- The process --------------------------------------------------------------------------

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

// Whether the file lies in memory only (tmpfs, ramfs), where a write is cheap, rather than on a
// file system over storage, where each costs more. False where unknown.
bool InMemoryOnly(int descriptor);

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

// Zeroed memory for a large table probed at random (the dry run's overlay): natively
// anonymous pages, in huge pages where the kernel gives them, so that a probe of a table of
// megabytes seldom misses the address cache as well as the data cache; the browser's host
// allocates. Null where there is no room.
void* TakeTableMemory(size_t bytes);
void ReleaseTableMemory(void* memory, size_t bytes);

// A thread of the process that runs `work(context)` (natively only: pthread_create; the browser's
// host has none). False where the host cannot start one now (no room for its stack, a limit on
// threads), so that the caller does the work itself; a thread started is waited for by
// JoinThread.
struct HostThread {
  uint64_t handle = 0;
};
bool StartThread(HostThread& thread, void* (*work)(void*), void* context);
void JoinThread(const HostThread& thread);
// The processors the process may run on now; 0 where unknown.
unsigned ProcessorCount();

// The bytes of a file the run opened by name (a target, the script), at an offset, and its
// close: natively pread, pwrite and close. The browser's host holds a regular file's bytes in
// the module's own memory once one of its openings is due to (file_bytes.h: as natively a target
// is mapped), and every descriptor of that file then reads and writes those same bytes, so a
// script that patches itself sees its own writes; it writes what changed back into the page's
// copy of the file at the close of the descriptor that wrote it, and at the end of the process
// however it ends; where the memory cannot be had, it keeps asking the page byte by byte.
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
// A run without a script (a conversion) has made `done` of about `total` bytes: the page shows
// it as it shows a script's reading. Natively nothing.
void NoteWorkDone(uint64_t done, uint64_t total);
