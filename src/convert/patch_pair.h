// What every mode of zembrix-convert that reads a patch shares: PATCH and FILE opened and taken
// whole, the file as the patch formats read it, and the reading of the patch through the view
// of the file it fits (as it is, past a copier header, in another N64 byte order), with what a
// reading that fits none shows of the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "formats/patch_formats.h"
#include "formats/views.h"
#include "host/file_bytes.h"
#include "io/stream_files.h"

// What --facts tells of PATCH and FILE as files: their CRC-32, MD5 and SHA-1, where read.
struct FactSums {
  bool patchRead = false;
  FileSums patch;
  bool fileRead = false;
  FileSums file;
};

// PATCH and FILE, each closed and let go when done with.
struct PatchPair {
  InputStream patchInput;
  InputStream fileInput;
  WholeFile patch;
  WholeFile file;
  // The file as the patch formats read it, once taken.
  PatchSource plain;
  // Read where --facts is asked, each file once: the file's CRC-32 then serves its reading.
  FactSums sums;

  PatchPair() = default;
  PatchPair(const PatchPair&) = delete;
  PatchPair& operator=(const PatchPair&) = delete;
  ~PatchPair();

  std::span<const uint8_t> patchBytes() const { return {patch.bytes, static_cast<size_t>(patch.size)}; }
  uint64_t fileSize() const { return static_cast<uint64_t>(fileInput.size); }
};

// Opens PATCH and FILE, where neither is the output (`option` names it), and takes PATCH whole,
// where it is a patch (its first bytes tell) of a format that does what is asked (--reverse):
// false with the status to end with otherwise, the facts shown where asked.
bool OpenPair(const ConvertOptions& options, std::string_view option, const std::string& output, PatchPair& pair,
              int& status);
// Takes FILE whole: false with the status to end with where it cannot.
bool TakeFile(const ConvertOptions& options, PatchPair& pair, int& status);

// Where the patch does not fit FILE: the view of it that it fits, if any. Where none does, what
// more the file shows: that it is the file the patch makes (and whether --reverse turns it back),
// that --reverse was asked of the file the patch is made for, or that the patch expects a header
// the file lacks (a patch that names no source may reach into it as far as a header makes up,
// or make a file as much larger), with the header --header add would put there and whether the
// patch's checks pass with it.
struct Fitted {
  SourceView view;
  bool madeAlready = false;
  bool reversible = false;
  bool madeFrom = false;
  uint64_t headerLacking = 0;
  const FileView* added = nullptr;
  AddedFit addedFit = AddedFit::untold;
  // The view's header is left out of the file written (--header remove).
  bool headerDropped = false;
};

// One reading of the patch through `view`, with the mode's `context`: fills `facts`, returns the
// problem (empty where none). `last`: no other view is tried after it.
using PatchAttempt = std::string (*)(void* context, const SourceView& view, PatchFacts& facts, bool last);

// The view --header skip or remove asks for: false with the status where FILE has no header to
// skip or remove.
bool AskedView(const ConvertOptions& options, const PatchSource& file, SourceView& view, int& status);
// The header --header add puts before FILE, as the patch expects it where it tells (read against
// FILE as it is), and its bytes: false with the status where FILE has a header already, the patch
// is made for FILE as it is, or the header holds the cartridge's facts.
bool ChooseAddedHeader(const ConvertOptions& options, const PatchPair& pair, const FileView*& header,
                       std::string& bytes, int& status);
// The views of FILE the patch may fit where it does not fit FILE as it is.
Fitted FitOtherViews(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                     const PatchFacts& facts);
// Refuses a patch that fits no view of FILE, with what the file shows: the status to end with.
int RefuseMisfit(const ConvertOptions& options, const Fitted& fitted, const std::string& problem);

// Reads the patch through the view asked for and, where it does not fit FILE and no --header
// was given, through the view of FILE it fits: `view` and `facts` of the reading that counts,
// and its problem; the facts are shown where asked (where `factsLater`, those of a reading that
// fits are left to the caller). False with the status where no view fits.
bool ReadThroughViews(const ConvertOptions& options, const PatchPair& pair, PatchAttempt attempt, void* context,
                      SourceView& view, PatchFacts& facts, std::string& problem, int& status, bool factsLater = false);
// Shows the facts of the reading through `view` where asked, with the JSON of the checksums of
// what the patch makes.
void ShowReadFacts(const ConvertOptions& options, const PatchPair& pair, const SourceView& view,
                   const PatchFacts& facts, std::string_view checksums = "null");
// A note that waits until the file is made: in a chain, every step's notes are said at the end,
// each with the step's place.
struct HeldNote {
  std::string place;
  std::string note;
};
using HeldNotes = std::vector<HeldNote>;
// Says the note now, or keeps it in `held` where there is one.
void NoteOrHold(const ConvertOptions& options, std::string note, HeldNotes* held);

// The byte order of the N64 ROM the patch is made for: v64 for an APS-N64 patch that says so,
// else z64.
std::string_view PatchOrder(const PatchFacts& facts);
// Notes on how the patch was read: the view of the file (a header added, skipped or removed), a
// UPS read backwards, an IPS patch on a file that looks headered; `script` where it became a
// script.
void NoteReading(const ConvertOptions& options, const PatchSource& file, const SourceView& view,
                 const PatchFacts& facts, bool script, HeldNotes* held = nullptr);
// What a patch that checks nothing of its file shows of it where it keeps the file's size: every
// byte it writes there already (refused: the status), or more than half of them (a note).
// `changesNothing`: the script it becomes changes no byte.
int TellUnchecked(const ConvertOptions& options, const PatchFacts& facts, bool changesNothing,
                  HeldNotes* held = nullptr);
