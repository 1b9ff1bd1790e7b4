// The file as a patch may see it where it does not fit the file itself: without a copier header
// that a copier or an emulator put before the bytes a patch was made for, or, an N64 ROM, in
// another byte order. Every view stands in one table, which the messages read too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/patch_source.h"

enum class ViewKind { header, order };

struct FileView {
  ViewKind kind;
  // As the messages name it: "SNES", "iNES", "fwNES", "Atari Lynx"; "v64", "n64".
  const char* name;
  // A header: its first bytes, or empty where the file's size tells it (a SNES copier's makes
  // the size 512 more than a multiple of 1024), and its length.
  std::string_view start = "";
  uint64_t length = 0;
  // A byte order other than the one patches are made for: how it is told, and what it does to
  // an offset (the view's byte at `o` is the file's at o ^ order).
  const char* told = "";
  uint32_t order = 0;
  // A header put before a file that lacks it (--header add): `start`, then, where `piece` is set,
  // the count of the file's pieces of that many bytes in one byte (fwNES counts its disk sides),
  // then zero bytes. `holds`: the facts of the cartridge a header tells that a file without it
  // does not, so that it cannot be made up; empty where it can be made.
  const char* holds = "";
  uint64_t piece = 0;
};

inline constexpr FileView kFileViews[] = {
    {.kind = ViewKind::header, .name = "SNES", .length = 512},
    {.kind = ViewKind::header,
     .name = "iNES",
     .start = {"NES\x1A", 4},
     .length = 16,
     .holds = "its mapper and the sizes of its memories"},
    {.kind = ViewKind::header, .name = "fwNES", .start = {"FDS\x1A", 4}, .length = 16, .piece = 65500},
    {.kind = ViewKind::header,
     .name = "Atari Lynx",
     .start = "LYNX",
     .length = 64,
     .holds = "the sizes of its banks and its rotation"},
    {.kind = ViewKind::order, .name = "v64", .told = "each pair of bytes swapped", .order = 1},
    {.kind = ViewKind::order, .name = "n64", .told = "each 4-byte word reversed", .order = 3},
};

// Whether a file of `size` bytes that begins with `first` carries the header.
bool CarriesHeader(const FileView& header, uint64_t size, std::span<const uint8_t> first);
// The kinds of header `length` bytes long, as the messages name them ("iNES or fwNES"); every
// kind, as "SNES, iNES, fwNES, Atari Lynx".
std::string HeaderKindsOf(uint64_t length);
std::string HeaderKindList();
// The header to put before a file of `size` bytes that lacks one of `length` bytes (0 where that
// is not told): of that length, one that can be made for the file where there is such; where the
// length is not told, fwNES's for a file of whole disk sides, otherwise SNES's.
const FileView& HeaderToAdd(uint64_t length, uint64_t size);
// The bytes of `header` for a file of `size` bytes that lacks it: false where it holds facts no
// such file tells, or counts pieces the file does not hold whole (one to 255 of them).
bool MadeHeader(const FileView& header, uint64_t size, std::string& bytes);
// Whether a patch's checks pass on a file with a made header put before it: not told (the patch
// carries no checksum of its whole file), they pass, or they fail.
enum class AddedFit { untold, passes, fails };

// The file, or a view of it.
struct SourceView {
  PatchSource source;
  // Null: the file as it is.
  const FileView* view = nullptr;
  // The header is none of the file's but put before it, and `source` holds it (--header add).
  bool added = false;

  bool plain() const { return view == nullptr; }
  // The bytes of the file before the view's: a header's it has.
  uint64_t header() const { return !added && view != nullptr && view->kind == ViewKind::header ? view->length : 0; }
  // The changes of the view as changes of the file: past the header, in its byte order.
  void toFile(std::vector<ByteChange>& changes) const;
};

// The views of `file` other than itself that it may be seen in: the header it seems to begin
// with, and an N64 ROM's other byte orders.
std::vector<SourceView> OtherViews(const PatchSource& file);
// The header `file` seems to begin with (by its size or its first bytes), as a view; false where
// it has none.
bool HeaderView(const PatchSource& file, SourceView& view);
