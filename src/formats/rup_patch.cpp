// RUP: a header of 2048 bytes of text fields, then commands: a file (its name, kind, both sizes
// and MD5s and, where the sizes differ, the bytes the longer one has past the shorter's end, each
// XORed with FF), XOR records over the part both sizes share, and an end. A patch may hold several
// files: it is read for the one whose size and MD5 are the file's. XOR works both ways and the
// overflow keeps the tail that a shorter result loses, so the patch also turns the file it makes
// back into the one it was made from.
#include <algorithm>
#include <cstring>

#include "checksum/md5.h"
#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

constexpr size_t kCommandsAt = 2048;
constexpr uint8_t kEndCommand = 0;
constexpr uint8_t kFileCommand = 1;
constexpr uint8_t kXorCommand = 2;
// The overflow's bytes are stored XORed with this.
constexpr uint8_t kOverflowMask = 0xFF;

struct RupRecord {
  uint64_t offset;
  std::span<const uint8_t> bytes;
};

struct RupFile {
  size_t at = 0;  // the byte of its command
  std::span<const uint8_t> name;
  uint64_t sourceSize = 0;
  uint64_t targetSize = 0;
  std::span<const uint8_t> sourceMd5;
  std::span<const uint8_t> targetMd5;
  std::span<const uint8_t> overflow;
  std::vector<RupRecord> records;

  uint64_t common() const { return std::min(sourceSize, targetSize); }
};

// A number: a count byte, then that many bytes, the least significant first.
bool RupNumber(Reading& reading, uint64_t& n) {
  PatchCursor& cursor = reading.cursor;
  size_t start = cursor.at;
  uint8_t count;
  std::span<const uint8_t> digits;
  if (!cursor.byte(count) || !cursor.piece(count, digits)) return reading.damaged(Damage::endsInNumber, start);
  n = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i >= 8 && digits[i] != 0) return reading.damaged(Damage::numberTooLarge, start);
    if (i < 8) n |= uint64_t{digits[i]} << (8 * i);
  }
  return true;
}

// A file's command after its byte: its name, kind, sizes, MD5s and overflow.
bool ReadFileCommand(Reading& reading, RupFile& file) {
  PatchCursor& cursor = reading.cursor;
  uint64_t nameLength;
  uint8_t kind;
  if (!RupNumber(reading, nameLength)) return false;
  if (!cursor.piece(nameLength, file.name) || !cursor.byte(kind)) return reading.damaged(Damage::tooShort, cursor.end);
  if (!RupNumber(reading, file.sourceSize) || !RupNumber(reading, file.targetSize)) return false;
  if (!cursor.piece(kMd5Size, file.sourceMd5) || !cursor.piece(kMd5Size, file.targetMd5))
    return reading.damaged(Damage::tooShort, cursor.end);
  if (file.sourceSize == file.targetSize) return true;
  size_t markAt = cursor.at;
  uint8_t mark;
  if (!cursor.byte(mark)) return reading.damaged(Damage::tooShort, cursor.end);
  auto wanted = static_cast<uint8_t>(file.sourceSize > file.targetSize ? 'M' : 'A');
  if (mark != wanted) return reading.damaged(Damage::rupOverflowKind, markAt);
  size_t lengthAt = cursor.at;
  uint64_t length;
  if (!RupNumber(reading, length)) return false;
  uint64_t difference = std::max(file.sourceSize, file.targetSize) - file.common();
  if (length != difference) return reading.damaged(Damage::rupOverflowLength, lengthAt);
  if (!cursor.piece(length, file.overflow)) return reading.damaged(Damage::ipsRecordPastEnd, lengthAt);
  return true;
}

// An XOR record after its byte, which must lie past the one before it and within the part both
// sizes share.
bool ReadXorCommand(Reading& reading, RupFile& file, size_t at) {
  PatchCursor& cursor = reading.cursor;
  uint64_t offset;
  uint64_t length;
  if (!RupNumber(reading, offset) || !RupNumber(reading, length)) return false;
  uint64_t after = file.records.empty() ? 0 : file.records.back().offset + file.records.back().bytes.size();
  if (offset < after) return reading.damaged(Damage::rupRecordsOverlap, at);
  if (offset > file.common() || length > file.common() - offset) return reading.damaged(Damage::rupRecordPastEnd, at);
  std::span<const uint8_t> bytes;
  if (!cursor.piece(length, bytes)) return reading.damaged(Damage::ipsRecordPastEnd, at);
  file.records.push_back({offset, bytes});
  return true;
}

