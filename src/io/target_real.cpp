// The patcher's access: every read and write goes straight to the file, unbuffered.
#include "io/file_access.h"
#include "io/script_reader.h"
#include "io/target_file.h"

void FileAccess::map(TargetFile& target) { target.map(true); }

FailureCode FileAccess::readByte(TargetFile& target, uint8_t& byte) { return target.readFromFile(byte); }

// Not buffered: every byte written reaches the file system before the next line runs, so a
// byte written stays written whatever happens afterwards.
FailureCode FileAccess::writeByte(TargetFile& target, uint8_t byte) { return target.writeToFile(byte); }

// Without the flush a write-back lost on the way to the disk could still be followed by
// "File patched successfully".
FailureCode FileAccess::close(TargetFile& target) { return target.release(true); }

// A script that patches itself sees its own writes in the file.
FailureCode FileAccess::fillScript(ScriptReader& reader, int& got) { return reader.readFromFile(got); }

// The patcher keeps nothing beside the file: its writes are in it.
void FileAccess::prefetch(const TargetFile&, uint64_t) {}

void FileAccess::opened(TargetFile&) {}

void FileAccess::forget(TargetFile&) {}
