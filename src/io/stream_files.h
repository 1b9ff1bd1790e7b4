// Files read and written as a whole, in large blocks, by the programs that make files
// (zembrix-diff, zembrix-convert): their inputs, and their output, which appears only when it is
// complete. Every operation returns 0 or the host's error number, which StreamError turns into
// the reason shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/opened_file.h"

// The error of an input that is neither missing nor unreadable but no regular file.
inline constexpr int kNotRegularFile = -1;

// The reason for an error number of these operations, as a user reads it.
std::string StreamError(int error);

struct InputStream {
  int descriptor = -1;
  int64_t size = 0;
  FileIdentity identity;
};

// Opens a regular file for reading.
int OpenInput(const std::string& path, InputStream& in);
// Reads up to `capacity` bytes into `buffer`, fewer only at the end (0 there): `got` of them.
int ReadBlock(InputStream& in, char* buffer, size_t capacity, size_t& got);
void CloseInput(InputStream& in);

// Output to standard output, or to a file that appears only when it is complete: it is written
// as a temporary file in the same directory and renamed into place by CommitOutput. A FIFO
// or a device is written directly.
struct OutputStream {
  int descriptor = 1;
  std::string path;  // empty for standard output
  std::string temporary;
  bool direct = false;
  // Held in memory: every byte put stays in `buffer`, and nothing reaches a file.
  bool held = false;
  std::string buffer;
};

int OpenOutput(const std::string& path, OutputStream& out);
// A file between two steps of a chain of patches, never put in place: a hidden temporary file
// beside `path` (the end of its links), or in the current directory where `path` is a FIFO or a
// device. Its bytes are put as an output's; FinishStepFile writes out what is gathered, after
// which the file is read whole through out.descriptor. AbandonOutput removes it, and so does
// RemoveUnfinishedOutput.
int OpenStepFile(const std::string& path, OutputStream& out);
int FinishStepFile(OutputStream& out);
// An output held in memory: its bytes are out.buffer.
void OpenHeldOutput(OutputStream& out);
// Adds the bytes; a full buffer is written out at once.
int PutOutput(OutputStream& out, std::string_view bytes);
// Reads back `count` bytes from `offset` of what was put (a regular file): 0, or the error.
int ReadBack(OutputStream& out, uint64_t offset, uint8_t* bytes, size_t count);
// Writes `count` bytes over what was put from `offset` on (a regular file, or held): 0, or the error.
int RewriteOutput(OutputStream& out, uint64_t offset, const uint8_t* bytes, size_t count);
// Writes what is left and, for a file, flushes it and renames it into place.
int CommitOutput(OutputStream& out);
// Removes the temporary file of an output that will not be completed.
void AbandonOutput(OutputStream& out);
// Removes the temporary files of the outputs under way, if there are any, for an end of the
// program that cannot wait for AbandonOutput (no memory, a file cut short under its mapping, a
// signal). Safe in a signal handler.
void RemoveUnfinishedOutput();

// The bytes of the regular file at `path` as they are now, copied: 0, or the host's error number.
int ReadWhole(const std::string& path, std::string& bytes);

// Whether `path`, through any links, names the file `file` (by device and inode): an output
// there would replace one of the program's inputs.
bool NamesFile(const std::string& path, const FileIdentity& file);

// The last component of a host path ("dir/game.exe" gives "game.exe").
std::string LastComponent(std::string path);
