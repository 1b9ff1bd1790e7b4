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
#include "text/text_helpers.h"

namespace {

constexpr std::string_view kVcdiffMagic("\xD6\xC3\xC4\x00", 4);

constexpr uint8_t kSecondary = 0x01;
constexpr uint8_t kCodeTable = 0x02;
constexpr uint8_t kApplicationHeader = 0x04;
constexpr uint8_t kFromSource = 0x01;
constexpr uint8_t kFromTarget = 0x02;
constexpr uint8_t kHasAdler = 0x04;
// xdelta3 3.2.0 decodes target windows of up to 64 MiB; 3.0.11 writes 8 MiB ones.
constexpr uint64_t kLargestWindow = uint64_t{64} << 20;

constexpr char kEndsInNumber[] = "it ends inside a number";
constexpr char kTooLarge[] = "a number does not fit in 64 bits";
constexpr char kHeaderBits[] = "its header has bits that no VCDIFF patch sets";
constexpr char kUnknownCoder[] = "it names a secondary compressor that is none of DJW, LZMA and FGK";
constexpr char kCodeTableOwn[] =
    " has a code table of its own, which zembrix-convert does not read (xdelta3 writes none)";
constexpr char kHeaderPastEnd[] = "its application header runs past the patch's end";
constexpr char kWindowBits[] = "a window has bits that no VCDIFF patch sets";
constexpr char kFromTargetWindow[] =
    "a window copies from the target made so far, which xdelta3 neither writes nor reads";
constexpr char kSectionBits[] = "a window marks a section compressed, but the patch names no compressor";
constexpr char kWindowLength[] = "a window's length is not that of its parts";
constexpr char kWindowPastEnd[] = "a window runs past the patch's end";
constexpr char kWindowTooLarge[] = "a window makes more than 64 MiB";
constexpr char kAddressesTooLarge[] = "a window's source segment and what it makes come to 4 GiB or more";
constexpr char kNoWindow[] = "it ends before its first window";
constexpr char kCannotDecode[] = " section does not decode";
constexpr char kAddressPastHere[] = "a copy reads from an address at or past what the window has made";
constexpr char kCopyPastSegment[] = "a copy runs past the end of the source segment";
constexpr char kDataShort[] = "an instruction wants more data than the window holds";
constexpr char kInstShort[] = "an instruction ends inside its size";
constexpr char kAddressShort[] = "a copy wants more addresses than the window holds";
constexpr char kTooMuch[] = "the instructions make more than the window's length";
constexpr char kTooLittle[] = "the instructions make less than the window's length";
constexpr char kUnused[] = "a window leaves data or addresses unused";
constexpr char kDoesNotFit[] = " does not fit ";
constexpr char kItsWindowAt[] = ": its window at byte ";
constexpr char kMakesAdler[] = " makes bytes whose Adler-32 is ";
constexpr char kNot[] = ", not ";
constexpr char kCopiesFrom[] = " copies from bytes ";
constexpr char kTo[] = " to ";
constexpr char kPastItsEnd[] = ", past its end at ";

constexpr char kNamesTarget[] = "; the VCDIFF patch names its target ";
constexpr char kAndSource[] = " and its source ";
constexpr char kNoChecksum[] =
    "; the VCDIFF patch carries no checksum: the old bytes below are the file's own, so a check of this script on "
    "it cannot show that it is the wrong file";
constexpr char kChecksums[] = "; the VCDIFF patch checks every window it makes by its Adler-32";

// --- Numbers, the header, the windows ----------------------------------------------------------

// An integer of VCDIFF: seven bits a byte, the most significant first, every byte but the last
// with its top bit set.
bool Integer(Reading& r, uint64_t& n) {
  PatchCursor& c = r.cursor;
  size_t start = c.at;
  n = 0;
  for (;;) {
    uint8_t b;
    if (!c.byte(b)) return r.damaged(kEndsInNumber, start);
    if (n > (UINT64_MAX >> 7)) return r.damaged(kTooLarge, start);
    n = n << 7 | (b & 0x7Fu);
    if ((b & 0x80) == 0) return true;
  }
}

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
bool ReadWindow(Reading& r, Secondary secondary, Window& w) {
  PatchCursor& c = r.cursor;
  w.at = c.at;
  c.byte(w.indicator);
  if ((w.indicator & ~(kFromSource | kFromTarget | kHasAdler)) != 0) return r.damaged(kWindowBits, w.at);
  if ((w.indicator & kFromTarget) != 0) return r.damaged(kFromTargetWindow, w.at);
  if ((w.indicator & kFromSource) != 0 && (!Integer(r, w.segmentLength) || !Integer(r, w.segmentAt))) return false;
  uint64_t deltaLength;
  if (!Integer(r, deltaLength)) return false;
  size_t deltaStart = c.at;
  if (!Integer(r, w.targetLength)) return false;
  if (!c.byte(w.compressed)) return r.damaged(kEndsInNumber, c.at);
  if (w.compressed > 7 || (w.compressed != 0 && secondary == Secondary::none)) return r.damaged(kSectionBits, w.at);
  for (uint64_t& length : w.lengths) {
    if (!Integer(r, length)) return false;
  }
  if ((w.indicator & kHasAdler) != 0 && !c.bigEndian(4, w.adler)) return r.damaged(kWindowPastEnd, w.at);
  w.sections = c.at;
  uint64_t parts = (c.at - deltaStart);
  for (uint64_t length : w.lengths) {
    if (length > UINT64_MAX - parts) return r.damaged(kWindowLength, w.at);
    parts += length;
  }
  if (parts != deltaLength) return r.damaged(kWindowLength, w.at);
  if (w.targetLength > kLargestWindow) return r.damaged(kWindowTooLarge, w.at);
  // A window's addresses run over its segment and what it makes, and stay below 4 GiB.
  if (w.segmentLength > UINT32_MAX - w.targetLength) return r.damaged(kAddressesTooLarge, w.at);
  if (!c.skip(parts - (c.at - deltaStart))) return r.damaged(kWindowPastEnd, w.at);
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

// A section of bytes read in order, which says whether it had what was asked.
struct Section {
  std::span<const uint8_t> bytes;
  size_t at = 0;

  bool take(uint64_t count, std::span<const uint8_t>& out) {
    if (count > bytes.size() - at) return false;
    out = bytes.subspan(at, static_cast<size_t>(count));
    at += static_cast<size_t>(count);
    return true;
  }
  bool byte(uint8_t& b) {
    if (at >= bytes.size()) return false;
    b = bytes[at++];
    return true;
  }
  bool integer(uint64_t& n) {
    n = 0;
    for (;;) {
      uint8_t b;
      if (!byte(b) || n > (UINT64_MAX >> 7)) return false;
      n = n << 7 | (b & 0x7Fu);
      if ((b & 0x80) == 0) return true;
    }
  }
  bool used() const { return at == bytes.size(); }
};

struct Making {
  Reading& r;
  const Window& w;
  // Where the window's bytes begin in the target.
  uint64_t targetAt;
  Section data;
  Section inst;
  Section addr;
  Caches caches;
  std::vector<uint8_t>& out;
};

// A patch without checksums counts the bytes of its own that it writes into the file (its adds
// and runs, each target byte once) and how many of them the file holds already, as an IPS does.
// A run writes its one byte `count` times.
void CountWrites(Making& m, const uint8_t* bytes, uint64_t count, bool run) {
  PatchFacts& facts = m.r.facts;
  uint64_t at = m.targetAt + m.out.size();
  for (uint64_t i = 0; i < count && at + i < m.r.size(); ++i) {
    ++facts.written;
    if (m.r.file.at(at + i) == bytes[run ? 0 : i]) ++facts.held;
  }
}

// One copy of `size` bytes from the address the mode gives: from the segment of the source, or
// from what the window has made, one byte at a time.
bool Copy(Making& m, uint64_t size, uint8_t mode) {
  uint64_t here = m.w.segmentLength + m.out.size();
  uint64_t address;
  uint64_t v;
  uint8_t b;
  if (mode >= 6) {
    if (!m.addr.byte(b)) return m.r.damaged(kAddressShort, m.w.at);
    address = m.caches.same[(mode - 6) * 256 + b];
  } else {
    if (!m.addr.integer(v)) return m.r.damaged(kAddressShort, m.w.at);
    // Every address the window can reach lies below `here`; one the sum would wrap to is none.
    if (mode == 1 && v > here) return m.r.damaged(kAddressPastHere, m.w.at);
    if (mode >= 2 && v >= here - m.caches.near[mode - 2]) return m.r.damaged(kAddressPastHere, m.w.at);
    address = mode == 0 ? v : mode == 1 ? here - v : m.caches.near[mode - 2] + v;
  }
  m.caches.update(address);
  if (address >= here) return m.r.damaged(kAddressPastHere, m.w.at);
  if (size > m.w.targetLength - m.out.size()) return m.r.damaged(kTooMuch, m.w.at);
  if (address < m.w.segmentLength) {
    if (size > m.w.segmentLength - address) return m.r.damaged(kCopyPastSegment, m.w.at);
    uint64_t from = m.w.segmentAt + address;
    // A segment may reach past the file's end; a copy that reads there shows a larger file.
    if (from > m.r.size() || size > m.r.size() - from) {
      return m.r.doesNotFit(m.r.names.patch + kDoesNotFit + m.r.names.file + kItsWindowAt + std::to_string(m.w.at) +
                            kCopiesFrom + std::to_string(from) + kTo + std::to_string(from + size) + kPastItsEnd +
                            std::to_string(m.r.size()));
    }
    if (m.r.file.order == 0) {
      const uint8_t* bytes = m.r.file.bytes.data() + from;
      m.out.insert(m.out.end(), bytes, bytes + size);
    } else {
      for (uint64_t i = 0; i < size; ++i) m.out.push_back(m.r.fileByte(from + i));
    }
    return true;
  }
  // From what the window has made: where the copy reaches into its own bytes, one at a time.
  auto from = static_cast<size_t>(address - m.w.segmentLength);
  size_t made = m.out.size();
  m.out.resize(made + static_cast<size_t>(size));
  if (from + size <= made) {
    std::copy_n(m.out.begin() + static_cast<ptrdiff_t>(from), size, m.out.begin() + static_cast<ptrdiff_t>(made));
  } else {
    for (size_t i = 0; i < size; ++i) m.out[made + i] = m.out[from + i];
  }
  return true;
}

bool Instruction(Making& m, const Half& half) {
  uint64_t size = half.size;
  if (size == 0 && !m.inst.integer(size)) return m.r.damaged(kInstShort, m.w.at);
  if (half.kind == kCopy) return Copy(m, size, half.mode);
  if (size > m.w.targetLength - m.out.size()) return m.r.damaged(kTooMuch, m.w.at);
  if (half.kind == kRun) {
    uint8_t b;
    if (!m.data.byte(b)) return m.r.damaged(kDataShort, m.w.at);
    if (m.r.facts.unchecked) CountWrites(m, &b, size, true);
    m.out.insert(m.out.end(), static_cast<size_t>(size), b);
    return true;
  }
  std::span<const uint8_t> bytes;
  if (!m.data.take(size, bytes)) return m.r.damaged(kDataShort, m.w.at);
  if (m.r.facts.unchecked) CountWrites(m, bytes.data(), size, false);
  m.out.insert(m.out.end(), bytes.begin(), bytes.end());
  return true;
}

// The window's three sections, decoded where they are compressed.
bool Sections(Reading& r, CoderState& coders, const Window& w, std::array<std::vector<uint8_t>, 3>& decoded,
              std::array<std::span<const uint8_t>, 3>& sections) {
  static constexpr const char* kNames[] = {"data", "instruction", "address"};
  size_t at = w.sections;
  for (int k = 0; k < 3; ++k) {
    std::span<const uint8_t> stored = r.cursor.bytes.subspan(at, static_cast<size_t>(w.lengths[k]));
    at += static_cast<size_t>(w.lengths[k]);
    sections[k] = stored;
    if ((w.compressed & (1 << k)) == 0) continue;
    // A compressed section: its decoded size, then the coder's bytes.
    Reading sized{PatchCursor{stored, 0, stored.size()}, r.file, r.names, r.sink, r.sameSize, r.probe, {}, r.facts};
    uint64_t size;
    if (!Integer(sized, size) || size > kLargestWindow) {
      return r.damaged(std::string("a window's ") + kNames[k] + kCannotDecode, w.at);
    }
    Decoded done =
        DecodeSection(coders, static_cast<SectionKind>(k), stored.subspan(sized.cursor.at), size, decoded[k]);
    if (done == Decoded::damaged) return r.damaged(std::string("a window's ") + kNames[k] + kCannotDecode, w.at);
    sections[k] = decoded[k];
  }
  return true;
}

// Makes the window's bytes into `out`, checked.
// `targetAt` is where they begin in the target.
bool MakeWindow(Reading& r, CoderState& coders, const Window& w, uint64_t targetAt, std::vector<uint8_t>& out) {
  std::array<std::vector<uint8_t>, 3> decoded;
  std::array<std::span<const uint8_t>, 3> sections;
  if (!Sections(r, coders, w, decoded, sections)) return false;
  out.clear();
  out.reserve(static_cast<size_t>(w.targetLength));
  Making m{r, w, targetAt, {sections[0]}, {sections[1]}, {sections[2]}, {}, out};
  uint8_t opcode;
  while (m.inst.byte(opcode)) {
    const Entry& e = kTable[opcode];
    for (const Half& half : {e.first, e.second}) {
      if (half.kind != kNoop && !Instruction(m, half)) return false;
    }
  }
  if (out.size() != w.targetLength) return r.damaged(kTooLittle, w.at);
  if (!m.data.used() || !m.addr.used()) return r.damaged(kUnused, w.at);
  uint32_t adler = Adler32(1, out.data(), out.size());
  if ((w.indicator & kHasAdler) != 0 && adler != w.adler) {
    return r.doesNotFit(r.names.patch + kDoesNotFit + r.names.file + kItsWindowAt + std::to_string(w.at) + kMakesAdler +
                        CrcText(adler) + kNot + CrcText(w.adler));
  }
  return true;
}

// The header: the secondary compressor, and the application header's names.
bool ReadHeader(Reading& r, PatchFacts& facts, Secondary& secondary) {
  PatchCursor& c = r.cursor;
  c.skip(kVcdiffMagic.size());
  uint8_t indicator;
  if (!c.byte(indicator)) return r.damaged(kEndsInNumber, c.at);
  if ((indicator & ~(kSecondary | kCodeTable | kApplicationHeader)) != 0) return r.damaged(kHeaderBits, c.at - 1);
  secondary = Secondary::none;
  if ((indicator & kSecondary) != 0) {
    uint8_t id;
    if (!c.byte(id)) return r.damaged(kEndsInNumber, c.at);
    secondary = id == 1 ? Secondary::djw : id == 2 ? Secondary::lzma : id == 16 ? Secondary::fgk : Secondary::none;
    if (secondary == Secondary::none) return r.damaged(kUnknownCoder, c.at - 1);
  }
  if ((indicator & kCodeTable) != 0) {
    r.problem = r.names.patch + kCodeTableOwn;
    return false;
  }
  if ((indicator & kApplicationHeader) != 0) {
    uint64_t length;
    size_t start = c.at;
    std::span<const uint8_t> header;
    if (!Integer(r, length)) return false;
    if (!c.piece(length, header)) return r.damaged(kHeaderPastEnd, start);
    facts.names.assign(header.begin(), header.end());
  }
  return true;
}

// Every window's header, before any window is made: the size of the whole target, whether each
// carries its Adler-32, and how far into the source they reach.
bool ReadWindows(Reading& r, PatchFacts& facts, Secondary& secondary, std::vector<Window>& windows) {
  if (!ReadHeader(r, facts, secondary)) return false;
  uint64_t total = 0;
  while (!r.cursor.atEnd()) {
    Window w;
    if (!ReadWindow(r, secondary, w)) return false;
    if (w.segmentLength > UINT64_MAX - w.segmentAt) return r.damaged(kWindowLength, w.at);
    total += w.targetLength;
    facts.sourceReach = std::max(facts.sourceReach, w.segmentAt + w.segmentLength);
    windows.push_back(w);
  }
  // Even an empty target has a window: a patch with none is one that was cut short.
  if (windows.empty()) return r.damaged(kNoWindow, r.cursor.at);
  facts.targetSize = total;
  facts.unchecked =
      std::none_of(windows.begin(), windows.end(), [](const Window& w) { return (w.indicator & kHasAdler) != 0; });
  return true;
}

}  // namespace

namespace {

// Makes every window in turn, each checked, and hands its bytes to the sink where `deliver`.
bool MakeWindows(Reading& r, Secondary secondary, const std::vector<Window>& windows, bool deliver) {
  r.cursor.at = windows.front().at;
  Coders coders = OpenCoders(secondary);
  std::vector<uint8_t> out;
  uint64_t made = 0;
  for (const Window& w : windows) {
    if (!MakeWindow(r, *coders, w, made, out)) return false;
    made += out.size();
    if (deliver) r.sink.bytes(out.data(), out.size());
    if (r.sink.error() != 0) return r.writingFailed();
    // A later window may read the segment again, which then comes back from the file.
    if (w.segmentAt < r.size()) r.file.pass(w.segmentAt, std::min(w.segmentLength, r.size() - w.segmentAt));
  }
  return true;
}

}  // namespace

bool ReadVcdiff(Reading& r, PatchFacts& facts) {
  Secondary secondary = Secondary::none;
  std::vector<Window> windows;
  if (!ReadWindows(r, facts, secondary, windows)) return false;
  facts.writesCounted = facts.unchecked;
  // Nothing but its windows tells whether the patch fits the file: they are made before a size
  // that differs is judged, so that a file the patch does not fit as it is (one with a copier
  // header, say) is told as such.
  if (r.sameSize && facts.targetSize != r.size()) {
    if (!MakeWindows(r, secondary, windows, false)) return false;
    return r.sizeChange(facts.targetSize);
  }
  return MakeWindows(r, secondary, windows, true);
}

bool VcdiffMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts&) {
  PatchNames names;
  PatchFacts facts;
  TargetSink sink = TargetSink::discarding(file);
  Reading r{PatchCursor::over(patch), file, names, sink, false, true, {}, facts};
  Secondary secondary = Secondary::none;
  std::vector<Window> windows;
  if (!ReadWindows(r, facts, secondary, windows) || windows.empty() || facts.targetSize != file.size()) return false;
  uint64_t at = 0;
  for (const Window& w : windows) {
    if ((w.indicator & kHasAdler) == 0) return false;
    if (Adler32(1, file.bytes.data() + at, static_cast<size_t>(w.targetLength)) != w.adler) return false;
    at += w.targetLength;
  }
  return true;
}

