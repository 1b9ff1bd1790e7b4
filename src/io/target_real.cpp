// The real target: every read and write goes straight to the file, unbuffered.
#include "io/target_file.h"

FailureCode TargetFile::readByte(uint8_t& byte) { return readFromFile(byte); }

// Not buffered: every byte written reaches the file system before the next line runs, so a
// byte written stays written whatever happens afterwards.
FailureCode TargetFile::writeByte(uint8_t byte) { return writeToFile(byte); }

// Without the flush a write-back lost on the way to the disk could still be followed by
// "File patched successfully".
FailureCode TargetFile::close() { return release(true); }
