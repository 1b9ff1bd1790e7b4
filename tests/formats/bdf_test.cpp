// BDF patches and their bzip2 streams. The bzip2 reader against libbz2: streams of many sizes,
// kinds and block sizes, read in pieces of every size to the same bytes; streams cut or with a
// bit flipped, and a block size declared smaller than a block, refused. BDF patches built here of
// libbz2's streams, every size kind, every structural fault with its message.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/bzip2_stream.h"
#include "formats/patch_formats.h"
#include "support/applied.h"
#include "support/in_memory.h"
#include "support/patch_bytes.h"

namespace {

std::string Compressed(const std::string& data, int level) {
  std::string out(data.size() + data.size() / 50 + 1024, '\0');
  auto length = static_cast<unsigned>(out.size());
  std::string in = data + '\0';  // never a null pointer, even for no bytes
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, in.data(), static_cast<unsigned>(data.size()), level, 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

// The stream read `piece` bytes at a time: its bytes, and how it ended.
struct Decoded {
  std::string bytes;
  Bzip2Stream::Part part;
  Bzip2Fault fault;
};

Decoded Decode(const std::string& coded, size_t piece, size_t most = SIZE_MAX) {
  Bzip2Stream stream = Bzip2Over(Span(coded));
  Decoded decoded;
  std::vector<uint8_t> buffer(piece);
  for (;;) {
    size_t given = ReadBzip2(stream, buffer.data(), buffer.size());
    decoded.bytes.append(reinterpret_cast<const char*>(buffer.data()), given);
    if (given == 0 || decoded.bytes.size() > most) break;
  }
  decoded.part = stream.part;
  decoded.fault = stream.fault;
  return decoded;
}

std::string Data(std::mt19937& random, int kind, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0:  // noise
        data[i] = static_cast<char>(random());
        break;
      case 1:  // few values, runs of every length (the runs of four and their counts)
        data[i] = i > 0 && random() % 3 != 0 ? data[i - 1] : static_cast<char>(random() % 3);
        break;
      case 2:  // long runs, and a byte 0xFF at the start of every block's worth
        data[i] = static_cast<char>(i % 100000 < 3 ? 0xFF : i / 5000);
        break;
      case 3: {  // values ever rarer, each half as often as the one before: codes up to 20 bits
        unsigned value = 0;
        while (value < 40 && random() % 2 == 0) ++value;
        data[i] = static_cast<char>(value * 5);
        break;
      }
      default:  // text
        data[i] = "the patch of a file, byte by byte\n"[(i * 7 + random() % 2) % 34];
        break;
    }
  }
  return data;
}

TEST(Bzip2Stream, ReadsWhatLibbz2WritesAtEveryBlockSizeInPiecesOfEverySize) {
  std::mt19937 random(7);
  const size_t sizes[] = {0, 1, 3, 4, 5, 259, 260, 4096, 99981, 100000, 250001, 950000};
  const size_t pieces[] = {1, 7, 4096, 1 << 20};
  int n = 0;
  for (size_t size : sizes) {
    for (int kind = 0; kind < 5; ++kind) {
      std::string data = Data(random, kind, size);
      int level = 1 + n++ % 9;
      std::string coded = Compressed(data, level);
      size_t piece = pieces[n % 4];
      if (size > 100000 && piece == 1) piece = 3;
      Decoded decoded = Decode(coded, piece);
      EXPECT_EQ(decoded.part, Bzip2Stream::Part::ended) << size << " " << kind << " " << level;
      EXPECT_TRUE(decoded.bytes == data) << size << " " << kind << " " << level;
    }
  }
}

TEST(Bzip2Stream, ReadsARealFileOfManyBlocks) {
  // The reader's own code, many times over: text of several 100k blocks.
  std::string data;
  for (int i = 0; i < 40; ++i) data += std::string(__FILE__) + std::to_string(i * 7919) + "\n" + std::string(i, 'x');
  while (data.size() < 450000) data += data.substr(0, 30000) + std::to_string(data.size());
  for (int level : {1, 9}) {
    Decoded decoded = Decode(Compressed(data, level), 65536);
    EXPECT_EQ(decoded.part, Bzip2Stream::Part::ended);
    EXPECT_TRUE(decoded.bytes == data);
  }
}