namespace {

// Windows of what a script changes: 8 MiB of the target each, as xdelta3 writes them, each from
// the same stretch of the source.
constexpr uint64_t kWrittenWindow = uint64_t{8} << 20;
// A gap of fewer unchanged bytes between changes is added as it is: a copy costs more.
constexpr uint64_t kBridge = 3;
// What the application header calls the target: the source's name with this after it, so that
// xdelta3 -d, which takes the names for its default output and source, never writes over the
// source.
constexpr char kPatchedName[] = ".patched";

void PutInteger(std::string& out, uint64_t n) {
  char groups[10];
  int count = 0;
  do {
    groups[count++] = static_cast<char>(n & 0x7F);
    n >>= 7;
  } while (n != 0);
  while (count > 1) out += static_cast<char>(groups[--count] | 0x80);
  out += groups[0];
}

size_t IntegerSize(uint64_t n) {
  size_t size = 1;
  while (n >>= 7) ++size;
  return size;
}

// One window of [start, end): unchanged stretches copied from the segment, changed runs added.
void PutWindow(std::string& out, const ChangedBytes& result, uint64_t start, uint64_t end,
               const std::vector<ChangeRun>& runs) {
  std::string data;
  std::string inst;
  std::string addr;
  auto copy = [&](uint64_t from, uint64_t to) {
    uint64_t size = to - from;
    if (size >= 4 && size <= 18) {
      inst += static_cast<char>(19 + (size - 3));
    } else {
      inst += static_cast<char>(19);
      PutInteger(inst, size);
    }
    PutInteger(addr, from - start);
  };
  auto add = [&](uint64_t from, uint64_t to) {
    uint64_t size = to - from;
    if (size <= 17) {
      inst += static_cast<char>(1 + size);
    } else {
      inst += static_cast<char>(1);
      PutInteger(inst, size);
    }
    result.append(data, from, to);
  };
  uint64_t at = start;
  for (const ChangeRun& run : runs) {
    uint64_t from = std::max(run.start, start);
    uint64_t to = std::min(run.end, end);
    if (from >= to) continue;
    if (from > at) copy(at, from);
    add(from, to);
    at = to;
  }
  if (at < end) copy(at, end);
  // The window's bytes for its checksum: the source's, with the changes made.
  std::vector<uint8_t> bytes(static_cast<size_t>(end - start));
  for (uint64_t i = 0; i < bytes.size(); ++i) bytes[i] = result.file.at(start + i);
  auto c = std::lower_bound(result.changes.begin(), result.changes.end(), start,
                            [](const ByteChange& change, uint64_t offset) { return change.offset < offset; });
  for (; c != result.changes.end() && c->offset < end; ++c) bytes[c->offset - start] = c->now;
  uint32_t adler = Adler32(1, bytes.data(), bytes.size());
  uint64_t length = end - start;
  out += static_cast<char>(kFromSource | kHasAdler);
  PutInteger(out, length);
  PutInteger(out, start);
  uint64_t delta = 1 + IntegerSize(length) + IntegerSize(data.size()) + IntegerSize(inst.size()) +
                   IntegerSize(addr.size()) + data.size() + inst.size() + addr.size() + 4;
  PutInteger(out, delta);
  PutInteger(out, length);
  out += '\0';
  PutInteger(out, data.size());
  PutInteger(out, inst.size());
  PutInteger(out, addr.size());
  PutBigEndian(out, adler, 4);
  out += data + inst + addr;
}

}  // namespace

