// zembrix-convert: a binary patch (IPS, UPS, BPS, VCDIFF) to the script that makes the same change
// in place, checked against the file it is for, or to the file it makes; and a script back to a
// binary patch. Each mode stands in a file of its own (to_script.cpp, to_file.cpp, to_patch.cpp).
#pragma once

#include <string>
#include <vector>

#include "formats/patch_formats.h"

enum class HeaderChoice { none, skip, remove, add };
// As --header and --facts name them, by the enum's value.
inline constexpr const char* kHeaderChoiceNames[] = {"", "skip", "remove", "add"};
inline const char* HeaderChoiceName(HeaderChoice choice) { return kHeaderChoiceNames[static_cast<int>(choice)]; }

struct ConvertOptions {
  // Patch to script: PATCH and FILE, and the FILENAME to write (by default FILE's last part).
  // With --apply, PATCH may be a chain of patches, applied in their order: patchPath is the first.
  std::string patchPath;
  std::vector<std::string> patchPaths;
  std::string filePath;
  std::string name;
  bool nameGiven = false;
  // Script to patch (--to): the format, and which file where the script changes several.
  bool toPatch = false;
  PatchFormat format = PatchFormat::ips;
  std::string file;
  bool fileGiven = false;
  // --meta: what an EBP patch tells of itself.
  MakeSettings::Meta meta;
  bool metaGiven = false;
  // -o FILE; empty for standard output.
  std::string output;
  // --facts: the line of facts for programs, first on standard error.
  bool facts = false;
  // --apply NEW: the file the patch makes, written to NEW.
  bool apply = false;
  std::string newPath;
  // --header: what becomes of a copier header the patch cannot tell of. skip: FILE's header is no
  // part of what the patch is for, and stays; remove: the same, and NEW is written without it;
  // add: the patch is for FILE with a header FILE lacks, which is put before it (NEW holds it).
  HeaderChoice header = HeaderChoice::none;
  // --reverse: FILE is the file PATCH makes, to be turned back into the one it was made from.
  bool reverse = false;
  // --fix-checksum: a ROM's own checksum, wrong after the patch, is written into what is made.
  bool fixChecksum = false;
  // A step of a chain, as its problems and notes begin ("patch 2 of 3"); empty for one patch.
  std::string place;
};

// Reads the command line into `options`. Returns kArgumentsRead when there is work, or else
// the status to end with (after --help, --version or a refusal, 64).
int ParseConvertArguments(int argc, char** argv, ConvertOptions& options);

// Writes the script that the patch makes of FILE; returns the exit status.
int ConvertToScript(const ConvertOptions& options);

// Writes the file that the patch makes of FILE to NEW; returns the exit status.
int ApplyToFile(const ConvertOptions& options);
// Writes the file that a chain of patches makes of FILE to NEW, each patch applied to what the
// one before made; returns the exit status.
int ApplyChainToFile(const ConvertOptions& options);

// Runs ZEMBRIX.PAT of the current directory as zembrix-check does and writes the patch of the
// one file it changes; returns the exit status.
int ConvertToPatch(const ConvertOptions& options);
