// The maker's search for NEW's bytes in OLD and in NEW itself. OLD's positions are kept in hash
// chains of their first four bytes (every position of a file of up to 64 Mi positions; every
// k-th of a larger one, so that memory stays bounded and a match of more than k + 3 bytes is still
// found, then grown backwards); NEW's own positions are kept by the last of each hash. Walking
// NEW, each position takes the longest match among the continuation of the last copy from OLD,
// the chain's candidates (as many as the level looks at) and the last earlier place in NEW;
// a match that pays for what its copy costs becomes a step, else the byte is added. A match found
// one byte later that is longer by more than a byte wins over the one here (lazy matching).
#include <algorithm>
#include <bit>
#include <cstring>

#include "formats/maker.h"

namespace {

constexpr size_t kHashBytes = 4;
// The most positions of OLD that are indexed; a larger OLD is indexed every k-th position.
constexpr uint64_t kMostIndexed = uint64_t{1} << 26;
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

// The bytes a variable-length number of `n` takes, as UPS, BPS and VCDIFF write them (about).
uint64_t NumberBytes(uint64_t n) {
  uint64_t bytes = 1;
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

struct Search {
  const uint8_t* old;
  uint64_t oldSize;
  const uint8_t* now;
  uint64_t nowSize;
  int depth;
  int bits;
  uint64_t stride;
  std::vector<uint32_t> heads;
  std::vector<uint32_t> chain;
  std::vector<uint32_t> nowHeads;
  // Where the last copy from OLD ended: a copy that goes on from there costs least.
  uint64_t lastEnd = 0;

  // The cost, in bytes, of a copy from OLD at `from`: its step and the move of the cursor there.
  uint64_t copyCost(uint64_t from) const {
    uint64_t move = from > lastEnd ? from - lastEnd : lastEnd - from;
    return 1 + (move == 0 ? 0 : NumberBytes(move << 1));
  }
  // What a match saves against adding its bytes.
  int64_t gain(const Match& m, uint64_t at) const {
    if (m.length == 0) return 0;
    uint64_t cost = m.kind == StepKind::sourceCopy ? copyCost(m.from) : 1 + NumberBytes((at - m.from) << 1);
    return static_cast<int64_t>(m.length) - static_cast<int64_t>(cost) - 1;
  }

  void index() {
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
  }

  // The longest match at `at` of NEW.
  Match best(uint64_t at) const {
    Match found;
    uint64_t most = nowSize - at;
    if (lastEnd < oldSize) {
      uint64_t n = SameBytes(old + lastEnd, now + at, std::min(most, oldSize - lastEnd));
      if (n > 0) found = {StepKind::sourceCopy, n, lastEnd};
      if (n >= kLongEnough || n == most) return found;
    }
    if (most < kHashBytes) return found;
    uint32_t h = Hash(now + at, bits);
    int looked = 0;
    for (uint32_t slot = heads[h]; slot != kNone && looked < depth; slot = chain[slot], ++looked) {
      uint64_t from = uint64_t{slot} * stride;
      uint64_t n = SameBytes(old + from, now + at, std::min(most, oldSize - from));
      if (n < kHashBytes) continue;
      Match candidate{StepKind::sourceCopy, n, from};
      if (gain(candidate, at) > gain(found, at)) found = candidate;
      if (n >= kLongEnough) break;
    }
    uint32_t earlier = nowHeads[Hash(now + at, 20)];
    if (earlier != kNone && earlier < at) {
      uint64_t n = SameBytes(now + earlier, now + at, most);
      Match candidate{StepKind::targetCopy, n, earlier};
      if (n >= kHashBytes && gain(candidate, at) > gain(found, at)) found = candidate;
    }
    return found;
  }

  void note(uint64_t at) {
    if (nowSize - at >= kHashBytes) nowHeads[Hash(now + at, 20)] = static_cast<uint32_t>(at);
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

// A match from OLD grown backwards over the bytes added just before it.
void GrowBack(const Search& s, Match& m, uint64_t at, uint64_t addedFrom, uint64_t& start) {
  start = at;
  if (m.kind != StepKind::sourceCopy) return;
  while (start > addedFrom && m.from > 0 && s.old[m.from - 1] == s.now[start - 1]) {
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

std::vector<Step> FindSteps(const PatchSource& old, const NewFile& now, int level) {
  if (now.changes != nullptr) return StepsOfChanges(old, *now.changes);
  Search s{old.bytes.data(),
           old.size(),
           now.bytes.data(),
           now.bytes.size(),
           kDepth[std::clamp(level, 0, 9)],
           0,
           std::max<uint64_t>(1, (old.size() + kMostIndexed - 1) / kMostIndexed),
           {},
           {},
           {},
           0};
  s.index();
  std::vector<Step> steps;
  uint64_t added = 0;  // where the bytes being added began
  uint64_t at = 0;
  while (at < s.nowSize) {
    Match m = s.best(at);
    if (s.gain(m, at) > 0 && at + 1 < s.nowSize) {
      // A better match one byte on: this byte is added.
      Match next = s.best(at + 1);
      if (next.length > m.length + 1 && s.gain(next, at + 1) > s.gain(m, at) + 1) {
        s.note(at);
        ++at;
        continue;
      }
    }
    if (s.gain(m, at) <= 0) {
      s.note(at);
      ++at;
      continue;
    }
    uint64_t start;
    GrowBack(s, m, at, added, start);
    Push(steps, StepKind::add, start - added, added);
    Push(steps, m.kind, m.length, m.from);
    if (m.kind == StepKind::sourceCopy) s.lastEnd = m.from + m.length;
    for (uint64_t i = at; i < start + m.length; i += i + 64 < start + m.length ? 16 : 1) s.note(i);
    at = start + m.length;
    added = at;
  }
  Push(steps, StepKind::add, s.nowSize - added, added);
  return steps;
}
