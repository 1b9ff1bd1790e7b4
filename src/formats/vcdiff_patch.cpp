// VCDIFF as xdelta3 writes it: a header (perhaps with a secondary compressor and an application
// header that names the files), then windows to the patch's end, each making the next stretch of
// the target from a segment of the source, the window's own data and what it has made so far,
// with the Adler-32 of what it makes where the patch carries it. It holds no checksum of its
// source: a window whose bytes come out wrong tells that the file is not the one it is for.
#include <algorithm>
#include <array>
#include <string>

#include "checksum/adler32.h"
#include "formats/patch_codecs.h"
#include "formats/vcdiff_coders.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr uint8_t kSecondary = 0x01;
constexpr uint8_t kCodeTable = 0x02;
constexpr uint8_t kApplicationHeader = 0x04;
constexpr uint8_t kFromSource = 0x01;
constexpr uint8_t kFromTarget = 0x02;
constexpr uint8_t kHasAdler = 0x04;
// xdelta3 3.2.0 decodes target windows of up to 64 MiB; 3.0.11 writes 8 MiB ones.
constexpr uint64_t kLargestWindow = uint64_t{64} << 20;

// --- The header and the windows ----------------------------------------------------------------

struct Window {
  size_t at;  // where its indicator stands in the patch
  uint8_t indicator;
  uint64_t segmentLength = 0;
  uint64_t segmentAt = 0;
  uint64_t targetLength;
  uint8_t compressed;
  uint64_t lengths[3];  // data, instructions, addresses as stored
  uint32_t adler = 0;
  size_t sections;  // where the data section begins
};

// One window's header at the cursor, and the cursor past its sections.
bool ReadWindow(Reading& reading, Secondary secondary, Window& window) {
  PatchCursor& cursor = reading.cursor;
  window.at = cursor.at;
  cursor.byte(window.indicator);
  if ((window.indicator & ~(kFromSource | kFromTarget | kHasAdler)) != 0)
    return reading.damaged(Damage::vcdiffWindowBits, window.at);
  if ((window.indicator & kFromTarget) != 0) return reading.damaged(Damage::vcdiffFromTarget, window.at);
  if ((window.indicator & kFromSource) != 0 &&
      (!reading.vcdiffInteger(window.segmentLength) || !reading.vcdiffInteger(window.segmentAt))) {
    return false;
  }
  uint64_t deltaLength;
  if (!reading.vcdiffInteger(deltaLength)) return false;
  size_t deltaStart = cursor.at;
  if (!reading.vcdiffInteger(window.targetLength)) return false;
  if (!cursor.byte(window.compressed)) return reading.damaged(Damage::endsInNumber, cursor.at);
  if (window.compressed > 7 || (window.compressed != 0 && secondary == Secondary::none))
    return reading.damaged(Damage::vcdiffSectionBits, window.at);
  for (uint64_t& length : window.lengths) {
    if (!reading.vcdiffInteger(length)) return false;
  }
  if ((window.indicator & kHasAdler) != 0 && !cursor.bigEndian(4, window.adler))
    return reading.damaged(Damage::vcdiffWindowPastEnd, window.at);
  window.sections = cursor.at;
  uint64_t parts = (cursor.at - deltaStart);
  for (uint64_t length : window.lengths) {
    if (length > UINT64_MAX - parts) return reading.damaged(Damage::vcdiffWindowLength, window.at);
    parts += length;
  }
  if (parts != deltaLength) return reading.damaged(Damage::vcdiffWindowLength, window.at);
  if (window.targetLength > kLargestWindow) return reading.damaged(Damage::vcdiffWindowTooLarge, window.at);
  // A window's addresses run over its segment and what it makes, and stay below 4 GiB.
  if (window.segmentLength > UINT32_MAX - window.targetLength)
    return reading.damaged(Damage::vcdiffAddressesTooLarge, window.at);
  if (!cursor.skip(parts - (cursor.at - deltaStart))) return reading.damaged(Damage::vcdiffWindowPastEnd, window.at);
  return true;
}

// --- The code table and the address caches ------------------------------------------------------

enum Kind : uint8_t { kNoop = 0, kAdd = 1, kRun = 2, kCopy = 3 };

