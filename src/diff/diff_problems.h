// What zembrix-diff refuses and the problems its run meets, each said once as a whole sentence;
// the problems it shares with zembrix-convert (an input that cannot be read, an output that
// cannot be written or would replace an input) are the command line's (cli/file_problems.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The command line: a count of files other than two.
inline constexpr char kTooFewFiles[] = "expected two files, OLD and NEW";
inline constexpr char kTooManyFiles[] = "too many files: expected OLD and NEW";

// The two files, as they were opened and as they were read.
std::string SizesDiffer(std::string_view oldPath, uint64_t oldSize, std::string_view newPath, uint64_t newSize);
inline constexpr char kSizeChanged[] = "the files changed size while they were read";

// "writing the script failed: REASON", the host's error number told in its words.
std::string WritingScriptFailed(int error);
