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
std::string NoHeaderToSkip(std::string_view file);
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
std::string HeaderLacking(std::string_view patch, uint64_t header, std::string_view file);
std::string ViewFound(const FileView& view, std::string_view file, std::string_view patch);
std::string AppliedBackwards(std::string_view file, std::string_view patch, bool script);
std::string LooksHeadered(const FileView& header, std::string_view file);
std::string MakesAlready(std::string_view file, std::string_view patch);
std::string InPatchOrder(std::string_view made);
std::string ApplyWrites(std::string_view patch, std::string_view file, uint64_t size);
std::string KeepsTheSize(std::string_view patch, std::string_view file);
std::string ChecksNothing(std::string_view patch, std::string_view file, std::string_view made);

// The lines of a script's head, each with its line end; `read` is the file read where it is not
// the one the script names, else empty.
std::string HeadMadeFrom(std::string_view patch, std::string_view format);
std::string HeadPatches(std::string_view name, uint64_t size, std::string_view read);
std::string HeadView(const FileView& view, std::string_view file);

}  // namespace Said
