// The maker's search for NEW's bytes in OLD and in NEW itself. OLD's positions are kept in hash
// chains of their first eight bytes: every second, third or fourth position, as the level says (a match
// of more than that and the eight bytes is still found, then grown backwards), every position at
// the highest levels, and never more than 64 Mi positions, so that memory stays bounded for a
// file of any size. NEW's positions are kept in chains of their first four bytes (eight where the
// format compresses what it adds), over the last 16 MiB of it. Walking NEW, each position takes
// the match that saves the most against adding its bytes, among the copy from OLD at the
// displacement of the last one (which goes on after a changed byte as if nothing had moved), the
// continuation of the last copy, the chains' candidates (as many as the level looks at, fewer
// once a good match is found) and the earlier places in NEW; a match found one byte later that
// saves more wins over the one here (lazy matching). What a match saves is judged by the format's
// costs: a byte added costs a byte where the format stores it, less where it compresses it (as
// much as the recent bytes of NEW tell, by how often each byte came); a copy costs its step, its
// size and its address as VCDIFF's caches write it or the move of BPS's cursor, little where it
// goes on at the displacement of the last.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats/maker.h"
#include "formats/vcdiff_caches.h"

namespace {

// The shortest match that is a copy, and the bytes NEW's chains are hashed by.
constexpr size_t kHashBytes = 4;
// The bytes OLD's chains are hashed by.
constexpr uint64_t kOldHashBytes = 8;
// The most positions of OLD that are indexed; a larger OLD is indexed every k-th position.
constexpr uint64_t kMostIndexed = uint64_t{1} << 26;
// NEW's chains reach back this far.
constexpr uint64_t kNowReach = uint64_t{1} << 24;
// Once a match this long is found, a quarter as many candidates more are looked at.
constexpr uint64_t kGoodEnough = 32;
// How far the walk through NEW goes between givings back of the files' pages.
constexpr uint64_t kGiveBackEvery = uint64_t{64} << 20;
// A copy this long sets the displacement that copies after it are tried at.
constexpr uint64_t kLongCopy = 64;
// A match this long is taken at once: looking further finds little more.
constexpr uint64_t kLongEnough = 1024;
constexpr uint32_t kNone = UINT32_MAX;

// What each level does (level 0 is the default): every how many positions of OLD it indexes
// (a match is found where it is longer than that and the eight bytes hashed), and how many
// candidates it looks at in OLD's chain (a quarter of them in NEW's).
struct Level {
  uint64_t stride;
  int depth;
};
constexpr Level kLevels[10] = {{2, 192}, {4, 48},  {3, 48},  {3, 96},  {2, 96},
                               {2, 192}, {2, 384}, {2, 768}, {1, 512}, {1, 2048}};

uint32_t Hash(const uint8_t* p, int bits, size_t width) {
  uint64_t v = 0;
  std::memcpy(&v, p, width);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The hash of the kOldHashBytes bytes at `p`, by which OLD's positions are chained: a match
// shorter than that is seldom worth its copy, and a longer key keeps the chains to the places
// that may match well.
uint32_t WideHash(const uint8_t* p, int bits) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// How many bytes of `a` and `b` are the same, up to `most`.
uint64_t SameBytes(const uint8_t* a, const uint8_t* b, uint64_t most) {
  uint64_t n = 0;
  while (n + 8 <= most) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint64_t>(std::countr_zero(x ^ y) / 8);
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// The bytes a variable-length number of `n` takes (seven bits a byte).
int64_t NumberBytes(uint64_t n) {
  int64_t bytes = 1;
  while (n >= 128) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

struct Match {
  StepKind kind = StepKind::add;
  uint64_t length = 0;
  uint64_t from = 0;
  // What it saves against adding its bytes, as weighed when it was found (none: not worth it).
  int64_t saves = 0;
};

// What the bytes added cost, in sixteenths of a byte: a byte each where they are stored; where
// they are compressed, as many bits as how often each byte came in the recent bytes of NEW says.
struct AddedCost {
  bool compressed;
  uint32_t counts[256] = {};
  uint32_t total = 0;
  int64_t perByte = 16;

  void saw(uint8_t byte) {
    if (!compressed) return;
    ++counts[byte];
    if (++total < 4096) return;
    // The estimate follows the recent bytes: every 4 KiB it is taken again and the counts halved.
    double bits = 0;
    for (uint32_t count : counts) {
      if (count != 0) bits -= count * std::log2(static_cast<double>(count) / total);
    }
    // The compressor finds repeats among the bytes too: on executables and text they come out at
    // about 0.6 of what their frequencies say.
    perByte = std::clamp(static_cast<int64_t>(bits / total * 2 * 0.6), int64_t{2}, int64_t{16});
    total = 0;
    for (uint32_t& count : counts) {
      count /= 2;
      total += count;
    }
  }
};

struct Search {
  const uint8_t* old;
  uint64_t oldSize;
  const uint8_t* now;
  uint64_t nowSize;
  int depth;
  StepCosts costs;
  AddedCost added;
  // The bits of the hashes of OLD's chains and of NEW's, by the positions each holds, and the
  // bytes NEW's are hashed by: eight where the format compresses what it adds, which makes a
  // short copy from NEW seldom worth it, else four.
  int bits = 16;
  int nowBits = 12;
  uint64_t nowWidth = kHashBytes;
  uint64_t stride = 1;
  std::vector<uint32_t> heads = {};
  std::unique_ptr<uint32_t[]> chain = {};
  std::vector<uint32_t> nowHeads = {};
  std::unique_ptr<uint32_t[]> nowChain = {};
  uint64_t nowSlots = 1;
  // Every how many positions of NEW its chains hold: every second where the format compresses
  // what it adds, else every one (a short copy from NEW pays where the bytes are stored).
  uint64_t nowStride = 1;
  // Where the last copy from OLD ended, and its displacement (OLD's offset less NEW's); where
  // the last copy from NEW ended.
  uint64_t lastEnd = 0;
  uint64_t lastTargetEnd = 0;
  int64_t lastShift = 0;
  // The displacement of the last long copy from OLD, which a few short ones from elsewhere (bytes
  // that happen to stand in OLD too) do not make the one to go on at.
  int64_t longShift = 0;
  VcdiffCaches caches = {};
  // How many bytes have been added since the last copy.
  uint64_t misses = 0;

  // What a copy costs, in sixteenths of a byte: its step and size, and the move of the cursor
  // (BPS) or its address (VCDIFF), next to nothing where it goes on at the last displacement.
  int64_t copyCost(const Match& m, uint64_t at) const {
    if (costs.vcdiffAddresses) {
      // One window over all of OLD, as a file of one window has it: NEW's addresses after OLD's.
      uint64_t address = m.kind == StepKind::sourceCopy ? m.from : oldSize + m.from;
      int64_t cost = caches.addressCost(address, oldSize + at);
      int64_t size = m.length > 18 ? static_cast<int64_t>(IntegerSize(m.length)) * 16 : 0;
      // Compressed, the instructions take about half a byte, an address's bytes a little less.
      return costs.compressed ? 8 + size * 3 / 4 + cost * 7 / 8 : 16 + size + cost;
    }
    uint64_t cursor = m.kind == StepKind::targetCopy ? lastTargetEnd : lastEnd;
    uint64_t move = m.from > cursor ? m.from - cursor : cursor - m.from;
    bool read = m.kind == StepKind::sourceCopy && m.from == at && costs.sourceRead;
    return 16 * (NumberBytes(m.length << 2) + (read ? 0 : NumberBytes(move << 1)));
  }
  // A copy was made a step: the caches take its address.
  void copied(const Match& m, uint64_t at) {
    if (!costs.vcdiffAddresses) return;
    uint64_t address = m.kind == StepKind::sourceCopy ? m.from : oldSize + m.from;
    caches.update(address, caches.values(address, oldSize + at));
  }
  // What a match saves against adding its bytes, in sixteenths of a byte.
  int64_t gain(const Match& m, uint64_t at) const {
    if (m.length == 0) return 0;
    return static_cast<int64_t>(m.length) * added.perByte - copyCost(m, at) - 8;
  }

  // Indexes OLD, `file`'s pages given back behind the pass.
  void index(const PatchSource& file) {
    stride = std::max(stride, (oldSize + kMostIndexed - 1) / kMostIndexed);
    uint64_t positions = oldSize / stride;
    bits = std::clamp(static_cast<int>(std::bit_width(positions)) - 3, 16, 24);
    heads.assign(size_t{1} << bits, kNone);
    // A chain's slot is read only once its position has been put in: it is not cleared first.
    chain.reset(new uint32_t[static_cast<size_t>(positions + 1)]);
    // The heads are met in no order: the one a position ahead needs is fetched while this one is
    // put in.
    constexpr uint64_t kAhead = 16;
    uint64_t last = oldSize >= kOldHashBytes ? oldSize - kOldHashBytes : 0;
    uint64_t givenBack = 0;
    for (uint64_t i = 0; i + kOldHashBytes <= oldSize; i += stride) {
      if (i - givenBack >= kGiveBackEvery) {
        file.pass(givenBack, i - givenBack);
        givenBack = i;
      }
      if (i + kAhead * stride <= last) __builtin_prefetch(&heads[WideHash(old + i + kAhead * stride, bits)], 1);
      uint32_t h = WideHash(old + i, bits);
      chain[static_cast<size_t>(i / stride)] = heads[h];
      heads[h] = static_cast<uint32_t>(i / stride);
    }
    nowWidth = costs.compressed ? kOldHashBytes : kHashBytes;
    nowStride = costs.compressed ? 2 : 1;
    nowBits = std::clamp(static_cast<int>(std::bit_width(std::min(nowSize, kNowReach))) - 3, 12, 20);
    nowHeads.assign(size_t{1} << nowBits, kNone);
    nowSlots = std::max<uint64_t>(1, std::min(nowSize, kNowReach) / nowStride);
    nowChain.reset(new uint32_t[static_cast<size_t>(nowSlots)]);
  }

  void consider(Match candidate, uint64_t at, Match& found) const {
    if (candidate.length < kHashBytes) return;
    candidate.saves = gain(candidate, at);
    if (candidate.saves > found.saves) found = candidate;
  }
  // Whether the bytes at `from` of `source` may match as much of NEW at `at` as `found` does: a
  // candidate that differs at the found match's last byte is shorter (and seldom cheaper enough),
  // so it is not measured.
  bool mayBeAsLong(const uint8_t* source, uint64_t sourceSize, uint64_t from, uint64_t at, const Match& found) const {
    uint64_t n = found.length;
    return n < kHashBytes || (from + n <= sourceSize && source[from + n - 1] == now[at + n - 1]);
  }

  // The match at `at` of NEW that saves the most.
  Match best(uint64_t at) const {
    Match found;
    uint64_t most = nowSize - at;
    int64_t aligned = static_cast<int64_t>(at) + lastShift;
    // At the displacement of the last copy, of the last long one, and at NEW's own offset (where
    // files of one layout share their bytes).
    const int64_t shifts[] = {lastShift, longShift, 0};
    for (size_t i = 0; i < 3; ++i) {
      int64_t shift = shifts[i];
      int64_t place = static_cast<int64_t>(at) + shift;
      if (place < 0 || static_cast<uint64_t>(place) >= oldSize || (i > 0 && shift == shifts[0]) ||
          (i > 1 && shift == shifts[1])) {
        continue;
      }
      auto from = static_cast<uint64_t>(place);
      consider({StepKind::sourceCopy, SameBytes(old + from, now + at, std::min(most, oldSize - from)), from}, at,
               found);
      if (found.length >= kLongEnough || (found.length == most && most > 0)) return found;
    }
    if (lastEnd < oldSize && lastEnd != static_cast<uint64_t>(aligned)) {
      consider({StepKind::sourceCopy, SameBytes(old + lastEnd, now + at, std::min(most, oldSize - lastEnd)), lastEnd},
               at, found);
    }
    if (most < kHashBytes) return found;
    uint32_t h = most >= kOldHashBytes ? WideHash(now + at, bits) : 0;
    int looked = 0;
    // Deep in bytes that match nothing, fewer candidates are looked at: half as many after 64
    // bytes added, an eighth after 192.
    int reach = depth >> std::min<uint64_t>(misses / 64, 3);
    for (uint32_t slot = most >= kOldHashBytes ? heads[h] : kNone; slot != kNone && looked < reach;
         slot = chain[slot], looked += found.length >= kGoodEnough ? 4 : 1) {
      uint64_t from = uint64_t{slot} * stride;
      if (!mayBeAsLong(old, oldSize, from, at, found)) continue;
      consider({StepKind::sourceCopy, SameBytes(old + from, now + at, std::min(most, oldSize - from)), from}, at,
               found);
      if (found.length >= kLongEnough) return found;
    }
    looked = 0;
    // NEW's chains hold positions of 32 bits: past 4 GiB of NEW, nothing is copied from NEW.
    for (uint32_t earlier = at < kNone && most >= nowWidth ? nowHeads[Hash(now + at, nowBits, nowWidth)] : kNone;
         earlier != kNone && earlier < at && looked < reach / 4 + 1; ++looked) {
      if (at - earlier > kNowReach) break;
      if (mayBeAsLong(now, nowSize, earlier, at, found))
        consider({StepKind::targetCopy, SameBytes(now + earlier, now + at, most), earlier}, at, found);
      uint32_t next = nowChain[earlier / nowStride % nowSlots];
      if (next >= earlier) break;
      earlier = next;
    }
    return found;
  }

  // NEW's byte at `at` has been passed: its position goes into NEW's chains, its value into the
  // estimate of what added bytes cost.
  void pass(uint64_t at) {
    added.saw(now[at]);
    if (nowSize - at < nowWidth || at >= kNone || at % nowStride != 0) return;
    uint32_t& head = nowHeads[Hash(now + at, nowBits, nowWidth)];
    nowChain[at / nowStride % nowSlots] = head;
    head = static_cast<uint32_t>(at);
  }
};

void Push(std::vector<Step>& steps, StepKind kind, uint64_t length, uint64_t from) {
  if (length == 0) return;
  if (!steps.empty()) {
    Step& last = steps.back();
    bool follows = last.kind == kind && (kind == StepKind::add || last.from + last.length == from);
    if (follows) {
      last.length += length;
      return;
    }
  }
  steps.push_back(Step::of(kind, length, from));
}

// A match grown backwards over the bytes added just before it.
void GrowBack(const Search& s, Match& m, uint64_t at, uint64_t addedFrom, uint64_t& start) {
  start = at;
  const uint8_t* source = m.kind == StepKind::sourceCopy ? s.old : s.now;
  while (start > addedFrom && m.from > 0 && source[m.from - 1] == s.now[start - 1]) {
    --start;
    --m.from;
    ++m.length;
  }
}

// The steps of a NEW that is OLD with a script's changes: copies of the unchanged stretches, adds
// of the changed runs, a gap of fewer than three unchanged bytes taken into the add.
std::vector<Step> StepsOfChanges(const PatchSource& old, const std::vector<ByteChange>& changes) {
  std::vector<Step> steps;
  uint64_t at = 0;
  for (size_t i = 0; i < changes.size();) {
    uint64_t start = changes[i].offset;
    uint64_t end = start + 1;
    for (++i; i < changes.size() && changes[i].offset < end + 3; ++i) end = uint64_t{changes[i].offset} + 1;
    Push(steps, StepKind::sourceCopy, start - at, at);
    Push(steps, StepKind::add, end - start, start);
    at = end;
  }
  Push(steps, StepKind::sourceCopy, old.size() - at, at);
  return steps;
}

}  // namespace

void NewFile::read(const PatchSource& old, uint64_t from, uint64_t count, uint8_t* to) const {
  if (count == 0) return;
  if (changes == nullptr) {
    std::memcpy(to, bytes.data() + from, static_cast<size_t>(count));
    return;
  }
  for (uint64_t i = 0; i < count; ++i) to[i] = old.at(from + i);
  auto c = std::lower_bound(changes->begin(), changes->end(), from,
                            [](const ByteChange& change, uint64_t offset) { return change.offset < offset; });
  for (; c != changes->end() && c->offset < from + count; ++c) to[c->offset - from] = c->now;
}

std::vector<Step> FindSteps(const PatchSource& old, const NewFile& now, int level, StepCosts costs) {
  if (now.changes != nullptr) return StepsOfChanges(old, *now.changes);
  Search s{.old = old.bytes.data(),
           .oldSize = old.size(),
           .now = now.bytes.data(),
           .nowSize = now.bytes.size(),
           .depth = kLevels[std::clamp(level, 0, 9)].depth,
           .costs = costs,
           .added = {.compressed = costs.compressed},
           .stride = kLevels[std::clamp(level, 0, 9)].stride};
  s.index(old);
  // OLD's pages, and NEW's behind the walk, are given back every so often: they are read again
  // where a copy needs them, and memory follows what is being compared, not the files' sizes.
  old.pass(0, old.size());
  uint64_t givenBack = 0;
  std::vector<Step> steps;
  uint64_t added = 0;  // where the bytes being added began
  uint64_t at = 0;
  Match here = s.nowSize > 0 ? s.best(0) : Match{};
  while (at < s.nowSize) {
    if (at - givenBack >= kGiveBackEvery) {
      old.pass(0, old.size());
      now.pass(givenBack, at - givenBack);
      givenBack = at;
    }
    Match next;
    bool looked = at + 1 < s.nowSize && here.saves > 0;
    if (looked) next = s.best(at + 1);
    // A match one byte on that saves more than this one and the byte added before it: this byte
    // is added.
    if (here.saves <= 0 || next.saves > here.saves + s.added.perByte) {
      s.pass(at);
      ++at;
      ++s.misses;
      if (at < s.nowSize) here = looked ? next : s.best(at);
      continue;
    }
    uint64_t start;
    GrowBack(s, here, at, added, start);
    Push(steps, StepKind::add, start - added, added);
    Push(steps, here.kind, here.length, here.from);
    s.copied(here, start);
    if (here.kind == StepKind::sourceCopy) {
      // A copy from where NEW stands is BPS's SourceRead, which leaves the cursor where it was.
      if (!s.costs.sourceRead || here.from != start) s.lastEnd = here.from + here.length;
      s.lastShift = static_cast<int64_t>(here.from) - static_cast<int64_t>(start);
      if (here.length >= kLongCopy) s.longShift = s.lastShift;
    } else {
      s.lastTargetEnd = here.from + here.length;
    }
    uint64_t end = start + here.length;
    // Within a copy, NEW's chains take only the last 64 positions: what a later part of NEW
    // shares with the copied bytes it shares with OLD, where it is found as well. Every 16th byte
    // counts for the estimate of what added bytes cost.
    uint64_t tail = std::max(at, end > 64 ? end - 64 : 0);
    for (uint64_t i = at; i < tail; i += 16) s.added.saw(s.now[i]);
    for (uint64_t i = tail; i < end; ++i) s.pass(i);
    at = end;
    added = at;
    s.misses = 0;
    if (at < s.nowSize) here = s.best(at);
  }
  Push(steps, StepKind::add, s.nowSize - added, added);
  return steps;
}
