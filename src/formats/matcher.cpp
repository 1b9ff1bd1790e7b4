// The maker's search for NEW's bytes in OLD and in NEW itself. OLD's positions are kept in hash
// chains of their first four bytes (every position of a file of up to 64 Mi positions; every
// k-th of a larger one, so that memory stays bounded and a match of more than k + 3 bytes is still
// found, then grown backwards); NEW's positions are kept in chains too, over the last 16 MiB of it.
// Walking NEW, each position takes the match that saves the most against adding its bytes, among
// the copy from OLD at the displacement of the last one (which goes on after a changed byte as if
// nothing had moved), the continuation of the last copy, the chains' candidates (as many as the
// level looks at) and the earlier places in NEW; a match found one byte later that saves more wins
// over the one here (lazy matching). What a match saves is judged by the format's costs: a byte
// added costs a byte where the format stores it, less where it compresses it (as much as the
// recent bytes of NEW tell, by how often each byte came); a copy costs its step, its address or
// move and its size, little where it goes on at the displacement of the last.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "formats/maker.h"

namespace {

constexpr size_t kHashBytes = 4;
// The most positions of OLD that are indexed; a larger OLD is indexed every k-th position.
constexpr uint64_t kMostIndexed = uint64_t{1} << 26;
// NEW's chains reach back this far.
constexpr uint64_t kNowReach = uint64_t{1} << 24;
// A match this long is taken at once: looking further finds little more.
constexpr uint64_t kLongEnough = 1024;
constexpr uint32_t kNone = UINT32_MAX;

// Candidates looked at in OLD's chain at each level (level 0 is the default).
constexpr int kDepth[10] = {96, 2, 4, 8, 16, 24, 32, 64, 128, 512};

uint32_t Hash(const uint8_t* p, int bits) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - bits);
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
    // The compressor does better than the frequencies alone, finding repeats among the bytes.
    perByte = std::clamp(static_cast<int64_t>(bits / total * 2 * 0.85), int64_t{2}, int64_t{16});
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
  int bits = 16;
  uint64_t stride = 1;
  std::vector<uint32_t> heads = {};
  std::vector<uint32_t> chain = {};
  std::vector<uint32_t> nowHeads = {};
  std::vector<uint32_t> nowChain = {};
  // Where the last copy from OLD ended, and its displacement (OLD's offset less NEW's).
  uint64_t lastEnd = 0;
  int64_t lastShift = 0;

  // What a copy costs, in sixteenths of a byte: its step and size, and the move of the cursor
  // (BPS) or its address (VCDIFF), next to nothing where it goes on at the last displacement.
  int64_t copyCost(const Match& m, uint64_t at) const {
    int64_t shift = static_cast<int64_t>(m.from) - static_cast<int64_t>(at);
    bool aligned = m.kind == StepKind::sourceCopy && shift == lastShift;
    if (!costs.compressed) {
      uint64_t move = m.kind == StepKind::targetCopy ? at - m.from
                      : m.from > lastEnd            ? m.from - lastEnd
                                                    : lastEnd - m.from;
      bool read = m.kind == StepKind::sourceCopy && m.from == at && costs.sourceRead;
      return 16 * (NumberBytes(m.length << 2) + (read ? 0 : NumberBytes(move << 1)));
    }
    int64_t size = m.length > 18 ? NumberBytes(m.length) * 12 : 0;
    int64_t address = aligned ? 4 : m.kind == StepKind::targetCopy ? NumberBytes(at - m.from) * 14
                                                                     : NumberBytes(m.from > lastEnd ? m.from - lastEnd
                                                                                                    : lastEnd - m.from) *
                                                                           14;
    return 8 + size + address;
  }
  // What a match saves against adding its bytes, in sixteenths of a byte.
  int64_t gain(const Match& m, uint64_t at) const {
    if (m.length == 0) return 0;
    return static_cast<int64_t>(m.length) * added.perByte - copyCost(m, at) - 8;
  }

  void index() {
    stride = std::max<uint64_t>(1, (oldSize + kMostIndexed - 1) / kMostIndexed);
    uint64_t positions = oldSize / stride;
    bits = std::clamp(static_cast<int>(std::bit_width(positions)), 16, 24);
    heads.assign(size_t{1} << bits, kNone);
    chain.assign(static_cast<size_t>(positions + 1), kNone);
    for (uint64_t i = 0; i + kHashBytes <= oldSize; i += stride) {
      uint32_t h = Hash(old + i, bits);
      chain[static_cast<size_t>(i / stride)] = heads[h];
      heads[h] = static_cast<uint32_t>(i / stride);
    }
    nowHeads.assign(size_t{1} << 20, kNone);
    nowChain.assign(static_cast<size_t>(std::min(nowSize, kNowReach)), kNone);
  }

  void consider(Match candidate, uint64_t at, Match& found) const {
    if (candidate.length >= kHashBytes && gain(candidate, at) > gain(found, at)) found = candidate;
  }

  // The match at `at` of NEW that saves the most.
  Match best(uint64_t at) const {
    Match found;
    uint64_t most = nowSize - at;
    int64_t aligned = static_cast<int64_t>(at) + lastShift;
    if (aligned >= 0 && static_cast<uint64_t>(aligned) < oldSize) {
      auto from = static_cast<uint64_t>(aligned);
      found = {StepKind::sourceCopy, SameBytes(old + from, now + at, std::min(most, oldSize - from)), from};
      if (found.length >= kLongEnough || found.length == most) return found;
      if (found.length < kHashBytes) found = {};
    }
    if (lastEnd < oldSize && lastEnd != static_cast<uint64_t>(aligned)) {
      consider({StepKind::sourceCopy, SameBytes(old + lastEnd, now + at, std::min(most, oldSize - lastEnd)), lastEnd},
               at, found);
    }
    if (most < kHashBytes) return found;
    uint32_t h = Hash(now + at, bits);
    int looked = 0;
    for (uint32_t slot = heads[h]; slot != kNone && looked < depth; slot = chain[slot], ++looked) {
      uint64_t from = uint64_t{slot} * stride;
      consider({StepKind::sourceCopy, SameBytes(old + from, now + at, std::min(most, oldSize - from)), from}, at,
               found);
      if (found.length >= kLongEnough) return found;
    }
    looked = 0;
    for (uint32_t earlier = nowHeads[Hash(now + at, 20)]; earlier != kNone && earlier < at && looked < depth / 4 + 1;
         ++looked) {
      if (at - earlier > kNowReach) break;
      consider({StepKind::targetCopy, SameBytes(now + earlier, now + at, most), earlier}, at, found);
      uint32_t next = nowChain[earlier % nowChain.size()];
      if (next >= earlier) break;
      earlier = next;
    }
    return found;
  }

  // NEW's byte at `at` has been passed: its position goes into NEW's chains, its value into the
  // estimate of what added bytes cost.
  void pass(uint64_t at) {
    added.saw(now[at]);
    if (nowSize - at < kHashBytes) return;
    uint32_t& head = nowHeads[Hash(now + at, 20)];
    nowChain[at % nowChain.size()] = head;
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
  steps.push_back({kind, length, from});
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
           .depth = kDepth[std::clamp(level, 0, 9)],
           .costs = costs,
           .added = {.compressed = costs.compressed}};
  s.index();
  std::vector<Step> steps;
  uint64_t added = 0;  // where the bytes being added began
  uint64_t at = 0;
  Match here = s.nowSize > 0 ? s.best(0) : Match{};
  while (at < s.nowSize) {
    Match next;
    bool looked = at + 1 < s.nowSize && s.gain(here, at) > 0;
    if (looked) next = s.best(at + 1);
    // A match one byte on that saves more than this one and the byte added before it: this byte
    // is added.
    if (s.gain(here, at) <= 0 || s.gain(next, at + 1) > s.gain(here, at) + s.added.perByte) {
      s.pass(at);
      ++at;
      if (at < s.nowSize) here = looked ? next : s.best(at);
      continue;
    }
    uint64_t start;
    GrowBack(s, here, at, added, start);
    Push(steps, StepKind::add, start - added, added);
    Push(steps, here.kind, here.length, here.from);
    if (here.kind == StepKind::sourceCopy) {
      s.lastEnd = here.from + here.length;
      s.lastShift = static_cast<int64_t>(here.from) - static_cast<int64_t>(start);
    }
    uint64_t end = start + here.length;
    for (uint64_t i = at; i < end; i += i + 64 < end ? 16 : 1) s.pass(i);
    at = end;
    added = at;
    if (at < s.nowSize) here = s.best(at);
  }
  Push(steps, StepKind::add, s.nowSize - added, added);
  return steps;
}
