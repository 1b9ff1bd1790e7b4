// A bzip2 stream, read as the bzip2 file format lays it out: "BZh" and the block size in
// hundreds of thousands; blocks, each after its 48-bit mark with its CRC, the row of the
// original among the sorted rotations, the bytes in use, two to six Huffman tables and the
// selectors that choose one for every fifty symbols; the symbols are move-to-front indices with
// runs of the front byte counted in a bijective base two, undone into the last column of the
// sorted rotations; that column, followed back, gives the bytes, in which four equal bytes are
// followed by a count of more. The stream ends with its own mark and the CRC its blocks combine to.
#include "formats/bzip2_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t kBlockMark1 = 0x314159;
constexpr uint32_t kBlockMark2 = 0x265359;
constexpr uint32_t kEndMark1 = 0x177245;
constexpr uint32_t kEndMark2 = 0x385090;
constexpr unsigned kGroupSymbols = 50;
constexpr unsigned kLongestCode = 20;
constexpr unsigned kMostSelectors = (1u << 15) - 1;
constexpr unsigned kMostSymbols = 258;
// Codes up to this long are told by one look into a table; longer ones by their length.
constexpr unsigned kFastBits = 10;

// The CRC of bzip2: polynomial 04C11DB7, most significant bit first.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  return table;
}();

// The bits are read most significant first.
void Refill(Bzip2Stream& s) {
  if (s.have > 56) return;
  const size_t size = s.coded.size();
  if (s.next + 8 <= size) {
    const uint8_t* p = s.coded.data() + s.next;
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    // The bytes below those counted are the next ones, read again alike by the next refill.
    s.bits |= word >> s.have;
    s.next += static_cast<size_t>((63 - s.have) >> 3);
    s.have |= 56;
    return;
  }
  // Past the end, zeros: a stream that reads them is cut short, which Overrun tells.
  while (s.have <= 56) {
    uint64_t byte = s.next < size ? s.coded[s.next] : 0;
    s.bits |= byte << (56 - s.have);
    ++s.next;
    s.have += 8;
  }
}

uint32_t Peek(const Bzip2Stream& s, unsigned count) { return static_cast<uint32_t>(s.bits >> (64 - count)); }
void Drop(Bzip2Stream& s, unsigned count) {
  s.bits <<= count;
  s.have -= static_cast<int>(count);
}
uint32_t Get(Bzip2Stream& s, unsigned count) {
  Refill(s);
  uint32_t value = Peek(s, count);
  Drop(s, count);
  return value;
}

// The bits read so far, and whether more were read than the bytes hold.
uint64_t BitsRead(const Bzip2Stream& s) { return uint64_t{s.next} * 8 - static_cast<uint64_t>(s.have); }
bool Overrun(const Bzip2Stream& s) { return BitsRead(s) > uint64_t{s.coded.size()} * 8; }

bool Fail(Bzip2Stream& s, Bzip2Fault fault, size_t at) {
  s.part = Bzip2Stream::Part::failed;
  s.fault = fault;
  s.faultAt = std::min(at, s.coded.size());
  return false;
}
bool Broken(Bzip2Stream& s) {
  if (Overrun(s)) return Fail(s, Bzip2Fault::cutShort, s.coded.size());
  return Fail(s, Bzip2Fault::broken, static_cast<size_t>(BitsRead(s) / 8));
}

// One Huffman table: for codes up to kFastBits long, the symbol and length at every value of the
// next kFastBits bits (length 0 for a longer code); for the longer ones, the first code of each
// length and where its symbols begin among those ordered by length.
struct Huffman {
  std::array<uint16_t, 1u << kFastBits> fast;
  std::array<uint32_t, kLongestCode + 2> first;
  std::array<uint32_t, kLongestCode + 2> count;
  std::array<uint16_t, kLongestCode + 2> index;
  std::array<uint16_t, kMostSymbols> ordered;
  unsigned longest;
};

