// BPS: the two sizes, metadata, actions that build the target from the source, the patch and the
// target written so far, and three CRC-32s (the source's, the target's, the patch's own).
#include "formats/patch_codecs.h"
#include "text/script_format.h"

namespace {

constexpr std::string_view kBpsMagic = "BPS1";

constexpr char kMetadataPastEnd[] = "the metadata runs past the patch's end";
constexpr char kWritesPastEnd[] = "an action writes past the end of the target";
constexpr char kReadPastEnd[] = "a TargetRead runs past the patch's end";
constexpr char kOutsideSource[] = "an action reads outside the source";
constexpr char kOutsideTarget[] = "a TargetCopy reads outside the target written so far";
constexpr char kTargetShort[] = "the actions end before the target is whole";

constexpr char kIsFor[] = "; the BPS patch is for this file: ";
constexpr char kBytesWithCrc[] = " bytes with CRC-32 ";
constexpr char kCarries[] = "; the BPS patch carries ";
constexpr char kMetadata[] = " bytes of metadata, which this script does not keep";

enum Action { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

// Where the actions stand: the target written so far, and the copies' two cursors.
struct Actions {
  uint64_t written = 0;
  uint64_t sourceCursor = 0;
  uint64_t targetCursor = 0;
};

// A SourceCopy or TargetCopy of `length` bytes: a signed move of its cursor first, then the
// bytes, a TargetCopy's one by one, so that a copy from just behind the end of what is written
// repeats it.
bool Copy(Reading& r, Actions& a, bool fromTarget, uint64_t length, size_t start, uint64_t sourceSize) {
  uint64_t move;
  if (!r.number(move)) return false;
  uint64_t& cursor = fromTarget ? a.targetCursor : a.sourceCursor;
  uint64_t distance = move >> 1;
  bool back = (move & 1) != 0;
  if (back ? distance > cursor : distance > UINT64_MAX - cursor) {
    return r.damaged(fromTarget ? kOutsideTarget : kOutsideSource, start);
  }
  cursor = back ? cursor - distance : cursor + distance;
  if (!fromTarget && (cursor > sourceSize || length > sourceSize - cursor)) return r.damaged(kOutsideSource, start);
  if (fromTarget && cursor >= a.written) return r.damaged(kOutsideTarget, start);
  if (fromTarget) {
    r.sink.fromTarget(cursor, length);
  } else {
    r.sink.fromSource(cursor, length);
  }
  cursor += length;
  return true;
}

// One action at the cursor.
bool ReadAction(Reading& r, Actions& a, uint64_t sourceSize, uint64_t targetSize) {
  size_t start = r.cursor.at;
  uint64_t action;
  if (!r.number(action)) return false;
  uint64_t length = (action >> 2) + 1;
  if (length > targetSize - a.written) return r.damaged(kWritesPastEnd, start);
  switch (action & 3) {
    case kSourceRead:
      if (a.written + length > sourceSize) return r.damaged(kOutsideSource, start);
      r.sink.fromSource(a.written, length);
      break;
    case kTargetRead: {
      std::span<const uint8_t> bytes;
      if (!r.cursor.piece(length, bytes)) return r.damaged(kReadPastEnd, start);
      r.sink.bytes(bytes.data(), length);
      break;
    }
    default:
      if (!Copy(r, a, (action & 3) == kTargetCopy, length, start, sourceSize)) return false;
  }
  a.written += length;
  return true;
}

void PutAction(std::string& out, Action kind, uint64_t length) { PutVarint(out, (length - 1) << 2 | uint64_t(kind)); }

}  // namespace

bool ReadBps(Reading& r, PatchFacts& facts) {
  r.sink.wantCrc();
  r.sink.wantReadBack();
  PatchCursor checksums;
  if (!CheckSeal(r, kBpsMagic.size(), 3, checksums, facts)) return false;
  uint64_t sourceSize;
  uint64_t targetSize;
  uint64_t metadata;
  if (!r.number(sourceSize) || !r.number(targetSize) || !r.number(metadata)) return false;
  if (!r.cursor.skip(metadata)) return r.damaged(kMetadataPastEnd, r.cursor.at);
  facts.metadata = metadata;
  facts.expectedSize = sourceSize;
  uint32_t targetCrc = 0;
  checksums.littleEndian32(facts.expectedCrc);
  checksums.littleEndian32(targetCrc);
  facts.named = true;
  facts.sourceSize = sourceSize;
  facts.sourceCrc = facts.expectedCrc;
  facts.targetSize = targetSize;
  facts.targetCrc = targetCrc;
  uint32_t fileCrc = SourceCrc(r.file);
  facts.fileCrcRead = true;
  facts.fileCrc = fileCrc;
  if (r.size() != sourceSize || fileCrc != facts.expectedCrc) {
    return r.forAnotherFile(sourceSize, facts.expectedCrc, fileCrc);
  }
  if (!r.sizeDiffers(targetSize)) return false;
  if (r.probe) return true;
  Actions actions;
  while (!r.cursor.atEnd()) {
    if (!ReadAction(r, actions, sourceSize, targetSize)) return false;
  }
  if (actions.written != targetSize) return r.damaged(kTargetShort, r.cursor.end);
  return MadeWhatItPromises(r, fileCrc, targetCrc, checksums.end - 8);
}

// Only SourceRead for unchanged runs and TargetRead for changed ones: a BPS of the same size as
// its source.
std::string WriteBps(const PatchSource& file, const std::vector<ByteChange>& changes) {
  ChangedBytes result{file, changes};
  uint64_t size = file.size();
  std::string out(kBpsMagic);
  PutVarint(out, size);
  PutVarint(out, size);
  PutVarint(out, 0);  // no metadata
  uint64_t position = 0;
  for (const ChangeRun& run : RunsOf(changes, 0)) {
    if (run.start > position) PutAction(out, kSourceRead, run.start - position);
    PutAction(out, kTargetRead, run.end - run.start);
    result.append(out, run.start, run.end);
    position = run.end;
  }
  if (position < size) PutAction(out, kSourceRead, size - position);
  PutChecksums(out, file, changes);
  return out;
}

std::string DescribeBps(const PatchFacts& facts, std::string_view) {
  std::string head =
      kIsFor + std::to_string(facts.expectedSize) + kBytesWithCrc + CrcText(facts.expectedCrc) + kLineEnd;
  if (facts.metadata > 0) head += kCarries + std::to_string(facts.metadata) + kMetadata + kLineEnd;
  return head;
}
