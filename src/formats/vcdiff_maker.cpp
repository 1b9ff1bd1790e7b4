// VCDIFF made of the maker's steps, as xdelta3 -d reads it: windows of 8 MiB of NEW, each from the
// one segment of OLD its copies read, its instructions in the default code table (an add and a
// copy in one opcode where they fit), each copy's address in the cheapest of the modes the address
// caches give, each window's Adler-32, the application header naming NEW and OLD, and the three
// sections compressed by LZMA (one stream for each kind of section, flushed after each window) or
// DJW, or not at all.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "checksum/adler32.h"
#include "formats/patch_codecs.h"
#include "formats/vcdiff_caches.h"
#include "formats/vcdiff_coders.h"
#include "formats/vcdiff_lzma.h"

namespace {

constexpr uint8_t kSecondary = 0x01;
constexpr uint8_t kApplicationHeader = 0x04;
constexpr uint8_t kFromSource = 0x01;
constexpr uint8_t kHasAdler = 0x04;
constexpr uint64_t kWindow = uint64_t{8} << 20;
// A stretch of one byte at least this long is a run, not an add.
constexpr uint64_t kShortestRun = 6;
// Sections shorter than this are stored as they are: the coder's own bytes cost more.
constexpr size_t kShortestCoded = 16;
// What the application header calls NEW where it has OLD's name: so xdelta3 -d, which takes
// the names for its default output and source, never writes over the source.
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

enum class Kind : uint8_t { add, run, copy };

// One instruction of a window: an add of `length` bytes of NEW from `from`, a run of `length`
// times the byte NEW holds at `from`, or a copy from window address `address`.
struct Instruction {
  Kind kind;
  uint64_t length;
  uint64_t from;
  uint64_t address = 0;
};

// The address caches as the writer fills them: each copy's address in its cheapest mode.
struct Caches {
  VcdiffCaches held;