// The canonical code of the lengths: false where they give more codes than there are.
bool BuildHuffman(Huffman& h, const uint8_t* lengths, unsigned symbols) {
  h.count.fill(0);
  h.fast.fill(0);
  h.longest = 0;
  for (unsigned i = 0; i < symbols; ++i) {
    ++h.count[lengths[i]];
    h.longest = std::max<unsigned>(h.longest, lengths[i]);
  }
  uint32_t code = 0;
  uint16_t index = 0;
  for (unsigned length = 1; length <= kLongestCode; ++length) {
    h.first[length] = code;
    h.index[length] = index;
    index = static_cast<uint16_t>(index + h.count[length]);
    code += h.count[length];
    if (code > (1u << length)) return false;
    code <<= 1;
  }
  std::array<uint16_t, kLongestCode + 2> placed = h.index;
  std::array<uint32_t, kLongestCode + 2> next = h.first;
  for (unsigned i = 0; i < symbols; ++i) {
    unsigned length = lengths[i];
    h.ordered[placed[length]++] = static_cast<uint16_t>(i);
    uint32_t c = next[length]++;
    if (length <= kFastBits) {
      uint32_t from = c << (kFastBits - length);
      uint32_t to = (c + 1) << (kFastBits - length);
      for (uint32_t v = from; v < to; ++v) h.fast[v] = static_cast<uint16_t>(i << 5 | length);
    }
  }
  return true;
}

// The next symbol, at least kLongestCode bits having been refilled; false for a code the table
// does not have.
bool Decode(Bzip2Stream& s, const Huffman& h, unsigned& symbol) {
  uint16_t entry = h.fast[Peek(s, kFastBits)];
  if (entry != 0) {
    symbol = entry >> 5;
    Drop(s, entry & 31u);
    return true;
  }
  for (unsigned length = kFastBits + 1; length <= h.longest; ++length) {
    uint32_t code = Peek(s, length) - h.first[length];
    if (code < h.count[length]) {
      symbol = h.ordered[h.index[length] + code];
      Drop(s, length);
      return true;
    }
  }
  return false;
}

// The bytes a block uses, as sixteen groups of sixteen, into `inUse`: how many.
unsigned ReadBytesInUse(Bzip2Stream& s, std::array<uint8_t, 256>& inUse) {
  unsigned used = 0;
  uint32_t groups = Get(s, 16);
  for (unsigned g = 0; g < 16; ++g) {
    if ((groups & (0x8000u >> g)) == 0) continue;
    uint32_t bits = Get(s, 16);
    for (unsigned b = 0; b < 16; ++b) {
      if ((bits & (0x8000u >> b)) != 0) inUse[used++] = static_cast<uint8_t>(g * 16 + b);
    }
  }
  return used;
}

// The table each group of symbols is decoded by, move-to-front coded in unary: false where one
// names no table.
bool ReadSelectors(Bzip2Stream& s, unsigned tables, unsigned count, std::array<uint8_t, kMostSelectors>& selectors) {
  std::array<uint8_t, 6> order = {0, 1, 2, 3, 4, 5};
  for (unsigned i = 0; i < count; ++i) {
    unsigned j = 0;
    while (Get(s, 1) != 0) {
      if (++j >= tables) return false;
    }
    uint8_t chosen = order[j];
    std::memmove(&order[1], &order[0], j);
    order[0] = chosen;
    selectors[i] = chosen;
  }
  return !Overrun(s);
}

// Each table's code lengths, as changes from the one before, built into its decoding tables.
bool ReadTables(Bzip2Stream& s, unsigned tables, unsigned symbols, std::array<Huffman, 6>& huffman) {
  for (unsigned t = 0; t < tables; ++t) {
    std::array<uint8_t, kMostSymbols> lengths;
    int length = static_cast<int>(Get(s, 5));
    for (unsigned i = 0; i < symbols; ++i) {
      for (;;) {
        if (length < 1 || length > static_cast<int>(kLongestCode)) return false;
        if (Get(s, 1) == 0) break;
        length += Get(s, 1) == 0 ? 1 : -1;
      }
      lengths[i] = static_cast<uint8_t>(length);
    }
    if (Overrun(s) || !BuildHuffman(huffman[t], lengths.data(), symbols)) return false;
  }
  return true;
}