struct Half {
  Kind kind;
  uint8_t size;  // 0: the size follows in the instructions
  uint8_t mode;
};
struct Entry {
  Half first;
  Half second;
};

// RFC 3284's default code table.
constexpr std::array<Entry, 256> MakeTable() {
  std::array<Entry, 256> t{};
  t[0] = {{kRun, 0, 0}, {kNoop, 0, 0}};
  t[1] = {{kAdd, 0, 0}, {kNoop, 0, 0}};
  for (int s = 1; s <= 17; ++s) t[1 + s] = {{kAdd, static_cast<uint8_t>(s), 0}, {kNoop, 0, 0}};
  for (int m = 0; m < 9; ++m) {
    t[19 + 16 * m] = {{kCopy, 0, static_cast<uint8_t>(m)}, {kNoop, 0, 0}};
    for (int s = 4; s <= 18; ++s) {
      t[19 + 16 * m + (s - 3)] = {{kCopy, static_cast<uint8_t>(s), static_cast<uint8_t>(m)}, {kNoop, 0, 0}};
    }
  }
  for (int m = 0; m <= 5; ++m) {
    for (int a = 1; a <= 4; ++a) {
      for (int c = 4; c <= 6; ++c) {
        t[163 + 12 * m + 3 * (a - 1) + (c - 4)] = {{kAdd, static_cast<uint8_t>(a), 0},
                                                   {kCopy, static_cast<uint8_t>(c), static_cast<uint8_t>(m)}};
      }
    }
  }
  for (int m = 6; m <= 8; ++m) {
    for (int a = 1; a <= 4; ++a) {
      t[235 + 4 * (m - 6) + (a - 1)] = {{kAdd, static_cast<uint8_t>(a), 0}, {kCopy, 4, static_cast<uint8_t>(m)}};
    }
  }
  for (int m = 0; m < 9; ++m) t[247 + m] = {{kCopy, 4, static_cast<uint8_t>(m)}, {kAdd, 1, 0}};
  return t;
}
constexpr std::array<Entry, 256> kTable = MakeTable();

struct Caches {
  uint64_t near[4] = {};
  int next = 0;
  uint64_t same[768] = {};

  void update(uint64_t address) {
    near[next] = address;
    next = (next + 1) % 4;
    same[address % 768] = address;
  }
};

// --- A window made ---------------------------------------------------------------------------

struct Making {
  Reading& reading;
  const Window& window;
  // Where the window's bytes begin in the target.
  uint64_t targetAt;
  // The window's sections, each read in order.
  PatchCursor data;
  PatchCursor inst;
  PatchCursor addr;
  Caches caches;
  std::vector<uint8_t>& out;
};

// A patch without checksums counts the bytes of its own that it writes into the file (its adds
// and runs, each target byte once) and how many of them the file holds already, as an IPS does.
// A run writes its one byte `count` times.
void CountWrites(Making& making, const uint8_t* bytes, uint64_t count, bool run) {
  PatchFacts::Unchecked& counts = making.reading.facts.unchecked;
  uint64_t at = making.targetAt + making.out.size();
  for (uint64_t i = 0; i < count && at + i < making.reading.size(); ++i) {
    ++counts.written;
    if (making.reading.file.at(at + i) == bytes[run ? 0 : i]) ++counts.held;
  }
}

// The address a copy of `mode` reads from, below `here`, the caches kept as every copy keeps them.
bool CopyAddress(Making& making, uint8_t mode, uint64_t here, uint64_t& address) {
  if (mode >= 6) {
    uint8_t b;
    if (!making.addr.byte(b)) return making.reading.damaged(Damage::vcdiffAddressShort, making.window.at);
    address = making.caches.same[(mode - 6) * 256 + b];
  } else {
    uint64_t v;
    if (making.addr.vcdiffInteger(v) != VarintResult::read)
      return making.reading.damaged(Damage::vcdiffAddressShort, making.window.at);
    // Every address the window can reach lies below `here`; one the sum would wrap to is none.
    if (mode == 1 && v > here) return making.reading.damaged(Damage::vcdiffAddressPastHere, making.window.at);
    if (mode >= 2 && v >= here - making.caches.near[mode - 2])
      return making.reading.damaged(Damage::vcdiffAddressPastHere, making.window.at);
    address = mode == 0 ? v : mode == 1 ? here - v : making.caches.near[mode - 2] + v;
  }
  making.caches.update(address);
  if (address >= here) return making.reading.damaged(Damage::vcdiffAddressPastHere, making.window.at);
  return true;
}