bool ReadCommands(Reading& reading, std::vector<RupFile>& files) {
  PatchCursor& cursor = reading.cursor;
  if (cursor.bytes.size() < kCommandsAt) return reading.damaged(Damage::tooShort, cursor.end);
  cursor.at = kCommandsAt;
  for (;;) {
    size_t at = cursor.at;
    uint8_t command;
    if (!cursor.byte(command)) return reading.damaged(Damage::rupNoEnd, at);
    if (command == kEndCommand) break;
    if (command == kFileCommand) {
      files.emplace_back();
      files.back().at = at;
      if (!ReadFileCommand(reading, files.back())) return false;
    } else if (command == kXorCommand) {
      if (files.empty()) return reading.damaged(Damage::rupRecordBeforeFile, at);
      if (!ReadXorCommand(reading, files.back(), at)) return false;
    } else {
      return reading.damaged(Damage::rupUnknownCommand, at);
    }
  }
  if (files.empty()) return reading.damaged(Damage::rupNoFile, kCommandsAt);
  return true;
}

// [from, from + count) of the file into `md5`.
void HashFile(Md5& md5, const PatchSource& file, uint64_t from, uint64_t count) {
  if (file.order == 0) return Md5Update(md5, file.bytes.data() + from, static_cast<size_t>(count));
  uint8_t piece[4096];
  while (count > 0) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(count, sizeof piece));
    for (size_t i = 0; i < length; ++i) piece[i] = file.at(from + i);
    Md5Update(md5, piece, length);
    from += length;
    count -= length;
  }
}

// The MD5 of the whole file (through its view), read once from start to end; known already
// where the file's sums were read.
void FileMd5(const PatchSource& file, unsigned char (&md5)[kMd5Size]) {
  if (file.order == 0 && file.start == 0 && file.size() != 0 && file.size() == file.crcKnownFor) {
    std::memcpy(md5, file.knownMd5, kMd5Size);
    return;
  }
  constexpr uint64_t kStep = uint64_t{1} << 20;
  Md5 sum;
  Md5Start(sum);
  if (file.inOrder != nullptr) file.inOrder(file.host, true);
  for (uint64_t at = 0; at < file.size(); at += kStep) {
    uint64_t length = std::min(kStep, file.size() - at);
    HashFile(sum, file, at, length);
    file.pass(at, length);
  }
  if (file.inOrder != nullptr) file.inOrder(file.host, false);
  Md5Finish(sum, md5);
}

bool SameMd5(std::span<const uint8_t> stored, const unsigned char (&md5)[kMd5Size]) {
  return std::equal(stored.begin(), stored.end(), md5);
}

std::string ShownName(std::span<const uint8_t> name) {
  std::string shown;
  for (uint8_t c : name) shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return shown.empty() ? std::string("(no name)") : shown;
}

// The file the patch is read for: the first whose size and MD5 (its target's, backwards) are
// the file's; or, where none is, what the file is to the patch.
const RupFile* Choose(Reading& reading, const std::vector<RupFile>& files, const unsigned char (&md5)[kMd5Size]) {
  bool backwards = reading.names.reverse;
  PatchFacts::Rup& rup = reading.facts.rup;
  const RupFile* chosen = nullptr;
  for (const RupFile& file : files) {
    bool isSource = file.sourceSize == reading.size() && SameMd5(file.sourceMd5, md5);
    bool isTarget = file.targetSize == reading.size() && SameMd5(file.targetMd5, md5);
    if (chosen == nullptr && (backwards ? isTarget : isSource)) {
      chosen = &file;
      continue;
    }
    rup.fileIsTarget = rup.fileIsTarget || (!backwards && isTarget);
    rup.fileIsSource = rup.fileIsSource || (backwards && isSource);
  }
  if (chosen != nullptr) rup.fileIsTarget = rup.fileIsSource = false;
  return chosen;
}

bool Misfit(Reading& reading, const RupFile& first, uint64_t files, const unsigned char (&md5)[kMd5Size]) {
  bool backwards = reading.names.reverse;
  Finding& finding = reading.facts.finding;
  finding = {.refusal = Refusal::md5Misfit,
             .expectedSize = backwards ? first.targetSize : first.sourceSize,
             .fileSize = reading.size(),
             .files = files};
  std::span<const uint8_t> expected = backwards ? first.targetMd5 : first.sourceMd5;
  std::copy(expected.begin(), expected.end(), finding.expectedMd5);
  std::memcpy(finding.fileMd5, md5, kMd5Size);
  return false;
}

