// PPF, versions 1.0 to 3.0, for disc images: records of bytes at offsets of the image (64-bit
// offsets from 3.0 on), a later record winning where they overlap, records past the image's end
// making it longer (nothing makes it shorter). Version 2.0 names the image's size; 2.0 and 3.0
// may carry a copy of 1024 of its bytes to tell the image it is for, and a FILE_ID.DIZ text at
// the end; 3.0 may carry each record's old bytes too (undo data), which turn a patched image back.
#include <algorithm>
#include <iterator>
#include <map>

#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr size_t kDescriptionLength = 50;
constexpr size_t kBlockLength = 1024;
// Where the copy of the image's bytes comes from: a BIN image's, a GI image's.
constexpr uint64_t kBinBlockAt = 0x9320;
constexpr uint64_t kGiBlockAt = 0x80A0;
constexpr std::string_view kDizBegin = "@BEGIN_FILE_ID.DIZ";
constexpr std::string_view kDizEnd = "@END_FILE_ID.DIZ";
// No record reaches past this: a larger file is no disc image, but a damaged offset.
constexpr uint64_t kPpfReach = uint64_t{1} << 40;
constexpr uint64_t kPpfLongest = 255;
// A record's offset and length, as version 3.0 writes them.
constexpr uint64_t kPpf3Header = 9;

// --- Reading ---------------------------------------------------------------------------------

struct Record {
  uint64_t offset;
  // The record's bytes, and its undo data right after them; null for a run of version 1.0.
  const uint8_t* data;
  uint16_t length;
  uint8_t value;

  uint64_t end() const { return offset + length; }
  uint8_t byte(uint64_t at) const { return data != nullptr ? data[at - offset] : value; }
  uint8_t undo(uint64_t at) const { return data[length + (at - offset)]; }
};

// The stretch [start, end) of the file that record `record` decides.
struct Piece {
  uint64_t start;
  uint64_t end;
  size_t record;
};