// `size` bytes of the segment of the source from `address`, which stay inside it and the file.
bool CopyFromSource(Making& making, uint64_t address, uint64_t size) {
  if (size > making.window.segmentLength - address)
    return making.reading.damaged(Damage::vcdiffCopyPastSegment, making.window.at);
  uint64_t from = making.window.segmentAt + address;
  // A segment may reach past the file's end; a copy that reads there shows a larger file.
  if (from > making.reading.size() || size > making.reading.size() - from)
    return making.reading.copyPastEnd(making.window.at, from, from + size);
  if (making.reading.file.order == 0) {
    const uint8_t* bytes = making.reading.file.bytes.data() + from;
    making.out.insert(making.out.end(), bytes, bytes + size);
  } else {
    for (uint64_t i = 0; i < size; ++i) making.out.push_back(making.reading.fileByte(from + i));
  }
  return true;
}

// One copy of `size` bytes from the address the mode gives: from the segment of the source, or
// from what the window has made, one byte at a time where the copy reaches into its own bytes.
bool Copy(Making& making, uint64_t size, uint8_t mode) {
  uint64_t address = 0;
  if (!CopyAddress(making, mode, making.window.segmentLength + making.out.size(), address)) return false;
  if (size > making.window.targetLength - making.out.size())
    return making.reading.damaged(Damage::vcdiffTooMuch, making.window.at);
  if (address < making.window.segmentLength) return CopyFromSource(making, address, size);
  auto from = static_cast<size_t>(address - making.window.segmentLength);
  size_t made = making.out.size();
  making.out.resize(made + static_cast<size_t>(size));
  if (from + size <= made) {
    std::copy_n(making.out.begin() + static_cast<ptrdiff_t>(from), size,
                making.out.begin() + static_cast<ptrdiff_t>(made));
  } else {
    for (size_t i = 0; i < size; ++i) making.out[made + i] = making.out[from + i];
  }
  return true;
}

bool Instruction(Making& making, const Half& half) {
  uint64_t size = half.size;
  if (size == 0 && making.inst.vcdiffInteger(size) != VarintResult::read) {
    return making.reading.damaged(Damage::vcdiffInstructionShort, making.window.at);
  }
  if (half.kind == kCopy) return Copy(making, size, half.mode);
  if (size > making.window.targetLength - making.out.size())
    return making.reading.damaged(Damage::vcdiffTooMuch, making.window.at);
  if (half.kind == kRun) {
    uint8_t b;
    if (!making.data.byte(b)) return making.reading.damaged(Damage::vcdiffDataShort, making.window.at);
    if (making.reading.facts.unchecked.is) CountWrites(making, &b, size, true);
    making.out.insert(making.out.end(), static_cast<size_t>(size), b);
    return true;
  }
  std::span<const uint8_t> bytes;
  if (!making.data.piece(size, bytes)) return making.reading.damaged(Damage::vcdiffDataShort, making.window.at);
  if (making.reading.facts.unchecked.is) CountWrites(making, bytes.data(), size, false);
  making.out.insert(making.out.end(), bytes.begin(), bytes.end());
  return true;
}

// The window's three sections, decoded where they are compressed.
bool Sections(Reading& reading, CoderState& coders, const Window& window, std::array<std::vector<uint8_t>, 3>& decoded,
              std::array<std::span<const uint8_t>, 3>& sections) {
  static constexpr Damage kUndecoded[] = {Damage::vcdiffDataUndecoded, Damage::vcdiffInstructionsUndecoded,
                                          Damage::vcdiffAddressesUndecoded};
  size_t at = window.sections;
  for (int k = 0; k < 3; ++k) {
    std::span<const uint8_t> stored = reading.cursor.bytes.subspan(at, static_cast<size_t>(window.lengths[k]));
    at += static_cast<size_t>(window.lengths[k]);
    sections[k] = stored;
    if ((window.compressed & (1 << k)) == 0) continue;
    // A compressed section: its decoded size, then the coder's bytes.
    PatchCursor sized = PatchCursor::over(stored);
    uint64_t size;
    if (sized.vcdiffInteger(size) != VarintResult::read || size > kLargestWindow ||
        DecodeSection(coders, static_cast<SectionKind>(k), stored.subspan(sized.at), size, decoded[k]) ==
            Decoded::damaged) {
      return reading.damaged(kUndecoded[k], window.at);
    }
    sections[k] = decoded[k];
  }
  return true;
}