void Tell(Reading& reading, const std::vector<RupFile>& files, const RupFile& chosen) {
  PatchFacts& facts = reading.facts;
  PatchFacts::Rup& rup = facts.rup;
  bool backwards = reading.names.reverse;
  facts.backwards = backwards;
  facts.targetSize = backwards ? chosen.sourceSize : chosen.targetSize;
  rup.chosen = true;
  rup.chosenIndex = static_cast<uint64_t>(&chosen - files.data());
  rup.name = ShownName(chosen.name);
  rup.size = reading.size();
  std::span<const uint8_t> md5 = backwards ? chosen.targetMd5 : chosen.sourceMd5;
  std::copy(md5.begin(), md5.end(), rup.md5);
  for (const RupFile& file : files) {
    if (&file == &chosen) continue;
    if (!rup.otherNames.empty()) rup.otherNames += ", ";
    rup.otherNames += ShownName(file.name);
  }
}

// The file's bytes up to `to` as they are, into the sink and the result's MD5.
void KeepTo(Reading& reading, Md5& made, uint64_t to) {
  uint64_t from = reading.sink.written();
  if (to <= from) return;
  HashFile(made, reading.file, from, to - from);
  reading.keepTo(to);
}

void PutMasked(Reading& reading, Md5& made, std::span<const uint8_t> bytes) {
  uint8_t piece[4096];
  for (size_t at = 0; at < bytes.size(); at += sizeof piece) {
    size_t length = std::min(sizeof piece, bytes.size() - at);
    for (size_t i = 0; i < length; ++i) piece[i] = bytes[at + i] ^ kOverflowMask;
    reading.sink.bytes(piece, length);
    Md5Update(made, piece, length);
  }
}

// The result: the records over the part both sizes share, then the overflow where the result is
// the longer one; its MD5 must be the one the patch promises.
bool Apply(Reading& reading, const RupFile& file) {
  bool backwards = reading.names.reverse;
  uint64_t size = backwards ? file.sourceSize : file.targetSize;
  Md5 made;
  Md5Start(made);
  uint8_t piece[4096];
  for (const RupRecord& record : file.records) {
    KeepTo(reading, made, record.offset);
    for (size_t at = 0; at < record.bytes.size(); at += sizeof piece) {
      size_t length = std::min(sizeof piece, record.bytes.size() - at);
      for (size_t i = 0; i < length; ++i) piece[i] = reading.fileByte(record.offset + at + i) ^ record.bytes[at + i];
      reading.sink.bytes(piece, length);
      Md5Update(made, piece, length);
    }
  }
  KeepTo(reading, made, file.common());
  if (size > file.common()) PutMasked(reading, made, file.overflow);
  if (reading.sink.error() != 0) return reading.writingFailed();
  unsigned char digest[kMd5Size];
  Md5Finish(made, digest);
  std::span<const uint8_t> promised = backwards ? file.sourceMd5 : file.targetMd5;
  if (SameMd5(promised, digest) || reading.regardless) return true;
  reading.damaged(Damage::resultMd5, file.at);
  std::memcpy(reading.facts.finding.fileMd5, digest, kMd5Size);
  std::copy(promised.begin(), promised.end(), reading.facts.finding.expectedMd5);
  return false;
}

void PutRupNumber(std::string& out, uint64_t n) {
  std::string digits;
  for (; n != 0; n >>= 8) digits += static_cast<char>(n & 0xFF);
  out += static_cast<char>(digits.size());
  out += digits;
}

void PutMd5(std::string& out, const unsigned char (&md5)[kMd5Size]) {
  out.append(reinterpret_cast<const char*>(md5), kMd5Size);
}

// NEW's MD5, read a block at a time.
void NewMd5(const PatchSource& old, const NewFile& now, unsigned char (&md5)[kMd5Size]) {
  constexpr uint64_t kBlock = uint64_t{1} << 16;
  std::vector<uint8_t> block(kBlock);
  Md5 sum;
  Md5Start(sum);
  uint64_t size = now.size(old);
  for (uint64_t at = 0; at < size; at += kBlock) {
    uint64_t count = std::min(kBlock, size - at);
    now.read(old, at, count, block.data());
    Md5Update(sum, block.data(), static_cast<size_t>(count));
  }
  Md5Finish(sum, md5);
}

// A run of differing bytes being gathered into one XOR record: runs closer than kGap bytes are
// one record (a record's own offset and length cost about that much), and a record holds at
// most kLongest bytes.
struct XorRun {
  static constexpr uint64_t kGap = 8;
  static constexpr size_t kLongest = size_t{1} << 20;
  uint64_t start = 0;
  std::string bytes;  // from start, the trailing zeros not yet known to belong
  size_t kept = 0;    // bytes up to and with the last nonzero one

