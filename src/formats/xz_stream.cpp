// An xz stream of one LZMA2 block, read piece by piece. The layout of the stream and of LZMA2's
// chunks, and the LZMA coder (a range coder over adaptive bit probabilities: literals coded
// bit by bit in the context of the byte before, matches by length and distance, four recent
// distances), are those of the xz file format and of LZMA as xz describes them.
#include "formats/xz_stream.h"

#include <algorithm>

#include "checksum/crc32.h"

namespace {

constexpr uint8_t kMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
constexpr size_t kStreamHeaderSize = 12;
constexpr uint64_t kLzma2Filter = 0x21;

// The coder's probabilities, 11 bits each, begin at one half.
constexpr unsigned kProbabilityBits = 11;
constexpr uint16_t kOneHalf = 1 << (kProbabilityBits - 1);
constexpr unsigned kMoveBits = 5;
constexpr uint32_t kTop = uint32_t{1} << 24;

constexpr unsigned kStates = 12;
constexpr unsigned kLiteralStates = 7;
constexpr unsigned kPosStates = 16;
constexpr unsigned kLengthStates = 4;
constexpr unsigned kEndPosModel = 14;
constexpr unsigned kFullDistances = 128;
constexpr unsigned kAlignBits = 4;
constexpr unsigned kMatchMinimum = 2;

// Where each group of probabilities begins.
constexpr unsigned kIsMatch = 0;
constexpr unsigned kIsRep = kIsMatch + kStates * kPosStates;
constexpr unsigned kIsRepG0 = kIsRep + kStates;
constexpr unsigned kIsRepG1 = kIsRepG0 + kStates;
constexpr unsigned kIsRepG2 = kIsRepG1 + kStates;
constexpr unsigned kIsRep0Long = kIsRepG2 + kStates;
constexpr unsigned kPosSlot = kIsRep0Long + kStates * kPosStates;
constexpr unsigned kSpecPos = kPosSlot + kLengthStates * 64;
constexpr unsigned kAlign = kSpecPos + kFullDistances - kEndPosModel;
constexpr unsigned kLengthCoder = kAlign + (1 << kAlignBits);
// A length coder: two choices, then 8 low and 8 middle lengths for each position state, and 256
// high ones.
constexpr unsigned kChoice2 = 1;
constexpr unsigned kLow = 2;
constexpr unsigned kMid = kLow + kPosStates * 8;
constexpr unsigned kHigh = kMid + kPosStates * 8;
constexpr unsigned kLengthCoderSize = kHigh + 256;
constexpr unsigned kRepLengthCoder = kLengthCoder + kLengthCoderSize;
constexpr unsigned kLiteral = kRepLengthCoder + kLengthCoderSize;

uint32_t Le32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// A number of xz's headers: 7 bits a byte, least significant first, at most 9 bytes.
bool ReadNumber(std::span<const uint8_t> bytes, size_t& at, uint64_t& n) {
  n = 0;
  for (unsigned shift = 0; shift < 63; shift += 7) {
    if (at >= bytes.size()) return false;
    uint8_t byte = bytes[at++];
    n |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return byte != 0 || shift == 0;
  }
  return false;
}

// The range decoder over one chunk's coded bytes.
struct RangeDecoder {
  const uint8_t* at;
  const uint8_t* end;
  uint32_t range = 0xFFFFFFFFu;
  uint32_t code = 0;
  bool overrun = false;