// Makes the window's bytes into `out`, checked.
// `targetAt` is where they begin in the target.
bool MakeWindow(Reading& reading, CoderState& coders, const Window& window, uint64_t targetAt,
                std::vector<uint8_t>& out) {
  std::array<std::vector<uint8_t>, 3> decoded;
  std::array<std::span<const uint8_t>, 3> sections;
  if (!Sections(reading, coders, window, decoded, sections)) return false;
  out.clear();
  out.reserve(static_cast<size_t>(window.targetLength));
  Making making{reading,
                window,
                targetAt,
                PatchCursor::over(sections[0]),
                PatchCursor::over(sections[1]),
                PatchCursor::over(sections[2]),
                {},
                out};
  uint8_t opcode;
  while (making.inst.byte(opcode)) {
    const Entry& e = kTable[opcode];
    for (const Half& half : {e.first, e.second}) {
      if (half.kind != kNoop && !Instruction(making, half)) return false;
    }
  }
  if (out.size() != window.targetLength) return reading.damaged(Damage::vcdiffTooLittle, window.at);
  if (!making.data.atEnd() || !making.addr.atEnd()) return reading.damaged(Damage::vcdiffUnused, window.at);
  uint32_t adler = Adler32(1, out.data(), out.size());
  if ((window.indicator & kHasAdler) != 0 && adler != window.adler && !reading.regardless) {
    return reading.windowChecksum(window.at, adler, window.adler);
  }
  return true;
}

// The header: the secondary compressor, and the application header's names.
bool ReadHeader(Reading& reading, Secondary& secondary) {
  PatchCursor& cursor = reading.cursor;
  uint8_t indicator;
  if (!cursor.byte(indicator)) return reading.damaged(Damage::endsInNumber, cursor.at);
  if ((indicator & ~(kSecondary | kCodeTable | kApplicationHeader)) != 0) {
    return reading.damaged(Damage::vcdiffHeaderBits, cursor.at - 1);
  }
  secondary = Secondary::none;
  if ((indicator & kSecondary) != 0) {
    uint8_t id;
    if (!cursor.byte(id)) return reading.damaged(Damage::endsInNumber, cursor.at);
    secondary = id == 1 ? Secondary::djw : id == 2 ? Secondary::lzma : id == 16 ? Secondary::fgk : Secondary::none;
    if (secondary == Secondary::none) return reading.damaged(Damage::vcdiffUnknownCoder, cursor.at - 1);
  }
  if ((indicator & kCodeTable) != 0) return reading.codeTable();
  if ((indicator & kApplicationHeader) != 0) {
    uint64_t length;
    size_t start = cursor.at;
    std::span<const uint8_t> header;
    if (!reading.vcdiffInteger(length)) return false;
    if (!cursor.piece(length, header)) return reading.damaged(Damage::vcdiffHeaderPastEnd, start);
    reading.facts.vcdiff.names.assign(header.begin(), header.end());
  }
  return true;
}

