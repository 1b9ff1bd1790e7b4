// Whole files streamed in large blocks, for programs that read and write files as a whole
// (zembrix-diff), with the host's reason for any failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct InputStream {
  int descriptor = -1;
  int64_t size = 0;
};

// Opens a regular file for reading. On failure `why` holds the reason.
bool OpenInput(const std::string& path, InputStream& in, std::string& why);
// Reads up to `capacity` bytes, fewer only at the end: returns the count, 0 at the end, -1 on
// a failure (with `why`).
long ReadBlock(InputStream& in, char* buffer, size_t capacity, std::string& why);
void CloseInput(InputStream& in);

// Output to standard output, or to a file that appears only when it is complete: it is written
// as a temporary file in the same directory and renamed into place by CommitOutput. A FIFO
// or a device is written directly.
struct OutputStream {
  int descriptor = 1;
  std::string path;  // empty for standard output
  std::string temporary;
  bool direct = false;
  std::string buffer;
  bool failed = false;
  std::string why;
};

bool OpenOutput(const std::string& path, OutputStream& out);
void Put(OutputStream& out, std::string_view bytes);
// Writes what is left and, for a file, flushes it and renames it into place.
bool CommitOutput(OutputStream& out);
// Removes the temporary file of an output that will not be completed.
void AbandonOutput(OutputStream& out);

// One line on standard error.
void ShowError(std::string_view line);