  uint8_t next() {
    if (at == end) {
      overrun = true;
      return 0;
    }
    return *at++;
  }
  bool start() {
    if (next() != 0) return false;
    for (int i = 0; i < 4; ++i) code = code << 8 | next();
    return !overrun;
  }
  void normalize() {
    if (range < kTop) {
      range <<= 8;
      code = code << 8 | next();
    }
  }
  unsigned bit(uint16_t& probability) {
    normalize();
    uint32_t bound = (range >> kProbabilityBits) * probability;
    if (code < bound) {
      range = bound;
      probability = static_cast<uint16_t>(probability + (((1u << kProbabilityBits) - probability) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    probability = static_cast<uint16_t>(probability - (probability >> kMoveBits));
    return 1;
  }
  // `count` bits of the tree at `probs`, most significant first.
  unsigned tree(uint16_t* probs, unsigned count) {
    unsigned m = 1;
    for (unsigned i = 0; i < count; ++i) m = m << 1 | bit(probs[m]);
    return m - (1u << count);
  }
  // `count` bits of the tree at `probs`, least significant first.
  unsigned reverseTree(uint16_t* probs, unsigned count) {
    unsigned m = 1;
    unsigned symbol = 0;
    for (unsigned i = 0; i < count; ++i) {
      unsigned b = bit(probs[m]);
      m = m << 1 | b;
      symbol |= b << i;
    }
    return symbol;
  }
  // `count` bits of one half each.
  uint32_t direct(unsigned count) {
    uint32_t result = 0;
    for (unsigned i = 0; i < count; ++i) {
      normalize();
      range >>= 1;
      uint32_t b = code >= range ? 1 : 0;
      if (b != 0) code -= range;
      result = result << 1 | b;
    }
    return result;
  }
};

// The dictionary as the coder reads and writes it. Until the ring is full, `ring` is its size
// (or, after a reset, less), so a byte back within what was made since the reset never wraps.
struct Window {
  XzStream& stream;
  std::vector<uint8_t>& out;

  // The byte `distance` bytes back (1 is the last one made); false where there is none.
  bool has(uint64_t distance) const { return distance >= 1 && distance <= stream.made && distance <= stream.capacity; }
  uint8_t back(uint64_t distance) const {
    size_t d = static_cast<size_t>(distance);
    return stream.dictionary[stream.ring >= d ? stream.ring - d : stream.ring + stream.dictionary.size() - d];
  }
  void put(uint8_t byte) {
    if (stream.ring < stream.dictionary.size()) {
      stream.dictionary[stream.ring] = byte;
    } else {
      stream.dictionary.push_back(byte);
    }
    if (++stream.ring == stream.capacity) stream.ring = 0;
    ++stream.made;
    out.push_back(byte);
  }
};

void ResetState(XzStream& stream) {
  std::fill(stream.probs.begin(), stream.probs.end(), kOneHalf);
  stream.state = 0;
  std::fill(std::begin(stream.reps), std::end(stream.reps), 0u);
}

unsigned Length(RangeDecoder& rc, uint16_t* coder, unsigned posState) {
  size_t row = size_t{posState} * 8;
  if (rc.bit(coder[0]) == 0) return rc.tree(coder + kLow + row, 3);
  if (rc.bit(coder[kChoice2]) == 0) return 8 + rc.tree(coder + kMid + row, 3);
  return 16 + rc.tree(coder + kHigh, 8);
}

// A literal byte: of its own, or, after a match, told against the byte at the last distance.
bool ReadLiteral(XzStream& stream, Window& window, RangeDecoder& rc) {
  const uint64_t literalMask = (uint64_t{1} << stream.lp) - 1;
  uint8_t previous = stream.made > 0 ? window.back(1) : 0;
  unsigned context = static_cast<unsigned>(((stream.made & literalMask) << stream.lc) + (previous >> (8 - stream.lc)));
  uint16_t* probs = stream.probs.data() + kLiteral + size_t{0x300} * context;
  unsigned symbol = 1;
  if (stream.state >= kLiteralStates) {
    if (!window.has(uint64_t{stream.reps[0]} + 1)) return false;
    unsigned match = window.back(uint64_t{stream.reps[0]} + 1);
    unsigned offset = 0x100;
    while (symbol < 0x100) {
      match <<= 1;
      unsigned matchBit = match & offset;
      unsigned b = rc.bit(probs[offset + matchBit + symbol]);
      symbol = symbol << 1 | b;
      offset &= b != 0 ? matchBit : ~matchBit;
    }
  } else {
    while (symbol < 0x100) symbol = symbol << 1 | rc.bit(probs[symbol]);
  }
  window.put(static_cast<uint8_t>(symbol));
  stream.state = stream.state < 4 ? 0 : stream.state < 10 ? stream.state - 3 : stream.state - 6;
  return true;
}

// A match at a new distance: its length, and the distance, which becomes the last one.
bool ReadNewMatch(XzStream& stream, RangeDecoder& rc, unsigned posState, unsigned& length) {
  uint16_t* p = stream.probs.data();
  length = Length(rc, p + kLengthCoder, posState);
  unsigned slot = rc.tree(p + kPosSlot + size_t{std::min(length, kLengthStates - 1)} * 64, 6);
  uint32_t distance = slot;
  if (slot >= 4) {
    unsigned directBits = (slot >> 1) - 1;
    distance = (2 | (slot & 1)) << directBits;
    if (slot < kEndPosModel) {
      distance += rc.reverseTree(p + kSpecPos + distance - slot - 1, directBits);
    } else {
      distance += rc.direct(directBits - kAlignBits) << kAlignBits;
      distance += rc.reverseTree(p + kAlign, kAlignBits);
    }
  }
  // An end marker has no place in an LZMA2 chunk.
  if (distance == 0xFFFFFFFFu) return false;
  stream.reps[3] = stream.reps[2];
  stream.reps[2] = stream.reps[1];
  stream.reps[1] = stream.reps[0];
  stream.reps[0] = distance;
  stream.state = stream.state < kLiteralStates ? 7 : 10;
  return true;
}

// A match at one of the last four distances, which becomes the last one (`older`: not the last
// itself); its length.
void ReadRepeatedMatch(XzStream& stream, RangeDecoder& rc, unsigned posState, bool older, unsigned& length) {
  uint16_t* p = stream.probs.data();
  if (older) {
    uint32_t distance;
    if (rc.bit(p[kIsRepG1 + stream.state]) == 0) {
      distance = stream.reps[1];
    } else {
      if (rc.bit(p[kIsRepG2 + stream.state]) == 0) {
        distance = stream.reps[2];
      } else {
        distance = stream.reps[3];
        stream.reps[3] = stream.reps[2];
      }
      stream.reps[2] = stream.reps[1];
    }
    stream.reps[1] = stream.reps[0];
    stream.reps[0] = distance;
  }
  length = Length(rc, p + kRepLengthCoder, posState);
  stream.state = stream.state < kLiteralStates ? 8 : 11;
}

// One LZMA chunk: `coded` makes exactly `size` bytes.
bool ReadLzmaChunk(XzStream& stream, Window& window, std::span<const uint8_t> coded, uint32_t size) {
  RangeDecoder rc{coded.data(), coded.data() + coded.size()};
  if (!rc.start()) return false;
  uint16_t* p = stream.probs.data();
  const uint64_t posMask = (uint64_t{1} << stream.pb) - 1;
  uint64_t end = stream.made + size;
  while (stream.made < end) {
    auto posState = static_cast<unsigned>(stream.made & posMask);
    if (rc.bit(p[kIsMatch + stream.state * kPosStates + posState]) == 0) {
      if (!ReadLiteral(stream, window, rc)) return false;
      continue;
    }
    unsigned length;
    if (rc.bit(p[kIsRep + stream.state]) == 0) {
      if (!ReadNewMatch(stream, rc, posState, length)) return false;
    } else {
      bool older = rc.bit(p[kIsRepG0 + stream.state]) != 0;
      if (!older && rc.bit(p[kIsRep0Long + stream.state * kPosStates + posState]) == 0) {
        // One byte at the last distance.
        if (!window.has(uint64_t{stream.reps[0]} + 1)) return false;
        window.put(window.back(uint64_t{stream.reps[0]} + 1));
        stream.state = stream.state < kLiteralStates ? 9 : 11;
        continue;
      }
      ReadRepeatedMatch(stream, rc, posState, older, length);
    }
    uint64_t count = uint64_t{length} + kMatchMinimum;
    uint64_t distance = uint64_t{stream.reps[0]} + 1;
    if (!window.has(distance) || count > end - stream.made) return false;
    for (uint64_t i = 0; i < count; ++i) window.put(window.back(distance));
  }
  // The coder ends where its bytes end, having flushed everything it held.
  rc.normalize();
  return !rc.overrun && rc.at == rc.end && rc.code == 0;
}

bool ReadStreamHeader(XzStream& stream, std::span<const uint8_t> coded, size_t& at) {
  if (coded.size() - at < kStreamHeaderSize) return false;
  const uint8_t* h = coded.data() + at;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), h)) return false;
  // Flags: a zero byte, then the kind of check (never read: the stream is never finished).
  if (h[6] != 0 || (h[7] & 0xF0) != 0 || Crc32(0, h + 6, 2) != Le32(h + 8)) return false;
  at += kStreamHeaderSize;
  stream.part = XzStream::Part::blockHeader;
  return true;
}

bool ReadBlockHeader(XzStream& stream, std::span<const uint8_t> coded, size_t& at) {
  if (at >= coded.size() || coded[at] == 0) return false;
  size_t size = (size_t{coded[at]} + 1) * 4;
  if (coded.size() - at < size) return false;
  std::span<const uint8_t> header = coded.subspan(at, size);
  if (Crc32(0, header.data(), size - 4) != Le32(header.data() + size - 4)) return false;
  std::span<const uint8_t> fields = header.first(size - 4);
  uint8_t flags = fields[1];
  // One filter, no reserved bits.
  if ((flags & 0x3F) != 0) return false;
  size_t i = 2;
  uint64_t ignored;
  if ((flags & 0x40) != 0 && !ReadNumber(fields, i, ignored)) return false;
  if ((flags & 0x80) != 0 && !ReadNumber(fields, i, ignored)) return false;
  uint64_t filter;
  uint64_t propertiesSize;
  if (!ReadNumber(fields, i, filter) || filter != kLzma2Filter) return false;
  if (!ReadNumber(fields, i, propertiesSize) || propertiesSize != 1 || i >= fields.size()) return false;
  uint8_t bits = fields[i++];
  if (bits > 40) return false;
  uint64_t dictionary = bits == 40 ? 0xFFFFFFFFu : uint64_t{2u | (bits & 1u)} << (bits / 2 + 11);
  if (dictionary > kXzLargestDictionary) return false;
  // The rest is padding of zeros.
  if (std::any_of(fields.begin() + static_cast<std::ptrdiff_t>(i), fields.end(), [](uint8_t b) { return b != 0; })) {
    return false;
  }
  stream.capacity = static_cast<size_t>(std::max<uint64_t>(dictionary, 4096));
  stream.dictionary.clear();
  at += size;
  stream.part = XzStream::Part::chunks;
  return true;
}

}  // namespace

