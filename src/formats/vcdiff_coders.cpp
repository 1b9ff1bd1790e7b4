// The secondary compressors of VCDIFF: DJW and FGK, xdelta3's own Huffman coders, and the
// state of each patch's coders. A coder's bits are read from the lowest of each byte up; a field
// of k bits is read from its top bit down.
#include "formats/vcdiff_coders.h"

#include <algorithm>
#include <array>

#include "formats/vcdiff_lzma.h"

namespace {

struct BitReader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  int bit = 0;

  bool read(uint32_t& value) {
    if (at >= bytes.size()) return false;
    value = (bytes[at] >> bit) & 1u;
    if (++bit == 8) {
      bit = 0;
      ++at;
    }
    return true;
  }
  bool field(int count, uint32_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t b;
      if (!read(b)) return false;
      value = value << 1 | b;
    }
    return true;
  }
  // The rest of a byte begun is padding.
  size_t used() const { return at + (bit != 0 ? 1 : 0); }
};

// A canonical prefix code: codes go in order of length, ties by symbol, counting up and shifting
// left once for each bit more of length. A length of 0 leaves its symbol out.
struct PrefixCode {
  static constexpr int kLongest = 20;
  uint32_t first[kLongest + 2] = {};
  uint32_t count[kLongest + 2] = {};
  uint32_t start[kLongest + 2] = {};
  std::vector<uint16_t> symbols;
  int longest = 0;