TEST(Bzip2Stream, RefusesEveryCutAndEveryBitFlipped) {
  std::mt19937 random(3);
  std::string data = Data(random, 4, 3000) + Data(random, 1, 2000);
  std::string coded = Compressed(data, 1);
  for (size_t cut = 0; cut < coded.size(); ++cut) {
    Decoded decoded = Decode(coded.substr(0, cut), 4096);
    EXPECT_EQ(decoded.part, Bzip2Stream::Part::failed) << cut;
  }
  // A flip is refused, or leaves the bytes as they were (a larger block size declared, a
  // selector that chooses a table which codes its symbols alike, the last byte's padding); none
  // gives other bytes.
  size_t refused = 0;
  for (size_t bit = 0; bit < coded.size() * 8; ++bit) {
    std::string flipped = coded;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (0x80 >> (bit % 8)));
    Decoded decoded = Decode(flipped, 4096, data.size() * 4);
    if (decoded.part == Bzip2Stream::Part::failed) {
      ++refused;
    } else {
      EXPECT_TRUE(decoded.part == Bzip2Stream::Part::ended && decoded.bytes == data) << bit;
    }
  }
  EXPECT_GT(refused, coded.size() * 8 * 9 / 10);
}

TEST(Bzip2Stream, TellsTheCrcsThatDiffer) {
  std::string coded = Compressed("abcdefgh", 9);
  // The block's CRC stands after the header (4 bytes) and the block's mark (6).
  std::string block = coded;
  block[10] = static_cast<char>(block[10] ^ 1);
  Bzip2Stream stream = Bzip2Over(Span(block));
  uint8_t out[64];
  EXPECT_EQ(ReadBzip2(stream, out, sizeof out), 8u);
  EXPECT_EQ(stream.fault, Bzip2Fault::blockCrc);
  EXPECT_EQ(stream.made ^ stream.stored, 0x01000000u);
  EXPECT_EQ(stream.faultAt, 4u);
}

TEST(Bzip2Stream, RefusesABlockLargerThanItsDeclaredSize) {
  std::mt19937 random(1);
  std::string data = Data(random, 0, 150000);
  std::string coded = Compressed(data, 2);
  EXPECT_EQ(Decode(coded, 4096).part, Bzip2Stream::Part::ended);
  coded[3] = '1';
  Decoded decoded = Decode(coded, 4096);
  EXPECT_EQ(decoded.part, Bzip2Stream::Part::failed);
  EXPECT_EQ(decoded.fault, Bzip2Fault::broken);
}

TEST(Bzip2Stream, RefusesWhatIsNoStream) {
  for (std::string coded : {std::string(""), std::string("BZh"), std::string("BZh0xxxxxxxxxx"),
                            std::string("BZx9xxxxxxxxxx"), std::string("BZh9\x31\x41\x59\x26\x53\x58xxxxxx")}) {
    Decoded decoded = Decode(coded, 16);
    EXPECT_EQ(decoded.part, Bzip2Stream::Part::failed) << coded;
    EXPECT_TRUE(decoded.bytes.empty());
  }
}

// --- BDF ---------------------------------------------------------------------------------------

// A number as BDF writes it: the magnitude least significant byte first, the sign in the top bit.
std::string Number(int64_t value, bool negative = false) {
  auto magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
  if (value < 0) negative = true;
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(magnitude >> (8 * i) & 0xFF);
  if (negative) out[7] = static_cast<char>(out[7] | 0x80);
  return out;
}

struct Triple {
  int64_t add;
  int64_t take;
  int64_t seek;
};

std::string Controls(const std::vector<Triple>& triples) {
  std::string out;
  for (const Triple& t : triples) out += Number(t.add) + Number(t.take) + Number(t.seek);
  return out;
}