  // The mode for `address` at `here`, its value appended to `addresses`: the same cache's single
  // byte where the cheapest other mode takes more than a byte.
  uint8_t encode(uint64_t address, uint64_t here, std::string& addresses) {
    std::array<uint64_t, 6> values = held.values(address, here);
    int64_t cost;
    uint8_t mode = held.cheapest(values, cost);
    if (held.holds(address) && 16 < cost) {
      mode = static_cast<uint8_t>(6 + (address % 768) / 256);
      addresses += static_cast<char>(address % 256);
    } else {
      PutInteger(addresses, values[mode]);
    }
    held.update(address, values);
    return mode;
  }
};

// A window's sections as they are written.
struct Sections {
  std::string data;
  std::string inst;
  std::string addr;
};

// The opcode of one instruction alone, its size after it where the table has none for it.
void PutSingle(Sections& s, Kind kind, uint64_t length, uint8_t mode) {
  if (kind == Kind::run) {
    s.inst += '\0';
    PutInteger(s.inst, length);
  } else if (kind == Kind::add) {
    if (length <= 17) {
      s.inst += static_cast<char>(1 + length);
    } else {
      s.inst += '\1';
      PutInteger(s.inst, length);
    }
  } else if (length >= 4 && length <= 18) {
    s.inst += static_cast<char>(19 + 16 * mode + (length - 3));
  } else {
    s.inst += static_cast<char>(19 + 16 * mode);
    PutInteger(s.inst, length);
  }
}

// The opcode of an add of `add` bytes followed by a copy of `copy` bytes in `mode`, or 0 where the
// default table has none.
int PairOpcode(uint64_t add, uint64_t copy, uint8_t mode) {
  if (add < 1 || add > 4) return 0;
  if (mode <= 5 && copy >= 4 && copy <= 6) return static_cast<int>(163 + 12 * mode + 3 * (add - 1) + (copy - 4));
  if (mode >= 6 && copy == 4) return static_cast<int>(235 + 4 * (mode - 6) + (add - 1));
  return 0;
}

// The window's instructions into its sections: each copy's address by the caches, an add and
// the copy after it, or a copy of 4 and the single byte added after it, in one opcode.
void PutInstructions(const std::vector<Instruction>& list, uint64_t segment, const PatchSource& old, const NewFile& now,
                     Sections& s) {
  Caches caches;
  uint64_t made = 0;
  std::vector<uint8_t> bytes;
  auto data = [&](const Instruction& i) {
    bytes.resize(static_cast<size_t>(i.kind == Kind::run ? 1 : i.length));
    now.read(old, i.from, bytes.size(), bytes.data());
    s.data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  for (size_t k = 0; k < list.size(); ++k) {
    const Instruction& i = list[k];
    if (i.kind != Kind::copy) {
      data(i);
      const Instruction* next = k + 1 < list.size() ? &list[k + 1] : nullptr;
      if (i.kind == Kind::add && next != nullptr && next->kind == Kind::copy) {
        std::string addresses;
        Caches tried = caches;
        uint8_t mode = tried.encode(next->address, segment + made + i.length, addresses);
        if (int opcode = PairOpcode(i.length, next->length, mode)) {
          s.inst += static_cast<char>(opcode);
          s.addr += addresses;
          caches = tried;
          made += i.length + next->length;
          ++k;
          continue;
        }
      }
      PutSingle(s, i.kind, i.length, 0);
      made += i.length;
      continue;
    }
    uint8_t mode = caches.encode(i.address, segment + made, s.addr);
    made += i.length;
    const Instruction* next = k + 1 < list.size() ? &list[k + 1] : nullptr;
    if (i.length == 4 && next != nullptr && next->kind == Kind::add && next->length == 1) {
      s.inst += static_cast<char>(247 + mode);
      data(*next);
      made += 1;
      ++k;
      continue;
    }
    PutSingle(s, Kind::copy, i.length, mode);
  }
}

// The window's stretch [start, end) of NEW as instructions: its steps cut to the window, copies
// from NEW before the window made adds (a window copies only from what it makes itself), long
// stretches of one byte in an add made runs. `segmentStart` is where its segment of OLD begins.
std::vector<Instruction> WindowInstructions(const std::vector<Step>& steps, size_t& first, uint64_t start, uint64_t end,
                                            uint64_t segmentStart, uint64_t segmentLength, const PatchSource& old,
                                            const NewFile& now) {
  std::vector<Instruction> list;
  auto add = [&](uint64_t from, uint64_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    now.read(old, from, length, bytes.data());
    uint64_t literal = 0;
    for (uint64_t i = 0; i < length;) {
      uint64_t same = i + 1;
      while (same < length && bytes[same] == bytes[i]) ++same;
      if (same - i >= kShortestRun) {
        if (i > literal) list.push_back({Kind::add, i - literal, from + literal});
        list.push_back({Kind::run, same - i, from + i});
        literal = same;
      }
      i = same;
    }
    if (length > literal) list.push_back({Kind::add, length - literal, from + literal});
  };
  uint64_t position = 0;
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    uint64_t stepEnd = position + step.length;
    if (stepEnd <= start) {
      position = stepEnd;
      first = k + 1;
      continue;
    }
    if (position >= end) break;
    uint64_t cut = start > position ? start - position : 0;
    uint64_t length = std::min(stepEnd, end) - std::max(position, start);
    uint64_t at = std::max(position, start);
    uint64_t from = step.from + cut;
    if (step.kind == StepKind::sourceCopy) {
      list.push_back({Kind::copy, length, at, from - segmentStart});
    } else if (step.kind == StepKind::targetCopy && from >= start) {
      list.push_back({Kind::copy, length, at, segmentLength + (from - start)});
    } else {
      add(at, length);
    }
    position = stepEnd;
  }
  return list;
}

// A window copies only from OLD and from what it makes itself: a copy from NEW before its window
// is made again of the steps that made those bytes, each copy from OLD one from OLD, each add an
// add, each copy from NEW made again in turn (through a copy that repeats the bytes just behind
// it, at once to their first time). Where that takes too many pieces, the bytes are added.
struct Resolver {
  const std::vector<Step>& steps;
  std::vector<uint64_t> starts;  // where each step begins in NEW

