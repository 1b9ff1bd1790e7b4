// BDF: a header of three lengths, then three bzip2 streams: control triples, diff bytes that are
// added to the file's, and extra bytes taken as they are. Each triple makes its first number of
// bytes from the diff stream and the file (from where the file's position stands), then its
// second from the extra stream, then moves the file's position by its third. Its numbers are
// 64-bit sign-magnitude; nothing in it names or checks the file, and only the bzip2 CRCs check
// the patch.
#include <algorithm>
#include <array>

#include "formats/bzip2_stream.h"
#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

// A number is eight bytes; a triple, three.
constexpr size_t kNumber = 8;
constexpr size_t kTriple = 3 * kNumber;
// The diff and extra bytes are made this many at a time.
constexpr size_t kPiece = size_t{1} << 16;

// A number: the magnitude in the low 63 bits, least significant byte first, the sign in the top
// bit. False where it is negative (-0 is 0).
bool SignMagnitude(const uint8_t* at, int64_t& value) {
  uint64_t n = 0;
  for (size_t i = kNumber; i-- > 0;) n = n << 8 | at[i];
  uint64_t magnitude = n & ~(uint64_t{1} << 63);
  bool negative = (n >> 63) != 0;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return !negative || magnitude == 0;
}

// One of the three streams: where it begins in the patch, and what its damage is called.
struct Section {
  Bzip2Stream stream;
  uint64_t at;
  Damage broken;
  Damage cutShort;
};

// The stream's fault as the patch's damage.
bool StreamDamage(Reading& reading, const Section& section) {
  const Bzip2Stream& s = section.stream;
  uint64_t at = section.at + s.faultAt;
  switch (s.fault) {
    case Bzip2Fault::blockCrc:
      return reading.damaged(Damage::bdfBlockCrc, at, s.made, s.stored);
    case Bzip2Fault::streamCrc:
      return reading.damaged(Damage::bdfStreamCrc, at, s.made, s.stored);
    default:
      return reading.damaged(section.broken, at);
  }
}

// Exactly `count` bytes of the section into `out`: false, the damage kept, where the stream
// fails or ends before them.
bool Take(Reading& reading, Section& section, uint8_t* out, size_t count) {
  size_t given = ReadBzip2(section.stream, out, count);
  if (given == count) return true;
  if (section.stream.part == Bzip2Stream::Part::failed) return StreamDamage(reading, section);
  return reading.damaged(section.cutShort, section.at);
}

// The rest of the section, read to its end so that every block's CRC and the stream's are
// checked; what the triples left unused is passed over.
bool Finish(Reading& reading, Section& section, std::vector<uint8_t>& scratch) {
  while (ReadBzip2(section.stream, scratch.data(), scratch.size()) != 0) {
  }
  if (section.stream.part == Bzip2Stream::Part::failed) return StreamDamage(reading, section);
  return true;
}

}  // namespace

bool ReadBdf(Reading& reading) {
  reading.facts.unchecked.is = true;
  reading.facts.bdf.is = true;
  PatchCursor& cursor = reading.cursor;
  std::span<const uint8_t> header;
  if (!cursor.piece(3 * kNumber, header)) return reading.damaged(Damage::bdfHeaderShort, cursor.end);
  int64_t lengths[3];
  for (size_t i = 0; i < 3; ++i) {
    if (!SignMagnitude(header.data() + i * kNumber, lengths[i]))
      return reading.damaged(Damage::bdfNegative, cursor.at - header.size() + i * kNumber);
  }
  auto controlLength = static_cast<uint64_t>(lengths[0]);
  auto diffLength = static_cast<uint64_t>(lengths[1]);
  auto newSize = static_cast<uint64_t>(lengths[2]);
  if (controlLength > cursor.left() || diffLength > cursor.left() - controlLength)
    return reading.damaged(Damage::bdfStreamsPastEnd, cursor.at - header.size());
  if (!reading.sizeDiffers(newSize)) return false;
  reading.facts.targetSize = newSize;
  // Nothing in the patch tells whether it fits the file.
  if (reading.probe) return true;
  std::span<const uint8_t> control;
  std::span<const uint8_t> diff;
  std::span<const uint8_t> extra;
  uint64_t controlAt = cursor.at;
  cursor.piece(controlLength, control);
  cursor.piece(diffLength, diff);
  cursor.piece(cursor.left(), extra);
  Section sections[3] = {
      {Bzip2Over(control), controlAt, Damage::bdfControlBroken, Damage::bdfControlShort},
      {Bzip2Over(diff), controlAt + controlLength, Damage::bdfDiffBroken, Damage::bdfDiffShort},
      {Bzip2Over(extra), controlAt + controlLength + diffLength, Damage::bdfExtraBroken, Damage::bdfExtraShort},
  };
  Section& controls = sections[0];
  const PatchSource& file = reading.file;
  const auto fileSize = static_cast<int64_t>(file.size());
  std::vector<uint8_t> piece(kPiece);
  uint64_t made = 0;
  int64_t position = 0;
  while (made < newSize) {
    std::array<uint8_t, kTriple> bytes;
    int64_t triple[3];
    if (!Take(reading, controls, bytes.data(), bytes.size())) return false;
    for (size_t i = 0; i < 3; ++i) {
      if (!SignMagnitude(bytes.data() + i * kNumber, triple[i]) && i < 2)
        return reading.damaged(Damage::bdfNegative, controls.at);
    }
    auto added = static_cast<uint64_t>(triple[0]);
    auto taken = static_cast<uint64_t>(triple[1]);
    if (added > newSize - made) return reading.damaged(Damage::bdfPastNewSize, controls.at);
    if (added > 0 && (position < 0 || position > fileSize || static_cast<int64_t>(added) > fileSize - position))
      return reading.damaged(Damage::bdfFileOutside, controls.at);
    for (uint64_t done = 0; done < added;) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(kPiece, added - done));
      if (!Take(reading, sections[1], piece.data(), count)) return false;
      auto from = static_cast<uint64_t>(position) + done;
      if (file.order == 0) {
        const uint8_t* old = file.bytes.data() + from;
        for (size_t i = 0; i < count; ++i) piece[i] = static_cast<uint8_t>(piece[i] + old[i]);
      } else {
        for (size_t i = 0; i < count; ++i) piece[i] = static_cast<uint8_t>(piece[i] + file.at(from + i));
      }
      reading.sink.bytes(piece.data(), count);
      done += count;
    }
    made += added;
    position += static_cast<int64_t>(added);
    if (taken > newSize - made) return reading.damaged(Damage::bdfPastNewSize, controls.at);
    for (uint64_t done = 0; done < taken;) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(kPiece, taken - done));
      if (!Take(reading, sections[2], piece.data(), count)) return false;
      reading.sink.bytes(piece.data(), count);
      done += count;
    }
    made += taken;
    // A move that leaves the range of positions cannot be followed by a read of the file.
    if (__builtin_add_overflow(position, triple[2], &position)) position = INT64_MIN;
    if (reading.sink.error() != 0) return reading.writingFailed();
  }
  for (Section& section : sections) {
    if (!Finish(reading, section, piece)) return false;
  }
  return reading.sink.error() == 0 || reading.writingFailed();
}

std::string DescribeBdf(const PatchFacts&, std::string_view file) {
  return Sentence(
             "; a BDF patch names no file and checks nothing of it: the old bytes below are %s's own, so a check of "
             "this script on %s cannot show that it is the wrong file",
             {file, file}) +
         kLineEnd;
}