namespace {

// A chunk's control byte: a reset of the dictionary where it asks for one.
bool ReadControl(XzStream& stream, uint8_t control) {
  // 0 would end the block, which xdelta3'stream streams never do; 3 to 7F are no chunk.
  if (control == 0 || (control > 2 && control < 0x80)) return false;
  bool dictionaryReset = control == 1 || control >= 0xE0;
  if (!dictionaryReset && !stream.dictionaryReady) return false;
  if (dictionaryReset) {
    stream.made = 0;
    stream.ring = 0;
    stream.dictionaryReady = true;
    // A new dictionary wants new properties from the next LZMA chunk.
    stream.haveProperties = false;
  }
  return true;
}

// An uncompressed chunk at `at`: its size and its bytes.
bool ReadStoredChunk(Window& window, std::span<const uint8_t> coded, size_t& at, size_t room) {
  if (coded.size() - at < 3) return false;
  size_t size = (size_t{coded[at + 1]} << 8 | coded[at + 2]) + 1;
  at += 3;
  if (coded.size() - at < size || size > room) return false;
  for (size_t i = 0; i < size; ++i) window.put(coded[at + i]);
  at += size;
  return true;
}

// The properties an LZMA chunk's head gives: lc, lp and pb, with fresh probabilities.
bool TakeProperties(XzStream& stream, unsigned properties) {
  if (properties >= 9 * 5 * 5) return false;
  stream.lc = properties % 9;
  stream.lp = properties / 9 % 5;
  stream.pb = properties / 45;
  if (stream.lc + stream.lp > 4) return false;
  stream.probs.assign(kLiteral + (size_t{0x300} << (stream.lc + stream.lp)), kOneHalf);
  stream.haveProperties = true;
  return true;
}

// An LZMA chunk at `at`: its head (sizes, properties, a reset of the state) and its coder bytes.
bool ReadCodedChunk(XzStream& stream, Window& window, std::span<const uint8_t> coded, size_t& at, size_t room) {
  uint8_t control = coded[at];
  bool newProperties = control >= 0xC0;
  size_t head = newProperties ? 6 : 5;
  if (coded.size() - at < head) return false;
  uint32_t unpacked = (uint32_t{control & 0x1Fu} << 16 | uint32_t{coded[at + 1]} << 8 | coded[at + 2]) + 1;
  size_t packed = (size_t{coded[at + 3]} << 8 | coded[at + 4]) + 1;
  if (newProperties ? !TakeProperties(stream, coded[at + 5]) : !stream.haveProperties) return false;
  if (control >= 0xA0) ResetState(stream);
  at += head;
  if (coded.size() - at < packed || unpacked > room) return false;
  if (!ReadLzmaChunk(stream, window, coded.subspan(at, packed), unpacked)) return false;
  at += packed;
  return true;
}

}  // namespace

bool ReadXzPiece(XzStream& stream, std::span<const uint8_t> coded, std::vector<uint8_t>& out, size_t most) {
  size_t at = 0;
  if (stream.part == XzStream::Part::streamHeader && !ReadStreamHeader(stream, coded, at)) return false;
  if (stream.part == XzStream::Part::blockHeader && !ReadBlockHeader(stream, coded, at)) return false;
  if (stream.part != XzStream::Part::chunks) return false;
  Window window{stream, out};
  while (at < coded.size()) {
    uint8_t control = coded[at];
    if (!ReadControl(stream, control)) return false;
    bool read = control < 0x80 ? ReadStoredChunk(window, coded, at, most - out.size())
                               : ReadCodedChunk(stream, window, coded, at, most - out.size());
    if (!read) return false;
  }
  return true;
}