// The stretches each record decides, ascending by offset: the latest record wins where records
// overlap, or the earliest where `firstWins` (undo data, written back in the records' reverse
// order). Records laid out in order, none over another, decide all their bytes; otherwise they
// are taken one by one, the one that wins first, each deciding what those before it left open.
std::vector<Piece> Pieces(const std::vector<Record>& records, bool firstWins) {
  std::vector<Piece> pieces;
  bool apart = true;
  for (size_t i = 1; i < records.size() && apart; ++i) apart = records[i].offset >= records[i - 1].end();
  if (apart) {
    for (size_t i = 0; i < records.size(); ++i) pieces.push_back({records[i].offset, records[i].end(), i});
    return pieces;
  }
  // The stretches covered so far, apart from each other: start to end.
  std::map<uint64_t, uint64_t> covered;
  for (size_t k = 0; k < records.size(); ++k) {
    size_t i = firstWins ? k : records.size() - 1 - k;
    uint64_t start = records[i].offset;
    uint64_t end = records[i].end();
    auto at = covered.upper_bound(start);
    if (at != covered.begin() && std::prev(at)->second >= start) --at;
    uint64_t from = start;
    uint64_t merged = end;
    while (at != covered.end() && at->first <= end) {
      if (at->first > from) pieces.push_back({from, at->first, i});
      from = std::max(from, at->second);
      start = std::min(start, at->first);
      merged = std::max(merged, at->second);
      at = covered.erase(at);
    }
    if (from < end) pieces.push_back({from, end, i});
    covered[start] = merged;
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
  return pieces;
}

// A text of the patch as the facts keep it: up to a NUL, without the spaces that pad it.
std::string TextOf(std::span<const uint8_t> bytes) {
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The FILE_ID.DIZ text at the patch's end (versions 2.0 and 3.0), found from the end: its end tag
// and its length (4 bytes in 2.0, 2 in 3.0) are the patch's last bytes, and its begin tag stands
// that length before the end tag. The records then end where it begins.
bool ReadTrailer(Reading& reading) {
  PatchCursor& cursor = reading.cursor;
  PatchFacts::Ppf& ppf = reading.facts.ppf;
  size_t lengthBytes = ppf.version == 2 ? 4 : 2;
  if (cursor.left() < kDizBegin.size() + kDizEnd.size() + lengthBytes) return true;
  size_t endTag = cursor.end - lengthBytes - kDizEnd.size();
  PatchCursor tail{cursor.bytes, endTag, cursor.end};
  if (!tail.lookingAt(kDizEnd)) return true;
  tail.skip(kDizEnd.size());
  uint64_t length = 0;
  for (size_t i = 0; i < lengthBytes; ++i) length |= uint64_t{cursor.bytes[tail.at + i]} << (8 * i);
  if (length > endTag - cursor.at - kDizBegin.size()) return reading.damaged(Damage::ppfTrailer, endTag);
  size_t begin = endTag - static_cast<size_t>(length) - kDizBegin.size();
  if (!PatchCursor{cursor.bytes, begin, cursor.end}.lookingAt(kDizBegin)) {
    return reading.damaged(Damage::ppfTrailer, endTag);
  }
  ppf.dizRead = true;
  ppf.diz = std::string(reinterpret_cast<const char*>(cursor.bytes.data() + begin + kDizBegin.size()),
                        static_cast<size_t>(length));
  cursor.end = begin;
  return true;
}

// The version, the description, and what the version carries before its records: the size of
// the file it is for (2.0), where its copy of the file's bytes comes from, whether it carries
// undo data (3.0). `block` is the copy, where there is one.
bool ReadHead(Reading& reading, std::span<const uint8_t>& block) {
  PatchCursor& cursor = reading.cursor;
  PatchFacts::Ppf& ppf = reading.facts.ppf;
  uint8_t major;
  uint8_t minor;
  uint8_t encoding;
  std::span<const uint8_t> description;
  size_t at = cursor.at;
  if (!cursor.byte(major) || !cursor.byte(minor)) return reading.damaged(Damage::tooShort, cursor.end);
  if (major < '1' || major > '3' || minor != '0') return reading.damaged(Damage::ppfVersion, at);
  ppf.version = major - '0';
  if (!cursor.byte(encoding)) return reading.damaged(Damage::tooShort, cursor.end);
  if (encoding != ppf.version - 1) return reading.damaged(Damage::ppfEncoding, cursor.at - 1);
  if (!cursor.piece(kDescriptionLength, description)) return reading.damaged(Damage::tooShort, cursor.end);
  ppf.description = TextOf(description);
  if (ppf.version == 2) {
    uint32_t size;
    if (!cursor.littleEndian32(size)) return reading.damaged(Damage::tooShort, cursor.end);
    ppf.sizeNamed = true;
    ppf.sourceSize = size;
    ppf.block = true;
    ppf.blockAt = kBinBlockAt;
  } else if (ppf.version == 3) {
    uint8_t image;
    uint8_t checked;
    uint8_t undo;
    at = cursor.at;
    if (!cursor.byte(image) || !cursor.byte(checked) || !cursor.byte(undo) || !cursor.skip(1)) {
      return reading.damaged(Damage::tooShort, cursor.end);
    }
    if (image > 1) return reading.damaged(Damage::ppfImageType, at);
    ppf.block = checked != 0;
    ppf.blockAt = image == 1 ? kGiBlockAt : kBinBlockAt;
    ppf.undo = undo != 0;
  }
  if (ppf.block && !cursor.piece(kBlockLength, block)) return reading.damaged(Damage::tooShort, cursor.end);
  return true;
}

// Every record, checked whole: the offset (8 bytes in 3.0, else 4), the length, the bytes (and as
// many of undo data). In 1.0 a length of 0 is a run: a value, then how many times it stands.
bool ReadRecords(Reading& reading, std::vector<Record>& records) {
  PatchCursor& cursor = reading.cursor;
  const PatchFacts::Ppf& ppf = reading.facts.ppf;
  while (!cursor.atEnd()) {
    size_t start = cursor.at;
    uint32_t low;
    uint32_t high = 0;
    uint8_t length;
    if (!cursor.littleEndian32(low) || (ppf.version == 3 && !cursor.littleEndian32(high)) || !cursor.byte(length)) {
      return reading.damaged(Damage::ppfRecordPastEnd, start);
    }
    Record record{uint64_t{high} << 32 | low, nullptr, length, 0};
    if (length == 0) {
      if (ppf.version != 1) return reading.damaged(Damage::ppfEmptyRecord, start);
      uint8_t count;
      if (!cursor.byte(record.value) || !cursor.byte(count)) return reading.damaged(Damage::ppfRecordPastEnd, start);
      if (count == 0) return reading.damaged(Damage::ppfZeroRun, start);
      record.length = count;
    } else {
      std::span<const uint8_t> data;
      if (!cursor.piece(uint64_t{length} * (ppf.undo ? 2 : 1), data)) {
        return reading.damaged(Damage::ppfRecordPastEnd, start);
      }
      record.data = data.data();
    }
    if (record.offset > kPpfReach - record.length) return reading.damaged(Damage::ppfTooFar, start);
    records.push_back(record);
  }
  return true;
}

// What the file holds of the pieces: how many of their bytes it holds as the patch writes them,
// and as the undo data has them.
struct Held {
  uint64_t bytes = 0;
  uint64_t data = 0;
  uint64_t undo = 0;
  uint64_t inFile = 0;
};

Held HeldOf(Reading& reading, const std::vector<Record>& records, const std::vector<Piece>& pieces) {
  Held held;
  bool undo = reading.facts.ppf.undo;
  for (const Piece& piece : pieces) {
    const Record& record = records[piece.record];
    held.bytes += piece.end - piece.start;
    for (uint64_t at = piece.start; at < std::min(piece.end, reading.size()); ++at) {
      uint8_t byte = reading.fileByte(at);
      ++held.inFile;
      if (byte == record.byte(at)) ++held.data;
      if (undo && record.data != nullptr && byte == record.undo(at)) ++held.undo;
    }
  }
  return held;
}

// The copy of the file's 1024 bytes is what the file holds there (zeros past its end).
bool BlockFits(Reading& reading, std::span<const uint8_t> block) {
  uint64_t at = reading.facts.ppf.blockAt;
  for (size_t i = 0; i < block.size(); ++i) {
    uint8_t byte = at + i < reading.size() ? reading.fileByte(at + i) : 0;
    if (byte != block[i]) return false;
  }
  return true;
}

bool Refused(Reading& reading, Finding finding) {
  reading.facts.finding = finding;
  return false;
}

// The checks of the file the patch is applied to: that it is the file the patch makes where it
// is turned back, and else that it is not that file already (before the checks of the file it is
// for, which a patched file may fail where a record writes the copied bytes), its size (2.0),
// its 1024 bytes.
bool CheckFile(Reading& reading, const std::vector<Record>& records, const std::vector<Piece>& pieces,
               std::span<const uint8_t> block) {
  const PatchFacts::Ppf& ppf = reading.facts.ppf;
  if (reading.names.reverse) {
    if (!ppf.undo) {
      return Refused(reading, {.refusal = Refusal::ppfNoUndo, .first = static_cast<uint32_t>(ppf.version)});
    }
    Held held = HeldOf(reading, records, pieces);
    if (held.data == held.bytes) return true;
    if (held.undo == held.bytes) return Refused(reading, {.refusal = Refusal::ppfMadeFrom});
    return Refused(reading, {.refusal = Refusal::ppfNotMade, .from = held.data, .to = held.bytes});
  }
  // Made of other bytes than those it was made for, only the size is checked.
  bool regardless = reading.regardless;
  Held held = regardless ? Held{} : HeldOf(reading, records, pieces);
  // A patch whose undo data is what it writes changes nothing, wherever it is applied.
  if (held.bytes > 0 && held.data == held.bytes && !(ppf.undo && held.undo == held.bytes)) {
    return Refused(reading, {.refusal = Refusal::ppfPatchedAlready});
  }
  PatchFacts::Unchecked& counts = reading.facts.unchecked;
  if (counts.is) {
    counts.written = held.inFile;
    counts.held = held.data;
  }
  if (ppf.sizeNamed && reading.size() != ppf.sourceSize) {
    return Refused(reading,
                   {.refusal = Refusal::forAnotherSize, .expectedSize = ppf.sourceSize, .fileSize = reading.size()});
  }
  if (ppf.block && !regardless && !BlockFits(reading, block)) {
    return Refused(reading, {.refusal = Refusal::ppfBlock, .from = ppf.blockAt});
  }
  return true;
}

}  // namespace

bool ReadPpf(Reading& reading) {
  PatchFacts& facts = reading.facts;
  std::span<const uint8_t> block;
  if (!ReadHead(reading, block)) return false;
  if (facts.ppf.version >= 2 && !ReadTrailer(reading)) return false;
  // A patch that checks nothing of the file counts the bytes it writes there, as IPS does.
  facts.unchecked.is = !facts.ppf.block && !facts.ppf.sizeNamed && !reading.names.reverse;
  std::vector<Record> records;
  if (!ReadRecords(reading, records)) return false;
  facts.ppf.records = records.size();
  uint64_t end = reading.size();
  for (const Record& record : records) end = std::max(end, record.end());
  facts.targetSize = end;
  std::vector<Piece> pieces = Pieces(records, false);
  if (!CheckFile(reading, records, pieces, block)) return false;
  bool backwards = reading.names.reverse;
  facts.backwards = backwards;
  // Turned back, the file keeps its size: the patch holds no old size to cut it to.
  if (backwards) facts.targetSize = reading.size();
  if (!reading.sizeDiffers(facts.targetSize)) return false;
  if (reading.probe) return true;
  if (backwards) pieces = Pieces(records, true);
  uint8_t run[kPpfLongest];
  for (const Piece& piece : pieces) {
    const Record& record = records[piece.record];
    reading.keepTo(piece.start);
    uint64_t length = piece.end - piece.start;
    if (backwards) {
      reading.sink.bytes(record.data + record.length + (piece.start - record.offset), length);
    } else if (record.data != nullptr) {
      reading.sink.bytes(record.data + (piece.start - record.offset), length);
    } else {
      std::fill(run, run + length, record.value);
      reading.sink.bytes(run, length);
    }
  }
  reading.keepTo(facts.targetSize);
  return reading.sink.error() == 0 || reading.writingFailed();
}

// --- Writing ---------------------------------------------------------------------------------

namespace {

// Writes PPF 3.0 records of NEW's bytes where they differ from OLD's, with OLD's bytes as undo
// data (zeros past OLD's end, where the file grows).
struct RecordWriter {
  const PatchSource& old;
  const NewFile& now;
  std::string& patch;
  uint64_t start = 0;
  uint64_t end = 0;

  // The byte at `at` differs: it joins the record open where the gap to it costs less than a
  // record's header (each byte of the gap is written twice, as data and as undo data).
  void differs(uint64_t at) {
    if (end > start && (at - end) * 2 < kPpf3Header && at + 1 - start <= kPpfLongest) {
      end = at + 1;
      return;
    }
    flush();
    start = at;
    end = at + 1;
  }
  void flush() {
    if (end == start) return;
    uint8_t bytes[kPpfLongest];
    now.read(old, start, end - start, bytes);
    for (int i = 0; i < 8; ++i) patch += static_cast<char>((start >> (8 * i)) & 0xFF);
    patch += static_cast<char>(end - start);
    patch.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - start));
    for (uint64_t at = start; at < end; ++at) patch += static_cast<char>(at < old.size() ? old.at(at) : 0);
    start = end;
  }
};

}  // namespace

