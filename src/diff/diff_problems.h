// What zembrix-diff refuses and the problems its run meets, each said once as a whole sentence;
// the problems it shares with zembrix-convert (an input that cannot be read, an output that
// cannot be written or would replace an input) are the command line's (cli/file_problems.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/script_format.h"

// The command line: a count of files other than two.
inline constexpr char kTooFewFiles[] = "expected two files, OLD and NEW";
inline constexpr char kTooManyFiles[] = "too many files: expected OLD and NEW";

// The two files, as they were opened and as they were read.
std::string SizesDiffer(std::string_view oldPath, uint64_t oldSize, std::string_view newPath, uint64_t newSize);
inline constexpr char kSizeChanged[] = "the files changed size while they were read";

// "writing the script failed: REASON", the host's error number told in its words.
std::string WritingScriptFailed(int error);

// --chain: how a chain's patches conflict, each conflict one line after "zembrix-diff: conflict: ",
// at `offset` where a byte is meant. `patch` and `earlier` are the patches' places in the chain
// (from 1) and names; `file` is FILE's name.
std::string ConflictWrites(uint64_t offset, size_t patch, std::string_view name, uint8_t byte, size_t earlier,
                           std::string_view earlierName, uint8_t wrote);
std::string ConflictExpects(uint64_t offset, size_t patch, std::string_view name, uint64_t line, uint32_t expected,
                            size_t earlier, std::string_view earlierName, uint8_t wrote);
std::string ConflictMadeForFile(size_t patch, std::string_view name, std::string_view file, std::string_view made);
// The conflicts past the ones listed.
std::string MoreConflicts(uint64_t count);
// What becomes of the chain where its patches conflict: refused, or the later patch's bytes stand.
std::string ChainConflicts(uint64_t count);
std::string LaterPatchesWon(uint64_t count);
// A patch made for FILE as it was, which cannot be made of other bytes: a UPS patch.
std::string CannotTakeOtherBytes(std::string_view patch, std::string_view format);

// A zembrix script in a chain, applied to the bytes before it (`file`): what keeps it from running
// cleanly, as zembrix would run it, or from fitting those bytes.
std::string ScriptNamesNoFile(std::string_view script);
std::string ScriptLineIllegal(std::string_view script, uint64_t line);
std::string ScriptNoFileOpen(std::string_view script, uint64_t line);
std::string ScriptStandardInput(std::string_view script, uint64_t line);
std::string ScriptSecondFile(std::string_view script, uint64_t line, std::string_view name);
std::string ScriptFaultyLine(std::string_view script, uint64_t line, PatchbyteFault fault);
std::string ScriptPastEnd(std::string_view script, uint64_t line, uint32_t offset, std::string_view file,
                          uint64_t size);
std::string ScriptRewrites(std::string_view script, uint64_t line, uint32_t expected, uint32_t offset, uint8_t byte);
std::string ScriptSizeMisfit(std::string_view script, std::string_view file, uint64_t line, int64_t expected,
                             uint64_t size);
std::string ScriptByteMisfit(std::string_view script, std::string_view file, uint64_t line, uint32_t expected,
                             uint32_t offset, uint8_t byte);