  void flush(std::string& patch) {
    if (kept == 0) return;
    patch += static_cast<char>(kXorCommand);
    PutRupNumber(patch, start);
    PutRupNumber(patch, kept);
    patch.append(bytes, 0, kept);
    bytes.clear();
    kept = 0;
  }
  void add(std::string& patch, uint64_t position, uint8_t x) {
    if (kept != 0 && (x != 0 ? position - start - kept >= kGap : false)) flush(patch);
    if (kept == 0) {
      if (x == 0) return;
      start = position;
    }
    bytes += static_cast<char>(x);
    if (x != 0) kept = bytes.size();
    if (bytes.size() - kept >= kGap) bytes.resize(kept);
    if (kept >= kLongest) flush(patch);
  }
};

}  // namespace

bool ReadRup(Reading& reading) {
  std::vector<RupFile> files;
  if (!ReadCommands(reading, files)) return false;
  reading.facts.rup.files = files.size();
  unsigned char md5[kMd5Size];
  FileMd5(reading.file, md5);
  const RupFile* chosen = Choose(reading, files, md5);
  if (chosen == nullptr) return Misfit(reading, files.front(), files.size(), md5);
  Tell(reading, files, *chosen);
  if (!reading.sizeDiffers(reading.facts.targetSize)) return false;
  if (reading.probe) return true;
  return Apply(reading, *chosen);
}

bool RupMakes(std::span<const uint8_t>, const PatchSource&, const PatchFacts& facts) { return facts.rup.fileIsTarget; }

// One file, unnamed and raw, in a header of empty fields marked UTF-8; its records are where NEW
// differs from OLD over the part both have, and its overflow NEW's bytes past OLD's end (or OLD's
// past NEW's, for the patch to turn NEW back).
std::string MakeRup(const PatchSource& old, const NewFile& now, const MakeSettings&, std::string& patch) {
  constexpr uint64_t kBlock = uint64_t{1} << 16;
  uint64_t size = now.size(old);
  uint64_t common = std::min(size, old.size());
  patch = FormatRow(PatchFormat::rup).magic;
  patch += '\x01';
  patch.resize(kCommandsAt, '\0');
  unsigned char oldMd5[kMd5Size];
  unsigned char newMd5[kMd5Size];
  FileMd5(old, oldMd5);
  NewMd5(old, now, newMd5);
  patch += static_cast<char>(kFileCommand);
  PutRupNumber(patch, 0);
  patch += '\0';
  PutRupNumber(patch, old.size());
  PutRupNumber(patch, size);
  PutMd5(patch, oldMd5);
  PutMd5(patch, newMd5);
  std::vector<uint8_t> block(kBlock);
  if (size != old.size()) {
    patch += size > old.size() ? 'A' : 'M';
    PutRupNumber(patch, std::max(size, old.size()) - common);
    for (uint64_t at = common; at < std::max(size, old.size()); at += kBlock) {
      uint64_t count = std::min(kBlock, std::max(size, old.size()) - at);
      if (size > old.size()) {
        now.read(old, at, count, block.data());
      } else {
        for (uint64_t i = 0; i < count; ++i) block[i] = old.at(at + i);
      }
      for (uint64_t i = 0; i < count; ++i) patch += static_cast<char>(block[i] ^ kOverflowMask);
    }
  }
  XorRun run;
  for (uint64_t start = 0; start < common; start += kBlock) {
    uint64_t count = std::min(kBlock, common - start);
    now.read(old, start, count, block.data());
    for (uint64_t i = 0; i < count; ++i) run.add(patch, start + i, block[i] ^ old.at(start + i));
    now.pass(start, count);
    old.pass(start, count);
  }
  run.flush(patch);
  patch += static_cast<char>(kEndCommand);
  return {};
}

std::string DescribeRup(const PatchFacts& facts, std::string_view) {
  const PatchFacts::Rup& rup = facts.rup;
  std::string md5 = DigestText(rup.md5);
  if (facts.backwards) {
    return Sentence(
               "; the RUP patch makes this file (%s bytes with MD5 %s), so it was applied backwards: the "
               "script turns it back into the file the patch was made from",
               {rup.size, md5}) +
           kLineEnd;
  }
  return Sentence("; the RUP patch is for this file: %s bytes with MD5 %s", {rup.size, md5}) + kLineEnd;
}