// Every window's header, before any window is made: the size of the whole target, whether each
// carries its Adler-32, and how far into the source they reach.
bool ReadWindows(Reading& reading, Secondary& secondary, std::vector<Window>& windows) {
  if (!ReadHeader(reading, secondary)) return false;
  PatchFacts& facts = reading.facts;
  uint64_t total = 0;
  while (!reading.cursor.atEnd()) {
    Window window;
    if (!ReadWindow(reading, secondary, window)) return false;
    if (window.segmentLength > UINT64_MAX - window.segmentAt)
      return reading.damaged(Damage::vcdiffWindowLength, window.at);
    total += window.targetLength;
    facts.vcdiff.sourceReach = std::max(facts.vcdiff.sourceReach, window.segmentAt + window.segmentLength);
    windows.push_back(window);
  }
  // Even an empty target has a window: a patch with none is one that was cut short.
  if (windows.empty()) return reading.damaged(Damage::vcdiffNoWindow, reading.cursor.at);
  facts.targetSize = total;
  facts.unchecked.is =
      std::none_of(windows.begin(), windows.end(), [](const Window& w) { return (w.indicator & kHasAdler) != 0; });
  return true;
}

// Makes every window in turn, each checked, and hands its bytes to the sink where `deliver`.
bool MakeWindows(Reading& reading, Secondary secondary, const std::vector<Window>& windows, bool deliver) {
  reading.cursor.at = windows.front().at;
  Coders coders = OpenCoders(secondary);
  std::vector<uint8_t> out;
  uint64_t made = 0;
  for (const Window& window : windows) {
    if (!MakeWindow(reading, *coders, window, made, out)) return false;
    made += out.size();
    if (deliver) reading.sink.bytes(out.data(), out.size());
    if (reading.sink.error() != 0) return reading.writingFailed();
    // A later window may read the segment again, which then comes back from the file.
    if (window.segmentAt < reading.size())
      reading.file.pass(window.segmentAt, std::min(window.segmentLength, reading.size() - window.segmentAt));
  }
  return true;
}

}  // namespace

bool ReadVcdiff(Reading& reading) {
  Secondary secondary = Secondary::none;
  std::vector<Window> windows;
  if (!ReadWindows(reading, secondary, windows)) return false;
  // Nothing but its windows tells whether the patch fits the file: they are made before a size
  // that differs is judged, so that a file the patch does not fit as it is (one with a copier
  // header, say) is told as such.
  if (reading.sameSize && reading.facts.targetSize != reading.size()) {
    if (!MakeWindows(reading, secondary, windows, false)) return false;
    return reading.sizeChange(reading.facts.targetSize);
  }
  return MakeWindows(reading, secondary, windows, true);
}

bool VcdiffMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts&) {
  PatchNames names;
  PatchFacts facts;
  TargetSink sink = TargetSink::discarding(file);
  PatchCursor cursor = PatchCursor::over(patch);
  cursor.skip(FormatRow(PatchFormat::vcdiff).magic.size());
  Reading r{cursor, file, names, sink, false, true, facts};
  Secondary secondary = Secondary::none;
  std::vector<Window> windows;
  if (!ReadWindows(r, secondary, windows) || facts.targetSize != file.size()) return false;
  uint64_t at = 0;
  for (const Window& window : windows) {
    if ((window.indicator & kHasAdler) == 0) return false;
    if (Adler32(1, file.bytes.data() + at, static_cast<size_t>(window.targetLength)) != window.adler) return false;
    at += window.targetLength;
  }
  return true;
}

std::string DescribeVcdiff(const PatchFacts& facts, std::string_view) {
  std::string head;
  // The application header as xdelta3 writes it: target/compression/source/compression.
  if (!facts.vcdiff.names.empty()) {
    std::string names = CommentSafe(facts.vcdiff.names);
    // Split by iterators: GCC 12's link-time optimiser warns of find() here for no cause.
    auto first = std::find(names.begin(), names.end(), '/');
    std::string target(names.begin(), first);
    auto second = first == names.end() ? first : std::find(first + 1, names.end(), '/');
    std::string source = second == names.end() ? "" : std::string(second + 1, std::find(second + 1, names.end(), '/'));
    head += (source.empty() ? Sentence("; the VCDIFF patch names its target %s", {target})
                            : Sentence("; the VCDIFF patch names its target %s and its source %s", {target, source})) +
            kLineEnd;
  }
  if (facts.unchecked.is) {
    return head +
           "; the VCDIFF patch carries no checksum: the old bytes below are the file's own, so a check of this script "
           "on it cannot show that it is the wrong file" +
           kLineEnd;
  }
  return head + "; the VCDIFF patch checks every window it makes by its Adler-32" + kLineEnd;
}