  // The step that makes NEW's byte at `at`.
  size_t stepAt(uint64_t at) const {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  }
  // The `length` bytes of NEW from `from` (all before the window) as steps of OLD and adds,
  // appended to `pieces`: false where they take more than `budget` pieces.
  bool remake(uint64_t from, uint64_t length, std::vector<Step>& pieces, int64_t& budget) const {
    while (length > 0) {
      if (--budget < 0) return false;
      size_t k = stepAt(from);
      const Step& step = steps[k];
      uint64_t into = from - starts[k];
      uint64_t n = std::min(length, step.length - into);
      if (step.kind == StepKind::sourceCopy) {
        pieces.push_back(Step::of(StepKind::sourceCopy, n, step.from + into));
      } else if (step.kind == StepKind::add) {
        pieces.push_back(Step::of(StepKind::add, n, 0));
      } else {
        // A copy that repeats the `back` bytes behind it: each byte is the one `back` before it,
        // and so first made by the steps before this one.
        uint64_t back = starts[k] - step.from;
        uint64_t source = step.from + into % back;
        uint64_t m = std::min(n, back - into % back);
        if (!remake(source, m, pieces, budget)) return false;
        n = m;
      }
      from += n;
      length -= n;
    }
    return true;
  }
};

// The most pieces a copy from NEW before its window is made again of: 64, and one more for each
// 16 bytes of it.
constexpr uint64_t kFewestPieces = 64;
constexpr uint64_t kBytesAPiece = 16;

void Append(std::vector<Step>& steps, const Step& step) {
  if (step.length == 0) return;
  if (!steps.empty()) {
    Step& last = steps.back();
    if (last.kind == step.kind &&
        (step.kind == StepKind::add || (step.kind == StepKind::sourceCopy && last.from + last.length == step.from))) {
      last.length += step.length;
      return;
    }
  }
  steps.push_back(step);
}

// The steps with every copy from NEW cut at the windows' edges, and each piece of it that reads
// before its window made again as above.
std::vector<Step> CopiesWithinWindows(std::vector<Step> steps, uint64_t size) {
  // In one window every copy is within it.
  if (size <= kWindow) return steps;
  std::vector<Step> out;
  Resolver resolver{steps, {}};
  resolver.starts.reserve(steps.size());
  uint64_t position = 0;
  for (const Step& step : steps) {
    resolver.starts.push_back(position);
    position += step.length;
  }
  std::vector<Step> pieces;
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    if (step.kind != StepKind::targetCopy) {
      Append(out, step);
      continue;
    }
    for (uint64_t done = 0; done < step.length;) {
      uint64_t at = resolver.starts[k] + done;
      uint64_t windowStart = at - at % kWindow;
      uint64_t n = std::min(step.length - done, windowStart + kWindow - at);
      uint64_t from = step.from + done;
      uint64_t before = from < windowStart ? std::min(n, windowStart - from) : 0;
      if (before > 0) {
        pieces.clear();
        auto budget = static_cast<int64_t>(kFewestPieces + before / kBytesAPiece);
        if (resolver.remake(from, before, pieces, budget)) {
          for (const Step& piece : pieces) Append(out, piece);
        } else {
          Append(out, Step::of(StepKind::add, before, 0));
        }
      }
      Append(out, Step::of(StepKind::targetCopy, n - before, from + before));
      done += n;
    }
  }
  return out;
}

// The stretch of OLD a window's copies read: [start, end).
void WindowSegment(const std::vector<Step>& steps, size_t first, uint64_t windowStart, uint64_t windowEnd,
                   uint64_t& segmentStart, uint64_t& segmentEnd) {
  segmentStart = UINT64_MAX;
  segmentEnd = 0;
  uint64_t position = 0;
  for (size_t k = 0; k < first; ++k) position += steps[k].length;
  for (size_t k = first; k < steps.size() && position < windowEnd; ++k) {
    const Step& step = steps[k];
    uint64_t stepEnd = position + step.length;
    if (step.kind == StepKind::sourceCopy && stepEnd > windowStart) {
      uint64_t cut = windowStart > position ? windowStart - position : 0;
      uint64_t from = step.from + cut;
      uint64_t length = std::min(stepEnd, windowEnd) - std::max(position, windowStart);
      segmentStart = std::min(segmentStart, from);
      segmentEnd = std::max(segmentEnd, from + length);
    }
    position = stepEnd;
  }
  if (segmentStart == UINT64_MAX) segmentStart = 0;
}

// The secondary coder of every section, the first bytes it has put for each kind included.
struct SectionCoder {
  VcdiffCoder coder;
  LzmaEncoder* lzma = nullptr;
  ~SectionCoder() { CloseLzmaEncoder(lzma); }