  // False where the lengths give more codes than the bits can hold.
  bool build(const uint8_t* lengths, size_t symbolCount) {
    std::fill(std::begin(count), std::end(count), 0);
    longest = 0;
    for (size_t s = 0; s < symbolCount; ++s) {
      if (lengths[s] > kLongest) return false;
      ++count[lengths[s]];
      longest = std::max(longest, static_cast<int>(lengths[s]));
    }
    count[0] = 0;
    uint32_t code = 0;
    uint32_t index = 0;
    for (int length = 1; length <= longest; ++length) {
      code = (code + count[length - 1]) << 1;
      first[length] = code;
      start[length] = index;
      index += count[length];
      if (code + count[length] > (uint32_t{1} << length)) return false;
    }
    symbols.assign(index, 0);
    std::vector<uint32_t> next(start, start + longest + 1);
    for (size_t s = 0; s < symbolCount; ++s) {
      if (lengths[s] != 0) symbols[next[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    return true;
  }
  bool decode(BitReader& in, uint32_t& symbol) const {
    uint32_t code = 0;
    for (int length = 1; length <= longest; ++length) {
      uint32_t b;
      if (!in.read(b)) return false;
      code = code << 1 | b;
      if (code - first[length] < count[length]) {
        symbol = symbols[start[length] + code - first[length]];
        return true;
      }
    }
    return false;
  }
};

// The move-to-front scheme with runs that DJW reads its lengths and selectors with: a symbol k of
// 2 or more moves the list's entry k−1 to the front and gives it; 0 and 1 are the digits of a run
// of the front entry, the j-th digit in a row giving it (digit + 1)·2^j times. With `skip`, a
// position p of 256 or more whose value 256 before is 0 is 0 too, and reads nothing.
bool ReadMoveToFront(BitReader& in, const PrefixCode& code, std::vector<uint8_t> list, bool skip, size_t count,
                     std::vector<uint8_t>& values) {
  values.assign(count, 0);
  uint64_t pending = 0;
  int digit = 0;
  for (size_t p = 0; p < count; ++p) {
    if (skip && p >= 256 && values[p - 256] == 0) continue;
    while (pending == 0) {
      uint32_t symbol;
      if (!code.decode(in, symbol)) return false;
      if (symbol <= 1) {
        if (digit > 40) return false;
        pending = uint64_t{symbol + 1} << digit++;
        continue;
      }
      digit = 0;
      size_t k = symbol - 1;
      if (k >= list.size()) return false;
      std::rotate(list.begin(), list.begin() + static_cast<ptrdiff_t>(k), list.begin() + static_cast<ptrdiff_t>(k) + 1);
      pending = 1;
    }
    values[p] = list[0];
    --pending;
  }
  return true;
}

// The code of the byte-code lengths: 7 + E lengths of 4 bits, for its first symbols.
bool ReadLengthCode(BitReader& in, PrefixCode& code) {
  uint32_t extra;
  if (!in.field(4, extra)) return false;
  uint8_t lengths[22] = {};
  for (uint32_t s = 0; s < 7 + extra; ++s) {
    uint32_t length;
    if (!in.field(4, length)) return false;
    lengths[s] = static_cast<uint8_t>(length);
  }
  return code.build(lengths, 22);
}

// Which of the `tables` codes each sector takes: a code of 3-bit lengths, then the selectors
// through the move-to-front list.
bool ReadSelectors(BitReader& in, uint32_t tables, std::vector<uint8_t>& selectors) {
  uint8_t lengths[9] = {};
  for (uint32_t s = 0; s <= tables; ++s) {
    uint32_t length;
    if (!in.field(3, length)) return false;
    lengths[s] = static_cast<uint8_t>(length);
  }
  PrefixCode code;
  if (!code.build(lengths, tables + 1)) return false;
  std::vector<uint8_t> list(tables);
  for (uint32_t t = 0; t < tables; ++t) list[t] = static_cast<uint8_t>(t);
  return ReadMoveToFront(in, code, list, false, selectors.size(), selectors);
}

Decoded DecodeDjw(std::span<const uint8_t> coded, uint64_t size, std::vector<uint8_t>& out) {
  BitReader in{coded};
  uint32_t tables;
  uint32_t sector = 0;
  if (!in.field(3, tables)) return Decoded::damaged;
  ++tables;
  if (tables > 1 && !in.field(5, sector)) return Decoded::damaged;
  uint64_t sectorSize = tables > 1 ? (uint64_t{sector} + 1) * 5 : size;
  PrefixCode lengthCode;
  if (!ReadLengthCode(in, lengthCode)) return Decoded::damaged;
  std::vector<uint8_t> lengths;
  const std::vector<uint8_t> lengthList = {0, 4, 5, 6, 7, 8, 9, 10, 3, 11, 2, 12, 13, 1, 14, 15, 16, 17, 18, 19, 20};
  if (!ReadMoveToFront(in, lengthCode, lengthList, true, size_t{tables} * 256, lengths)) return Decoded::damaged;
  uint64_t sectors = size == 0 ? 0 : (size + sectorSize - 1) / sectorSize;
  std::vector<uint8_t> selectors(static_cast<size_t>(sectors), 0);
  if (tables > 1 && !ReadSelectors(in, tables, selectors)) return Decoded::damaged;
  std::vector<PrefixCode> codes(tables);
  for (uint32_t t = 0; t < tables; ++t) {
    if (!codes[t].build(lengths.data() + size_t{t} * 256, 256)) return Decoded::damaged;
  }
  out.resize(static_cast<size_t>(size));
  for (uint64_t at = 0; at < size; ++at) {
    uint32_t symbol;
    if (!codes[selectors[static_cast<size_t>(at / sectorSize)]].decode(in, symbol)) return Decoded::damaged;
    out[static_cast<size_t>(at)] = static_cast<uint8_t>(symbol);
  }
  return in.used() == coded.size() ? Decoded::ok : Decoded::damaged;
}

// --- FGK ---------------------------------------------------------------------------------------

// xdelta3's adaptive Huffman tree, which goes on from section to section of one kind. Nodes are
// kept in an order list, lowest first, the root highest; nodes of a weight are kept in blocks, each
// led by its highest node. The zero node stands for every value not seen yet.
struct FgkTree {
  static constexpr int kNone = -1;
  struct Node {
    uint64_t weight = 0;
    int parent = kNone;
    int child[2] = {kNone, kNone};
    int rank = 0;
    int block = kNone;
    // A value, or kNone for an inner node or the zero node.
    int symbol = kNone;
  };
  std::vector<Node> nodes;
  std::vector<int> order;
  std::vector<int> leaders;
  std::vector<int> unseen;
  int zero = kNone;
  int root = kNone;
  int leafOf[256];

  FgkTree() {
    nodes.push_back({});
    order.push_back(0);
    zero = root = 0;
    for (int v = 0; v < 256; ++v) {
      unseen.push_back(v);
      leafOf[v] = kNone;
    }
  }

  bool isLeaf(int n) const { return nodes[n].child[0] == kNone; }
  int below(int n) const { return nodes[n].rank > 0 ? order[nodes[n].rank - 1] : kNone; }
  int above(int n) const {
    return nodes[n].rank + 1 < static_cast<int>(order.size()) ? order[nodes[n].rank + 1] : kNone;
  }
  int newBlock(int leader) {
    leaders.push_back(leader);
    return static_cast<int>(leaders.size()) - 1;
  }

  // Swaps two nodes' places, in the list and in the tree; their subtrees go with them.
  void swap(int a, int b) {
    std::swap(order[nodes[a].rank], order[nodes[b].rank]);
    std::swap(nodes[a].rank, nodes[b].rank);
    int pa = nodes[a].parent;
    int pb = nodes[b].parent;
    int sa = nodes[pa].child[0] == a ? 0 : 1;
    int sb = nodes[pb].child[0] == b ? 0 : 1;
    nodes[pa].child[sa] = b;
    nodes[pb].child[sb] = a;
    nodes[a].parent = pb;
    nodes[b].parent = pa;
  }

  // The list gets `first` and then `second` right above the zero node.
  void insertAboveZero(int first, int second) {
    int at = nodes[zero].rank + 1;
    order.insert(order.begin() + at, {first, second});
    for (size_t r = static_cast<size_t>(at); r < order.size(); ++r) nodes[order[r]].rank = static_cast<int>(r);
  }

  // The leaf of a value not seen before; and the node the update starts from.
  int addValue(int value) {
    unseen.erase(std::find(unseen.begin(), unseen.end(), value));
    if (unseen.empty()) {
      nodes[zero].symbol = value;
      leafOf[value] = zero;
      int turned = zero;
      zero = kNone;
      joinOrNewBlock(turned);
      return turned;
    }
    bool zeroWasRoot = zero == root;
    auto [inner, leaf] = spliceAtZero(value);
    insertAboveZero(leaf, inner);
    if (zeroWasRoot) {
      nodes[leaf].block = newBlock(leaf);
      nodes[inner].block = newBlock(inner);
    } else {
      joinOrNewBlock(inner);
      nodes[leaf].block = nodes[inner].block;
    }
    return leaf;
  }

  // A new inner node takes the zero node's place in the tree, with the zero node as its 0-child
  // and a new leaf of `value` as its 1-child: the two new nodes.
  std::pair<int, int> spliceAtZero(int value) {
    int inner = static_cast<int>(nodes.size());
    int leaf = inner + 1;
    nodes.push_back({});
    nodes.push_back({});
    Node& i = nodes[inner];
    i.parent = nodes[zero].parent;
    i.child[0] = zero;
    i.child[1] = leaf;
    if (i.parent != kNone) {
      Node& p = nodes[i.parent];
      p.child[p.child[0] == zero ? 0 : 1] = inner;
    } else {
      root = inner;
    }
    nodes[zero].parent = inner;
    nodes[leaf].parent = inner;
    nodes[leaf].symbol = value;
    leafOf[value] = leaf;
    return {inner, leaf};
  }

  // A new node joins the block of the node above it where that weighs 1, or else leads its own.
  void joinOrNewBlock(int n) {
    int hi = above(n);
    if (hi != kNone && nodes[hi].weight == 1) {
      nodes[n].block = nodes[hi].block;
    } else {
      nodes[n].block = newBlock(n);
    }
  }

  // The update after every value, as xdelta3's encoder makes it.
  void update(int value) {
    int x = leafOf[value] != kNone ? leafOf[value] : addValue(value);
    while (x != root) {
      if (nodes[x].weight > 0) {
        lead(x);
        reblock(x);
      }
      nodes[x].weight += 1;
      x = nodes[x].parent;
    }
    nodes[root].weight += 1;
  }

  // x takes the place of its block's leader, where that is neither x nor its parent.
  void lead(int& x) {
    int b = leaders[nodes[x].block];
    if (b == x || b == nodes[x].parent) return;
    swap(x, b);
    leaders[nodes[x].block] = x;
  }

  // x leaves its block for the one above, as its weight is about to grow.
  void reblock(int x) {
    int lo = below(x);
    int hi = above(x);
    bool hiJoins = hi != kNone && hi != root && nodes[hi].weight == nodes[x].weight + 1;
    if (lo != kNone && lo == nodes[x].child[1] && nodes[nodes[x].child[0]].weight == 0) {
      if (hiJoins) nodes[x].block = nodes[lo].block = nodes[hi].block;
      return;
    }
    // The zero node below, or none at all once every value is seen: nothing to do, as xdelta3.
    if (lo == kNone || lo == zero) return;
    if (nodes[lo].block == nodes[x].block) leaders[nodes[lo].block] = lo;
    if (hiJoins) {
      nodes[x].block = nodes[hi].block;
    } else {
      nodes[x].block = newBlock(x);
    }
  }

  // The next value: down the tree by the bits, and where it ends at the zero node, its index
  // among the values not seen yet.
  bool read(BitReader& in, int& value) {
    int n = root;
    while (!isLeaf(n)) {
      uint32_t b;
      if (!in.read(b)) return false;
      n = nodes[n].child[b];
    }
    if (n != zero) {
      value = nodes[n].symbol;
      return true;
    }
    if (unseen.size() == 1) {
      value = unseen[0];
      return true;
    }
    int bits = 0;
    while ((size_t{1} << bits) < unseen.size()) ++bits;
    uint32_t index;
    if (!in.field(bits, index) || index >= unseen.size()) return false;
    value = unseen[index];
    return true;
  }
};

Decoded DecodeFgk(FgkTree& tree, std::span<const uint8_t> coded, uint64_t size, std::vector<uint8_t>& out) {
  BitReader in{coded};
  out.resize(static_cast<size_t>(size));
  for (uint64_t at = 0; at < size; ++at) {
    int value;
    if (!tree.read(in, value)) return Decoded::damaged;
    out[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
    tree.update(value);
  }
  return in.used() == coded.size() ? Decoded::ok : Decoded::damaged;
}

}  // namespace

struct CoderState {
  Secondary secondary = Secondary::none;
  LzmaState* lzma = nullptr;
  std::array<FgkTree, 3> fgk;
};

void CoderStateFree::operator()(CoderState* state) const {
  if (state == nullptr) return;
  CloseLzma(state->lzma);
  delete state;
}

Coders OpenCoders(Secondary secondary) {
  Coders state(new CoderState);
  state->secondary = secondary;
  if (secondary == Secondary::lzma) state->lzma = OpenLzma();
  return state;
}

Decoded DecodeSection(CoderState& state, SectionKind kind, std::span<const uint8_t> coded, uint64_t size,
                      std::vector<uint8_t>& out) {
  switch (state.secondary) {
    case Secondary::djw:
      return DecodeDjw(coded, size, out);
    case Secondary::fgk:
      return DecodeFgk(state.fgk[static_cast<size_t>(kind)], coded, size, out);
    case Secondary::lzma:
      return DecodeLzma(*state.lzma, kind, coded, size, out);
    case Secondary::none:
      break;
  }
  return Decoded::damaged;
}

// --- DJW, written ------------------------------------------------------------------------------

namespace {

// Bits put from the lowest of each byte up; a field of k bits from its top bit down.
struct BitWriter {
  std::string& out;
  int bit = 0;

  void put(uint32_t b) {
    if (bit == 0) out += '\0';
    if (b != 0) out.back() = static_cast<char>(static_cast<uint8_t>(out.back()) | (1u << bit));
    bit = (bit + 1) % 8;
  }
  void field(int count, uint32_t value) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1u);
  }
};

// Code lengths of a Huffman code for `weights`, none longer than `longest`: where the tree is
// deeper, the weights are halved (none below 1) until it is not. An unused symbol has length 0; a
// single one gets length 1.
std::vector<uint8_t> CodeLengths(const std::vector<uint64_t>& weights, int longest) {
  std::vector<uint64_t> w = weights;
  std::vector<uint8_t> lengths(w.size(), 0);
  for (;;) {
    std::vector<std::pair<uint64_t, int>> nodes;  // weight, node
    std::vector<int> parent;
    for (size_t s = 0; s < w.size(); ++s) {
      if (w[s] == 0) continue;
      nodes.push_back({w[s], static_cast<int>(parent.size())});
      parent.push_back(-1);
    }
    size_t leaves = parent.size();
    if (leaves <= 1) {
      for (size_t s = 0; s < w.size(); ++s) lengths[s] = w[s] != 0 ? 1 : 0;
      return lengths;
    }
    // Ties go to the earlier node, so that the code is the same whatever heap the C++ library has
    // (the browser's build has another one).
    auto heavier = [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    };
    std::make_heap(nodes.begin(), nodes.end(), heavier);
    while (nodes.size() > 1) {
      std::pop_heap(nodes.begin(), nodes.end(), heavier);
      auto a = nodes.back();
      nodes.pop_back();
      std::pop_heap(nodes.begin(), nodes.end(), heavier);
      auto b = nodes.back();
      nodes.pop_back();
      int joined = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[static_cast<size_t>(a.second)] = joined;
      parent[static_cast<size_t>(b.second)] = joined;
      nodes.push_back({a.first + b.first, joined});
      std::push_heap(nodes.begin(), nodes.end(), heavier);
    }
    int deepest = 0;
    size_t leaf = 0;
    for (size_t s = 0; s < w.size(); ++s) {
      if (w[s] == 0) continue;
      int depth = 0;
      for (int n = static_cast<int>(leaf++); parent[static_cast<size_t>(n)] != -1; n = parent[static_cast<size_t>(n)]) {
        ++depth;
      }
      lengths[s] = static_cast<uint8_t>(std::min(depth, 255));
      deepest = std::max(deepest, depth);
    }
    if (deepest <= longest) return lengths;
    for (uint64_t& weight : w) {
      if (weight != 0) weight = (weight + 1) / 2;
    }
  }
}

// The canonical codes of `lengths`, as PrefixCode reads them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  uint32_t count[256] = {};
  int longest = 0;
  for (uint8_t length : lengths) {
    if (length == 0) continue;
    ++count[length];
    longest = std::max(longest, static_cast<int>(length));
  }
  uint32_t next[256] = {};
  uint32_t code = 0;
  for (int length = 1; length <= longest; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// The symbols of the move-to-front scheme with runs for `values`, from `list`.
std::vector<uint8_t> MoveToFrontSymbols(const std::vector<uint8_t>& values, std::vector<uint8_t> list) {
  std::vector<uint8_t> symbols;
  for (size_t i = 0; i < values.size();) {
    size_t k = static_cast<size_t>(std::find(list.begin(), list.end(), values[i]) - list.begin());
    if (k != 0) {
      symbols.push_back(static_cast<uint8_t>(k + 1));
      std::rotate(list.begin(), list.begin() + static_cast<ptrdiff_t>(k), list.begin() + static_cast<ptrdiff_t>(k) + 1);
      ++i;
      continue;
    }
    // A run of the front entry, its length in digits of value 1 and 2, the lowest first.
    uint64_t run = 0;
    while (i < values.size() && values[i] == list[0]) {
      ++run;
      ++i;
    }
    while (run > 0) {
      uint8_t digit = (run & 1) != 0 ? 0 : 1;
      symbols.push_back(digit);
      run = (run - (digit + 1u)) / 2;
    }
  }
  return symbols;
}

}  // namespace

bool EncodeDjw(std::span<const uint8_t> section, std::string& coded) {
  std::vector<uint64_t> weights(256, 0);
  for (uint8_t b : section) ++weights[b];
  std::vector<uint8_t> lengths = CodeLengths(weights, PrefixCode::kLongest);
  const std::vector<uint8_t> lengthList = {0, 4, 5, 6, 7, 8, 9, 10, 3, 11, 2, 12, 13, 1, 14, 15, 16, 17, 18, 19, 20};
  std::vector<uint8_t> symbols = MoveToFrontSymbols(lengths, lengthList);
  std::vector<uint64_t> symbolWeights(22, 0);
  for (uint8_t s : symbols) ++symbolWeights[s];
  std::vector<uint8_t> symbolLengths = CodeLengths(symbolWeights, 15);
  size_t written = 7;
  for (size_t s = 0; s < symbolLengths.size(); ++s) {
    if (symbolLengths[s] != 0) written = std::max(written, s + 1);
  }
  coded.clear();
  BitWriter out{coded};
  out.field(3, 0);  // one table
  out.field(4, static_cast<uint32_t>(written - 7));
  for (size_t s = 0; s < written; ++s) out.field(4, symbolLengths[s]);
  std::vector<uint32_t> symbolCodes = CanonicalCodes(symbolLengths);
  for (uint8_t s : symbols) out.field(symbolLengths[s], symbolCodes[s]);
  std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (uint8_t b : section) out.field(lengths[b], codes[b]);
  return true;
}
