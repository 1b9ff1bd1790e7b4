// MD5 and SHA-1 against the system's md5sum and sha1sum: every length from 0 to 300 (each
// length around a block's end and the padding's, one piece and in pieces), and a file of 1 GiB
// read in pieces that do not fall on blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checksum/md5.h"
#include "checksum/sha1.h"
#include "support/scratch_dir.h"

namespace {

template <size_t N>
std::string Hex(const unsigned char (&digest)[N]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

// The program's digests of `bytes`, taken in pieces of `piece` bytes (all at once for 0).
struct Digests {
  std::string md5;
  std::string sha1;
  std::string sha1Portable;
};

Digests DigestsOf(const std::string& bytes, size_t piece) {
  Md5 md5;
  Sha1 sha1;
  Sha1 portable;
  Md5Start(md5);
  Sha1Start(sha1);
  Sha1StartPortable(portable);
  size_t step = piece == 0 ? bytes.size() + 1 : piece;
  for (size_t at = 0; at < bytes.size(); at += step) {
    size_t length = std::min(step, bytes.size() - at);
    Md5Update(md5, bytes.data() + at, length);
    Sha1Update(sha1, bytes.data() + at, length);
    Sha1Update(portable, bytes.data() + at, length);
  }
  unsigned char md5Digest[kMd5Size];
  unsigned char sha1Digest[kSha1Size];
  unsigned char portableDigest[kSha1Size];
  Md5Finish(md5, md5Digest);
  Sha1Finish(sha1, sha1Digest);
  Sha1Finish(portable, portableDigest);
  return {Hex(md5Digest), Hex(sha1Digest), Hex(portableDigest)};
}

// A system tool's digest of each of the files, by name, run in `directory`.
std::map<std::string, std::string> ToolDigests(const std::string& tool, const std::string& directory,
                                               const std::vector<std::string>& names) {
  std::string command = "cd '" + directory + "' && " + tool;
  for (const auto& name : names) command += " " + name;
  std::map<std::string, std::string> digests;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return digests;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::istringstream fields(line);
    std::string digest;
    std::string name;
    fields >> digest >> name;
    digests[name] = digest;
  }
  pclose(out);
  return digests;
}

}  // namespace

TEST(Digests, AgreeWithTheSystemToolsOnEveryLengthTo300) {
  ScratchDir dir;
  std::string bytes = PatternBytes(300, 7);
  std::vector<std::string> names;
  for (size_t length = 0; length <= 300; ++length) {
    names.push_back(std::string(1, 'n').append(std::to_string(length)));
    dir.write(names.back(), bytes.substr(0, length));
  }
  auto md5 = ToolDigests("md5sum", dir.path(), names);
  auto sha1 = ToolDigests("sha1sum", dir.path(), names);
  ASSERT_EQ(md5.size(), names.size());
  ASSERT_EQ(sha1.size(), names.size());
  for (size_t length = 0; length <= 300; ++length) {
    const std::string& name = names[length];
    for (size_t piece : {0, 1, 7, 64, 65}) {
      Digests ours = DigestsOf(bytes.substr(0, length), piece);
      ASSERT_EQ(ours.md5, md5[name]) << length << " bytes in pieces of " << piece;
      ASSERT_EQ(ours.sha1, sha1[name]) << length << " bytes in pieces of " << piece;
      ASSERT_EQ(ours.sha1Portable, sha1[name]) << length << " bytes in pieces of " << piece;
    }
  }
}

TEST(Digests, KnownValues) {
  // The published test vectors of both digests.
  EXPECT_EQ(DigestsOf("", 0).md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(DigestsOf("abc", 0).md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestsOf("abc", 0).sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Slow (a few seconds): the tools and the program each read a file of 1 GiB, mostly a hole, with
// bytes here and there.
TEST(Digests, AgreeWithTheSystemToolsOnAFileOf1GiB) {
  ScratchDir dir;
  constexpr uint64_t kSize = uint64_t{1} << 30;
  {
    std::ofstream file(dir.at("big"), std::ios::binary);
    std::string bytes = PatternBytes(4096, 3);
    for (uint64_t at : {uint64_t{0}, uint64_t{12345678}, kSize / 2 - 100, kSize - 4096}) {
      file.seekp(static_cast<std::streamoff>(at));
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // Both tools run while the program reads.
  std::string md5Command = "md5sum '" + dir.at("big") + "'";
  std::string sha1Command = "sha1sum '" + dir.at("big") + "'";
  FILE* md5Tool = popen(md5Command.c_str(), "r");
  FILE* sha1Tool = popen(sha1Command.c_str(), "r");
  ASSERT_NE(md5Tool, nullptr);
  ASSERT_NE(sha1Tool, nullptr);
  Md5 md5;
  Sha1 sha1;
  Md5Start(md5);
  Sha1Start(sha1);
  std::ifstream file(dir.at("big"), std::ios::binary);
  std::vector<char> piece((1 << 20) + 13);
  uint64_t total = 0;
  while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0) {
    size_t got = static_cast<size_t>(file.gcount());
    Md5Update(md5, piece.data(), got);
    Sha1Update(sha1, piece.data(), got);
    total += got;
  }
  unsigned char md5Digest[kMd5Size];
  unsigned char sha1Digest[kSha1Size];
  Md5Finish(md5, md5Digest);
  Sha1Finish(sha1, sha1Digest);
  char md5Line[256] = {};
  char sha1Line[256] = {};
  ASSERT_NE(std::fgets(md5Line, sizeof md5Line, md5Tool), nullptr);
  ASSERT_NE(std::fgets(sha1Line, sizeof sha1Line, sha1Tool), nullptr);
  pclose(md5Tool);
  pclose(sha1Tool);
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(Hex(md5Digest), std::string(md5Line).substr(0, 32));
  EXPECT_EQ(Hex(sha1Digest), std::string(sha1Line).substr(0, 40));
}