  // The section as it is stored, and whether it is coded.
  bool code(SectionKind kind, const std::string& section, std::string& stored) {
    stored = section;
    if (coder == VcdiffCoder::none || section.size() < kShortestCoded) return false;
    std::string coded;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(section.data()), section.size());
    bool done = coder == VcdiffCoder::lzma ? EncodeLzma(*lzma, kind, bytes, coded) : EncodeDjw(bytes, coded);
    if (!done) return false;
    // A DJW section is kept only where it is smaller; an LZMA stream goes on with every section
    // it was given, which must therefore be stored as it was coded.
    if (coder == VcdiffCoder::djw && IntegerSize(section.size()) + coded.size() >= section.size()) return false;
    stored.clear();
    PutInteger(stored, section.size());
    stored += coded;
    return true;
  }
};

void PutWindow(std::string& out, SectionCoder& coder, const Sections& s, uint64_t segmentStart, uint64_t segmentLength,
               uint64_t length, uint32_t adler) {
  std::string sections[3];
  uint8_t compressed = 0;
  const std::string* parts[3] = {&s.data, &s.inst, &s.addr};
  for (int k = 0; k < 3; ++k) {
    if (coder.code(static_cast<SectionKind>(k), *parts[k], sections[k])) compressed |= static_cast<uint8_t>(1 << k);
  }
  out += static_cast<char>((segmentLength > 0 ? kFromSource : 0) | kHasAdler);
  if (segmentLength > 0) {
    PutInteger(out, segmentLength);
    PutInteger(out, segmentStart);
  }
  uint64_t delta = IntegerSize(length) + 1 + IntegerSize(sections[0].size()) + IntegerSize(sections[1].size()) +
                   IntegerSize(sections[2].size()) + 4 + sections[0].size() + sections[1].size() + sections[2].size();
  PutInteger(out, delta);
  PutInteger(out, length);
  out += static_cast<char>(compressed);
  for (const std::string& section : sections) PutInteger(out, section.size());
  PutBigEndian(out, adler, 4);
  for (const std::string& section : sections) out += section;
}

// The application header: "NEW//OLD/", NEW's name OLD's with ".patched" after it where the two
// are the same.
std::string Names(const PatchSource& old, const NewFile& now) {
  std::string source(old.name);
  std::string target(now.name.empty() || now.name == old.name ? source + kPatchedName : std::string(now.name));
  return target + "//" + source + "/";
}

}  // namespace

std::string MakeVcdiff(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch) {
  SectionCoder coder{settings.coder};
  if (coder.coder == VcdiffCoder::lzma && (coder.lzma = OpenLzmaEncoder(now.size(old))) == nullptr)
    coder.coder = VcdiffCoder::djw;
  // LZMA makes an added byte cost less than one stored as it is, more than it makes a copy's
  // instruction and address cost less; DJW takes about as much off each section, and the steps
  // are weighed as they are stored.
  StepCosts costs{.compressed = coder.coder == VcdiffCoder::lzma, .vcdiffAddresses = true};
  std::vector<Step> steps = CopiesWithinWindows(FindSteps(old, now, settings.level, costs), now.size(old));
  patch = FormatRow(PatchFormat::vcdiff).magic;
  patch += static_cast<char>((coder.coder != VcdiffCoder::none ? kSecondary : 0) | kApplicationHeader);
  if (coder.coder != VcdiffCoder::none) patch += static_cast<char>(coder.coder == VcdiffCoder::lzma ? 2 : 1);
  std::string names = Names(old, now);
  PutInteger(patch, names.size());
  patch += names;
  uint64_t size = now.size(old);
  size_t first = 0;
  std::vector<uint8_t> bytes;
  // Even an empty NEW has a window.
  for (uint64_t start = 0; start < size || start == 0; start += kWindow) {
    uint64_t end = std::min(size, start + kWindow);
    uint64_t segmentStart;
    uint64_t segmentEnd;
    WindowSegment(steps, first, start, end, segmentStart, segmentEnd);
    uint64_t segmentLength = segmentEnd > segmentStart ? segmentEnd - segmentStart : 0;
    if (segmentLength > UINT32_MAX - (end - start)) return TellVcdiffSegmentTooLong(start);
    std::vector<Instruction> list = WindowInstructions(steps, first, start, end, segmentStart, segmentLength, old, now);
    Sections sections;
    PutInstructions(list, segmentLength, old, now, sections);
    bytes.resize(static_cast<size_t>(end - start));
    now.read(old, start, bytes.size(), bytes.data());
    PutWindow(patch, coder, sections, segmentStart, segmentLength, end - start, Adler32(1, bytes.data(), bytes.size()));
    now.pass(start, end - start);
    old.pass(segmentStart, segmentLength);
    if (size == 0) break;
  }
  return {};
}