// Same-size patches with the application header naming the files, no secondary compression, and
// each window's Adler-32, which xdelta3 -d checks.
std::string WriteVcdiff(const PatchSource& file, const std::vector<ByteChange>& changes) {
  ChangedBytes result{file, changes};
  std::string out(kVcdiffMagic);
  std::string source(file.name);
  std::string names = source + kPatchedName + "//" + source + "/";
  out += static_cast<char>(kApplicationHeader);
  PutInteger(out, names.size());
  out += names;
  std::vector<ChangeRun> runs = RunsOf(changes, kBridge);
  for (uint64_t start = 0; start < file.size(); start += kWrittenWindow) {
    PutWindow(out, result, start, std::min(file.size(), start + kWrittenWindow), runs);
  }
  return out;
}

std::string DescribeVcdiff(const PatchFacts& facts, std::string_view) {
  std::string head;
  // The application header as xdelta3 writes it: target/compression/source/compression.
  if (!facts.names.empty()) {
    std::string names = CommentSafe(facts.names);
    std::string target = names.substr(0, names.find('/'));
    size_t second = names.find('/', names.find('/') + 1);
    std::string source =
        second == std::string::npos ? "" : names.substr(second + 1, names.find('/', second + 1) - second - 1);
    head += kNamesTarget + target + (source.empty() ? "" : kAndSource + source) + kLineEnd;
  }
  head += std::string(facts.unchecked ? kNoChecksum : kChecksums) + kLineEnd;
  return head;
}