// The patch of these streams' bytes, each compressed by libbz2.
std::string Bdf(const std::string& controls, const std::string& diff, const std::string& extra, int64_t newSize) {
  std::string c = Compressed(controls, 9);
  std::string d = Compressed(diff, 9);
  return "BSDIFF40" + Number(static_cast<int64_t>(c.size())) + Number(static_cast<int64_t>(d.size())) +
         Number(newSize) + c + d + Compressed(extra, 9);
}

// What the patch makes of `old` (any size): empty, or the reading's line.
std::string Made(const std::string& patch, const std::string& old, const std::string& now) {
  return CheckMadePatch(PatchFormat::bdf, Span(patch), Whole(old), {Span(now), nullptr, "new"}, {"P", "F"});
}

Applied Apply(const std::string& patch, const std::string& file) { return ApplyToBytes(patch, file, {"P", "F"}); }

const std::string kOld = "ABCDEFGHIJ";

TEST(BdfPatch, AddsDiffBytesToTheFileTakesExtraBytesAndSeeks) {
  // Ten bytes: 4 added to ABCD, 2 taken, back to 1 (B), 4 added to BCDE.
  std::string patch = Bdf(Controls({{4, 2, -3}, {4, 0, 0}}), Bytes({0, 1, 0, 0x20, 0, 0, 0, 0}), "xy", 10);
  Applied a = Apply(patch, kOld);
  EXPECT_EQ(a.problem, "");
  EXPECT_EQ(a.result, "ACCdxyBCDE");
  EXPECT_TRUE(a.facts.unchecked.is);
  EXPECT_TRUE(a.facts.bdf.is);
  EXPECT_EQ(a.facts.format, PatchFormat::bdf);
  EXPECT_EQ(a.facts.targetSize, 10u);
}