// What a block's symbols are decoded by: the bytes in use, the selectors and the tables.
struct BlockCodes {
  std::array<uint8_t, 256> inUse{};
  unsigned used = 0;
  std::array<uint8_t, kMostSelectors> selectors;
  unsigned selectorCount = 0;
  std::array<Huffman, 6> huffman;
};

// The symbols, into the transform's last column (`links`), each byte counted: false where the
// block is broken, else `made` bytes.
bool ReadSymbols(Bzip2Stream& s, const BlockCodes& codes, std::array<uint32_t, 256>& counts, uint32_t& made) {
  std::array<uint8_t, 256> front;
  std::memcpy(front.data(), codes.inUse.data(), 256);
  uint32_t* column = s.links.data();
  const uint32_t most = s.blockMost;
  const unsigned endOfBlock = codes.used + 1;
  made = 0;
  uint32_t run = 0;
  uint32_t weight = 1;
  unsigned selector = 0;
  unsigned groupLeft = 0;
  const Huffman* table = nullptr;
  for (;;) {
    if (groupLeft == 0) {
      if (selector >= codes.selectorCount) return false;
      table = &codes.huffman[codes.selectors[selector++]];
      groupLeft = kGroupSymbols;
      if (Overrun(s)) return false;
    }
    --groupLeft;
    Refill(s);
    unsigned symbol;
    if (!Decode(s, *table, symbol)) return false;
    if (symbol <= 1) {
      // A run of the front byte: the first symbol counts one or two, each next twice as much.
      if (weight > most) return false;
      run += weight << symbol;
      weight <<= 1;
      if (run > most) return false;
      continue;
    }
    if (run != 0) {
      if (run > most - made) return false;
      uint8_t byte = front[0];
      counts[byte] += run;
      std::fill(column + made, column + made + run, byte);
      made += run;
      run = 0;
      weight = 1;
    }
    if (symbol == endOfBlock) break;
    if (made >= most) return false;
    unsigned at = symbol - 1;
    uint8_t byte = front[at];
    std::memmove(&front[1], &front[0], at);
    front[0] = byte;
    ++counts[byte];
    column[made++] = byte;
  }
  return !Overrun(s);
}

// Each entry of the column links to the next: the rows in the order of their first byte, which
// is the column's bytes sorted, each byte's rows in the order they stand; the block's bytes are
// then given from the row `origin`.
void LinkColumn(Bzip2Stream& s, const std::array<uint32_t, 256>& counts, uint32_t made, uint32_t origin) {
  uint32_t* column = s.links.data();
  std::array<uint32_t, 256> start;
  uint32_t sum = 0;
  for (unsigned c = 0; c < 256; ++c) {
    start[c] = sum;
    sum += counts[c];
  }
  for (uint32_t i = 0; i < made; ++i) column[start[column[i] & 0xFFu]++] |= i << 8;
  s.link = column[origin] >> 8;
  s.left = made;
  s.last = 256;
  s.same = 0;
  s.repeat = 0;
  s.blockCrc = 0xFFFFFFFFu;
}

// A block's header, tables and symbols, after its mark: the transform's last column in `links`,
// linked into the order that gives the bytes back.
bool ReadBlock(Bzip2Stream& s) {
  s.blockStored = Get(s, 16) << 16;
  s.blockStored |= Get(s, 16);
  // Blocks made with the old randomising step are no longer written by any encoder.
  if (Get(s, 1) != 0) return Broken(s);
  uint32_t origin = Get(s, 24);
  BlockCodes codes;
  codes.used = ReadBytesInUse(s, codes.inUse);
  if (codes.used == 0) return Broken(s);
  const unsigned tables = Get(s, 3);
  if (tables < 2 || tables > 6) return Broken(s);
  codes.selectorCount = Get(s, 15);
  if (codes.selectorCount == 0) return Broken(s);
  if (!ReadSelectors(s, tables, codes.selectorCount, codes.selectors)) return Broken(s);
  if (!ReadTables(s, tables, codes.used + 2, codes.huffman)) return Broken(s);
  std::array<uint32_t, 256> counts{};
  uint32_t made = 0;
  if (!ReadSymbols(s, codes, counts, made) || origin >= made) return Broken(s);
  LinkColumn(s, counts, made, origin);
  return true;
}

