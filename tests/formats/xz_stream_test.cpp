// The browser's xz reader against liblzma: streams written as xdelta3 writes its LZMA sections
// (LZMA2, no check, a sync flush after each piece, never finished), at every preset and with the
// literal and position settings at their edges, read piece by piece to the same bytes; damaged
// and foreign streams refused without reading past their bytes or making more than asked.
#include "formats/xz_stream.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The pieces as one xz stream with a sync flush after each: the coded bytes of each.
std::vector<Bytes> Written(const std::vector<Bytes>& pieces, const lzma_options_lzma& options) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, const_cast<lzma_options_lzma*>(&options)}, {LZMA_VLI_UNKNOWN, nullptr}};
  EXPECT_EQ(lzma_stream_encoder(&stream, filters, LZMA_CHECK_NONE), LZMA_OK);
  std::vector<Bytes> out;
  for (const Bytes& piece : pieces) {
    Bytes coded(piece.size() * 2 + 1024);
    stream.next_in = piece.data();
    stream.avail_in = piece.size();
    stream.next_out = coded.data();
    stream.avail_out = coded.size();
    lzma_ret result;
    do {
      result = lzma_code(&stream, LZMA_SYNC_FLUSH);
      if (stream.avail_out == 0) {
        size_t done = coded.size();
        coded.resize(done * 2);
        stream.next_out = coded.data() + done;
        stream.avail_out = coded.size() - done;
      }
    } while (result == LZMA_OK);
    EXPECT_EQ(result, LZMA_STREAM_END);
    coded.resize(coded.size() - stream.avail_out);
    out.push_back(coded);
  }
  lzma_end(&stream);
  return out;
}

Bytes Data(std::mt19937& random, int kind, size_t size) {
  Bytes data(size);
  static const char kWords[][8] = {"patch", "byte", "the ", "of ", "CHANGE", "\r\n", "0A", "FILE"};
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0:  // noise
        data[i] = static_cast<uint8_t>(random());
        break;
      case 1:  // words
        data[i] = static_cast<uint8_t>(kWords[(i / 5 + random() % 3) % 8][i % 5]);
        break;
      case 2:  // long runs and repeats far back
        data[i] = i > 300000 && random() % 8 != 0 ? data[i - 300000 + random() % 4] : static_cast<uint8_t>(i / 4096);
        break;
      default:  // zeros with a few bytes
        data[i] = random() % 500 == 0 ? static_cast<uint8_t>(random()) : 0;
        break;
    }
  }
  return data;
}

struct Setting {
  const char* what;
  uint32_t preset;
  uint32_t lc, lp, pb;
};

}  // namespace

TEST(XzStream, ReadsWhatLiblzmaWritesPieceByPiece) {
  const Setting settings[] = {
      {"preset 0, as xdelta3", 0, 3, 0, 2}, {"preset 6", 6, 3, 0, 2},       {"lc 4 lp 0", 1, 4, 0, 2},
      {"lc 0 lp 4 pb 4", 0, 0, 4, 4},       {"lc 1 lp 2 pb 0", 0, 1, 2, 0},
  };
  std::mt19937 random(20261225);
  for (const Setting& setting : settings) {
    lzma_options_lzma options;
    ASSERT_FALSE(lzma_lzma_preset(&options, setting.preset));
    options.lc = setting.lc;
    options.lp = setting.lp;
    options.pb = setting.pb;
    for (int kind = 0; kind < 4; ++kind) {
      // Pieces of every size, from empty to beyond the dictionary and, with xdelta3's own
      // setting, beyond one chunk (2 MiB).
      std::vector<Bytes> pieces;
      size_t large = &setting == &settings[0] ? (size_t{2} << 20) + 999 : 70000;
      for (size_t size : {size_t{1}, size_t{0}, size_t{700}, size_t{65536}, large, size_t{5}, size_t{400000}}) {
        pieces.push_back(Data(random, kind, size));
      }
      std::vector<Bytes> coded = Written(pieces, options);
      XzStream stream;
      for (size_t i = 0; i < pieces.size(); ++i) {
        Bytes out;
        ASSERT_TRUE(ReadXzPiece(stream, coded[i], out, pieces[i].size()))
            << setting.what << ", kind " << kind << ", piece " << i;
        ASSERT_TRUE(out == pieces[i]) << setting.what << ", kind " << kind << ", piece " << i;
      }
    }
  }
}

TEST(XzStream, RefusesDamageForeignStreamsAndMoreThanAsked) {
  std::mt19937 random(7);
  lzma_options_lzma options;
  ASSERT_FALSE(lzma_lzma_preset(&options, 0));
  std::vector<Bytes> pieces = {Data(random, 1, 5000), Data(random, 0, 3000)};
  std::vector<Bytes> coded = Written(pieces, options);
  auto reads = [&](const Bytes& first, size_t most = SIZE_MAX) {
    XzStream stream;
    Bytes out;
    return ReadXzPiece(stream, first, out, most) && out.size() <= most;
  };
  ASSERT_TRUE(reads(coded[0]));
  // The headers: each byte of the stream header and the block header, and the end of a block.
  for (size_t at = 0; at < 24; ++at) {
    Bytes damaged = coded[0];
    damaged[at] ^= 0x01;
    EXPECT_FALSE(reads(damaged)) << "byte " << at;
  }
  EXPECT_FALSE(reads(Bytes(coded[0].begin(), coded[0].begin() + 11)));
  EXPECT_FALSE(reads(Bytes(coded[0].begin(), coded[0].end() - 1)));
  Bytes ended = coded[0];
  ended.push_back(0x00);
  EXPECT_FALSE(reads(ended));
  // More than the section's size.
  EXPECT_FALSE(reads(coded[0], pieces[0].size() - 1));
  // Random damage to the chunks: refused, or some bytes, never more than asked, never a crash.
  for (int i = 0; i < 3000; ++i) {
    Bytes damaged = coded[0];
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
      damaged[24 + random() % (damaged.size() - 24)] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    XzStream stream;
    Bytes out;
    if (ReadXzPiece(stream, damaged, out, 5000)) {
      EXPECT_LE(out.size(), 5000u);
    }
  }
  // A piece that goes on in a stream begun elsewhere is no stream of its own.
  EXPECT_FALSE(reads(coded[1]));
}