TEST(BdfPatch, MakesFilesOfEverySizeKind) {
  struct Case {
    const char* what;
    std::string old;
    std::string patch;
    std::string now;
  };
  const Case cases[] = {
      {"grown", kOld, Bdf(Controls({{10, 3, 0}}), std::string(10, '\x01'), "KLM", 13), "BCDEFGHIJKKLM"},
      {"shrunk", kOld, Bdf(Controls({{2, 0, 5}, {3, 0, 0}}), std::string(5, '\0'), "", 5), "ABHIJ"},
      {"to no bytes", kOld, Bdf("", "", "", 0), ""},
      {"from no bytes", "", Bdf(Controls({{0, 3, 0}}), "", "new", 3), "new"},
      {"no bytes to no bytes", "", Bdf("", "", "", 0), ""},
      // Triples after the new size is made are passed over.
      {"triples left over", kOld, Bdf(Controls({{1, 0, 0}, {5, 5, 5}}), "\x01", "", 1), "B"},
      // -0 reads as 0.
      {"a seek of -0", kOld, Bdf(Controls({{1, 0, 0}}).substr(0, 16) + Number(0, true), std::string(1, '\0'), "", 1),
       "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Made(c.patch, c.old, c.now), "") << c.what;
}

TEST(BdfPatch, RefusesEveryStructuralFaultInOneLine) {
  const std::string d = "P is damaged: ";
  std::string c1 = Compressed(Controls({{10, 0, 0}}), 9);
  std::string diff = Compressed(std::string(10, '\0'), 9);
  std::string good = "BSDIFF40" + Number(static_cast<int64_t>(c1.size())) + Number(static_cast<int64_t>(diff.size())) +
                     Number(10) + c1 + diff + Compressed("", 9);
  ASSERT_EQ(Apply(good, kOld).problem, "");
  std::string flipped = good;
  flipped[32 + c1.size() + 10] = static_cast<char>(flipped[32 + c1.size() + 10] ^ 1);
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  };
  const std::string cut = std::to_string(32 + c1.size());
  const Case cases[] = {
      {"a header cut short", "BSDIFF40" + Number(0) + Number(0),
       d + "a header that ends before its three lengths at byte 24"},
      {"a negative header length", "BSDIFF40" + Number(-1) + Number(0) + Number(10), d + "a negative length at byte 8"},
      {"a negative new size", "BSDIFF40" + Number(0) + Number(0) + Number(-10), d + "a negative length at byte 24"},
      {"lengths past the end", "BSDIFF40" + Number(5) + Number(0) + Number(10) + "BZh9",
       d + "stream lengths that run past the patch's end at byte 8"},
      {"no bzip2 control stream", "BSDIFF40" + Number(4) + Number(0) + Number(10) + "BZx9",
       d + "a control stream that is no sound bzip2 stream at byte 32"},
      {"a diff stream cut short", good.substr(0, good.size() - 20),
       d + "stream lengths that run past the patch's end at byte 8"},
      {"a block's CRC", flipped, ""},
      {"a control stream that ends early", Bdf(Controls({{4, 0, 0}}), std::string(4, '\0'), "", 10),
       d + "a control stream that ends before its triples make the new size at byte 32"},
      {"a triple cut inside", Bdf(Controls({{4, 0, 0}}).substr(0, 20), std::string(4, '\0'), "", 10),
       d + "a control stream that ends before its triples make the new size at byte 32"},
      {"a diff stream that ends early", Bdf(Controls({{10, 0, 0}}), std::string(9, '\0'), "", 10),
       d + "a diff stream that ends before the bytes its triples add at byte " + cut},
      {"an extra stream that ends early", Bdf(Controls({{0, 10, 0}}), "", "123456789", 10), ""},
      {"an add past the new size", Bdf(Controls({{11, 0, 0}}), std::string(11, '\0'), "", 10),
       d + "a control triple that runs past the new size at byte 32"},
      {"a take past the new size", Bdf(Controls({{5, 6, 0}}), std::string(5, '\0'), "123456", 10),
       d + "a control triple that runs past the new size at byte 32"},
      {"a negative add", Bdf(Controls({{-1, 0, 0}}), "", "", 10), d + "a negative length at byte 32"},
      {"a negative take", Bdf(Controls({{0, -1, 0}}), "", "", 10), d + "a negative length at byte 32"},
      {"a read past the file's end", Bdf(Controls({{5, 0, 6}, {5, 0, 0}}), std::string(10, '\0'), "", 10),
       d + "a control triple that adds to bytes outside the file it is applied to at byte 32"},
      {"a read before the file's start", Bdf(Controls({{5, 0, -6}, {5, 0, 0}}), std::string(10, '\0'), "", 10),
       d + "a control triple that adds to bytes outside the file it is applied to at byte 32"},
  };
  for (const Case& c : cases) {
    Applied a = Apply(c.patch, kOld);
    if (c.problem.empty()) {
      EXPECT_NE(a.problem, "") << c.what;
      EXPECT_EQ(a.problem.find('\n'), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(a.problem, c.problem) << c.what;
    }
    EXPECT_EQ(a.facts.finding.refusal, Refusal::damaged) << c.what;
  }
}

TEST(BdfPatch, RefusesEveryCutOfAPatch) {
  std::string patch = Bdf(Controls({{4, 2, -3}, {4, 0, 0}}), Bytes({0, 1, 0, 0x20, 0, 0, 0, 0}), "xy", 10);
  for (size_t cut = 8; cut < patch.size(); ++cut) {
    Applied a = Apply(patch.substr(0, cut), kOld);
    EXPECT_EQ(a.facts.finding.refusal, Refusal::damaged) << cut;
  }
}

TEST(BdfPatch, ASizeChangeIsNoScript) {
  Applied a = Apply(Bdf(Controls({{0, 3, 0}}), "", "new", 3), kOld);
  EXPECT_EQ(a.problem, "P would make F 3 bytes long instead of 10: a patch script cannot change the size of a file");
}

TEST(BdfPatch, IsReadButNotWritten) {
  EXPECT_EQ(FormatNamed("bdf"), nullptr);
  EXPECT_NE(FormatNamed("vcdiff"), nullptr);
  EXPECT_EQ(FormatList(", ", " or "),
            "IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, PMSR, DPS, IPS32 or BDF");
  EXPECT_EQ(FormatList("|", "|", true, true), "ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba");
}

}  // namespace
