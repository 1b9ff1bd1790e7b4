// Every sentence zembrix-convert says of its own (the patch formats' findings are told by
// formats/finding.h's Said): each once, with its blanks, and how it reaches the console. The
// refusals return the status to end with; the notes begin "zembrix-convert: note: ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/views.h"

// "zembrix-convert: PROBLEM" on the console: the status to end with (kExitProblem). In a chain of
// patches, the step's place comes first: "zembrix-convert: patch 2 of 3: PROBLEM".
int Refuse(std::string_view problem, std::string_view place = {});
// "zembrix-convert: note: NOTE", and in a chain "zembrix-convert: note: patch 2 of 3: NOTE".
void Note(std::string_view note, std::string_view place = {});
// "zembrix-convert: facts: JSON", first on the console.
void ShowFacts(std::string_view facts);

namespace Said {

// Refusals.
std::string ReverseOneWay(std::string_view patch, std::string_view format);
std::string LooksPatchedAlready(std::string_view file, std::string_view patch);
std::string HoldsAllItWrites(std::string_view file, uint64_t written, std::string_view patch);
std::string MadeFromNotMade(std::string_view file, std::string_view patch);
std::string NoHeaderToSkip(std::string_view file, std::string_view choice);
std::string HeaderThereAlready(const FileView& header, std::string_view file);
std::string MadeForItAsItIs(std::string_view patch, std::string_view file);
std::string CannotMakeHeader(const FileView& header, std::string_view patch, std::string_view file);
std::string RunNotSuccessful();
std::string RunStopped();
std::string ScriptChangesNothing();
std::string ScriptChangesSeveral(size_t count, std::string_view names);
std::string ScriptDoesNotChange(std::string_view file);
std::string ReachesPast(std::string_view format, uint64_t lastOffset, std::string_view file, uint32_t offset);
std::string ScriptChangesStandardInput();

// Notes.
std::string WritesNothing(std::string_view patch, std::string_view file);
std::string MakesItAgain(std::string_view patch, std::string_view file);
std::string MayBePartlyPatched(uint64_t held, uint64_t written, std::string_view patch, std::string_view file);
std::string ReverseTurnsBack(std::string_view file, std::string_view patch);
// `added`: the header --header add puts before a file of `size` bytes; `fit`: whether the patch's
// checks pass with it.
std::string HeaderLacking(std::string_view patch, uint64_t header, std::string_view file, const FileView& added,
                          uint64_t size, AddedFit fit);
// `without`: the file written without the header (--header remove), or empty where it stays.
// `order`: the byte order the patch is made for, "z64" but for an APS-N64 patch made on a v64 ROM.
std::string ViewFound(const FileView& view, std::string_view file, std::string_view patch, std::string_view order,
                      std::string_view without = {});
std::string HeaderAdded(std::string_view patch, std::string_view file, const FileView& header, uint64_t size);
std::string AppliedBackwards(std::string_view file, std::string_view patch, bool script);
// `made`: the file written (--apply), or empty for a script.
std::string LooksHeadered(const FileView& header, std::string_view file, std::string_view made);
std::string MakesAlready(std::string_view file, std::string_view patch);
std::string InPatchOrder(std::string_view made, std::string_view order);
std::string ApplyWrites(std::string_view patch, std::string_view file, uint64_t size);
std::string KeepsTheSize(std::string_view patch, std::string_view file);
std::string ChecksNothing(std::string_view patch, std::string_view file, std::string_view made);
// A ROM's checksum after the patch (`made` names the file the patch makes): `sum` as
// RomSum::name has it, its values as the user reads them.
std::string ChecksumBroken(std::string_view system, std::string_view sum, std::string_view made, std::string_view file,
                           std::string_view stored, std::string_view due);
std::string ChecksumFixed(std::string_view system, std::string_view sum, std::string_view made, std::string_view file,
                          std::string_view stored, std::string_view due);
std::string ChecksumWrongBefore(std::string_view system, std::string_view sum, std::string_view made,
                                std::string_view file, std::string_view stored, std::string_view due);
std::string ChecksumNotBefore(std::string_view system, std::string_view sum, std::string_view made,
                              std::string_view file, std::string_view stored, std::string_view due);
std::string ChecksumRight(std::string_view system, std::string_view sum, std::string_view made, std::string_view value);
std::string PatchedFile(std::string_view file);
std::string NoRomChecksum(std::string_view made);
std::string UnknownBootCode(std::string_view made, std::string_view crc);
std::string ChecksumOfStream(std::string_view made);
std::string ChecksOnlySize(std::string_view patch, std::string_view file, std::string_view made);
std::string OtherFilesLeft(std::string_view patch, uint64_t files, std::string_view file, std::string_view name,
                           std::string_view others);

// The lines of a script's head, each with its line end; `read` is the file read where it is not
// the one the script names, else empty.
std::string HeadMadeFrom(std::string_view patch, std::string_view format);
std::string HeadPatches(std::string_view name, uint64_t size, std::string_view read);
std::string HeadView(const FileView& view, std::string_view file, std::string_view order);
std::string HeadChecksum(std::string_view system, std::string_view sum, std::string_view due, std::string_view stored);

// A file as a patch read through --header add sees it: "game.sfc with a copier header of 512 zero
// bytes (SNES) before it".
std::string WithHeaderAdded(std::string_view file, const FileView& header, uint64_t size);

}  // namespace Said