// A PPF 3.0 patch with undo data: the records of the bytes where NEW differs from OLD, read a
// block at a time (past OLD's end, those that are not zero, which the file grown takes), and a
// record of NEW's last byte where the records would leave the file shorter than NEW. Where OLD
// holds them, its 1024 bytes at 9320 are copied for the check of the file. PPF cannot make a file
// shorter.
std::string MakePpf(const PatchSource& old, const NewFile& now, const MakeSettings&, std::string& patch) {
  constexpr uint64_t kBlock = uint64_t{1} << 16;
  uint64_t size = now.size(old);
  if (size < old.size()) return TellCannotShrink(PatchFormat::ppf, old.size(), size);
  patch = "PPF30";
  patch += '\x02';
  std::string description(now.name.empty() ? old.name : now.name);
  description.resize(kDescriptionLength, ' ');
  patch += description;
  bool block = old.size() >= kBinBlockAt + kBlockLength;
  patch += '\0';  // a BIN image
  patch += block ? '\x01' : '\0';
  patch += '\x01';  // undo data
  patch += '\0';
  for (uint64_t i = 0; block && i < kBlockLength; ++i) patch += static_cast<char>(old.at(kBinBlockAt + i));
  RecordWriter records{old, now, patch};
  std::vector<uint8_t> bytes(kBlock);
  for (uint64_t start = 0; start < size; start += kBlock) {
    uint64_t count = std::min(kBlock, size - start);
    now.read(old, start, count, bytes.data());
    uint64_t inOld = start < old.size() ? std::min(count, old.size() - start) : 0;
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t was = i < inOld ? old.at(start + i) : 0;
      if (bytes[static_cast<size_t>(i)] != was) records.differs(start + i);
    }
    now.pass(start, count);
    old.pass(start, inOld);
  }
  if (size > old.size() && records.end != size) records.differs(size - 1);
  records.flush();
  return {};
}