// Between blocks: the next block's mark and the block, or the end's mark and the stream's CRC.
bool NextBlock(Bzip2Stream& s) {
  s.blockAt = static_cast<size_t>(BitsRead(s) / 8);
  uint32_t high = Get(s, 24);
  uint32_t low = Get(s, 24);
  if (high == kBlockMark1 && low == kBlockMark2) {
    if (!ReadBlock(s)) return false;
    s.part = Bzip2Stream::Part::block;
    return true;
  }
  if (high != kEndMark1 || low != kEndMark2) return Broken(s);
  uint32_t stored = Get(s, 16) << 16;
  stored |= Get(s, 16);
  if (Overrun(s)) return Broken(s);
  if (stored != s.combined) {
    s.made = s.combined;
    s.stored = stored;
    return Fail(s, Bzip2Fault::streamCrc, s.blockAt);
  }
  s.part = Bzip2Stream::Part::ended;
  return true;
}

bool ReadHeader(Bzip2Stream& s) {
  if (s.coded.size() < 4) return Fail(s, Bzip2Fault::cutShort, s.coded.size());
  const uint8_t* p = s.coded.data();
  if (p[0] != 'B' || p[1] != 'Z' || p[2] != 'h' || p[3] < '1' || p[3] > '9') return Fail(s, Bzip2Fault::broken, 0);
  s.blockMost = uint32_t{100000} * static_cast<uint32_t>(p[3] - '0');
  s.links.assign(s.blockMost, 0);
  s.next = 4;
  s.part = Bzip2Stream::Part::blocks;
  return true;
}

// The block's bytes into `out`, the runs of four undone and the CRC kept: how many were given.
size_t GiveBlock(Bzip2Stream& s, uint8_t* out, size_t most) {
  const uint32_t* links = s.links.data();
  uint32_t crc = s.blockCrc;
  uint32_t link = s.link;
  uint32_t left = s.left;
  uint32_t last = s.last;
  uint32_t same = s.same;
  uint32_t repeat = s.repeat;
  size_t given = 0;
  while (given < most) {
    if (repeat != 0) {
      size_t n = std::min<size_t>(repeat, most - given);
      std::memset(out + given, static_cast<int>(last), n);
      for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ last];
      given += n;
      repeat -= static_cast<uint32_t>(n);
      continue;
    }
    if (left == 0) break;
    link = links[link];
    uint32_t byte = link & 0xFFu;
    link >>= 8;
    --left;
    if (same == 4) {
      // The count after four equal bytes; the byte after it begins a run of its own.
      repeat = byte;
      same = 0;
      continue;
    }
    same = byte == last ? same + 1 : 1;
    last = byte;
    out[given++] = static_cast<uint8_t>(byte);
    crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ byte];
  }
  s.blockCrc = crc;
  s.link = link;
  s.left = left;
  s.last = last;
  s.same = same;
  s.repeat = repeat;
  return given;
}

}  // namespace

Bzip2Stream Bzip2Over(std::span<const uint8_t> coded) {
  Bzip2Stream stream;
  stream.coded = coded;
  return stream;
}

size_t ReadBzip2(Bzip2Stream& s, uint8_t* out, size_t most) {
  size_t given = 0;
  for (;;) {
    switch (s.part) {
      case Bzip2Stream::Part::header:
        if (!ReadHeader(s)) return given;
        break;
      case Bzip2Stream::Part::blocks:
        if (!NextBlock(s)) return given;
        break;
      case Bzip2Stream::Part::block: {
        given += GiveBlock(s, out + given, most - given);
        if (s.left != 0 || s.repeat != 0) return given;
        uint32_t crc = ~s.blockCrc;
        if (crc != s.blockStored) {
          s.made = crc;
          s.stored = s.blockStored;
          Fail(s, Bzip2Fault::blockCrc, s.blockAt);
          return given;
        }
        s.combined = (s.combined << 1 | s.combined >> 31) ^ crc;
        s.part = Bzip2Stream::Part::blocks;
        break;
      }
      case Bzip2Stream::Part::ended:
      case Bzip2Stream::Part::failed:
        return given;
    }
  }
}