std::string DescribePpf(const PatchFacts& facts, std::string_view file) {
  const PatchFacts::Ppf& ppf = facts.ppf;
  std::string head;
  if (facts.backwards) {
    head = Sentence(
        "; the PPF %s.0 patch's bytes are all in this file, so it was applied backwards: the script writes back "
        "the old bytes its undo data holds",
        {ppf.version});
  } else if (facts.unchecked.is) {
    head = Sentence(
        "; a PPF %s.0 patch that checks nothing of the file: the old bytes below are %s's own, so a check of this "
        "script on %s cannot show that it is the wrong file",
        {ppf.version, file, file});
  } else {
    std::string checks = Sentence("its 1024 bytes at offset %s", {HexText(static_cast<uint32_t>(ppf.blockAt)).view()});
    if (ppf.sizeNamed) checks = Sentence("its size, %s bytes, and %s", {ppf.sourceSize, checks});
    head = Sentence("; the PPF %s.0 patch is for this file as far as it checks it: %s", {ppf.version, checks});
  }
  head += kLineEnd;
  if (!ppf.description.empty()) head += "; its description: " + CommentSafe(ppf.description) + kLineEnd;
  // The FILE_ID.DIZ text, a comment line of the script for each of its lines.
  if (ppf.dizRead && !ppf.diz.empty()) {
    head += std::string("; its FILE_ID.DIZ text:") + kLineEnd;
    for (size_t from = 0; from <= ppf.diz.size();) {
      size_t to = std::min(ppf.diz.find('\n', from), ppf.diz.size());
      std::string line = ppf.diz.substr(from, to - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (to < ppf.diz.size() || !line.empty()) head += ";   " + CommentSafe(line) + kLineEnd;
      from = to + 1;
    }
  }
  const PatchFacts::Unchecked& counts = facts.unchecked;
  if (counts.is && counts.written > 0) {
    head +=
        Sentence("; %s of the %s bytes that the patch writes held that value already", {counts.held, counts.written}) +
        kLineEnd;
  }
  return head;
}
