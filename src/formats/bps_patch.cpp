// BPS: the two sizes, metadata, actions that build the target from the source, the patch and the
// target written so far, and three CRC-32s (the source's, the target's, the patch's own).
#include "formats/patch_codecs.h"
#include "formats/sealed.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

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
    return r.damaged(fromTarget ? Damage::bpsOutsideTarget : Damage::bpsOutsideSource, start);
  }
  cursor = back ? cursor - distance : cursor + distance;
  if (!fromTarget && (cursor > sourceSize || length > sourceSize - cursor))
    return r.damaged(Damage::bpsOutsideSource, start);
  if (fromTarget && cursor >= a.written) return r.damaged(Damage::bpsOutsideTarget, start);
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
  if (length > targetSize - a.written) return r.damaged(Damage::bpsWritesPastEnd, start);
  switch (action & 3) {
    case kSourceRead:
      if (a.written + length > sourceSize) return r.damaged(Damage::bpsOutsideSource, start);
      r.sink.fromSource(a.written, length);
      break;
    case kTargetRead: {
      std::span<const uint8_t> bytes;
      if (!r.cursor.piece(length, bytes)) return r.damaged(Damage::bpsReadPastEnd, start);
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

bool ReadBps(Reading& r) {
  r.sink.wantCrc();
  r.sink.wantReadBack();
  PatchCursor checksums;
  if (!CheckSeal(r, 3, checksums)) return false;
  uint64_t sourceSize;
  uint64_t targetSize;
  uint64_t metadata;
  if (!r.number(sourceSize) || !r.number(targetSize) || !r.number(metadata)) return false;
  if (!r.cursor.skip(metadata)) return r.damaged(Damage::bpsMetadataPastEnd, r.cursor.at);
  r.facts.sealed.metadata = metadata;
  if (!CheckNamedFile(r, sourceSize, targetSize, checksums, false)) return false;
  if (!r.sizeDiffers(targetSize)) return false;
  if (r.probe) return true;
  Actions actions;
  while (!r.cursor.atEnd()) {
    if (!ReadAction(r, actions, sourceSize, targetSize)) return false;
  }
  if (actions.written != targetSize) return r.damaged(Damage::bpsTargetShort, r.cursor.end);
  return MadeWhatItPromises(r, r.facts.sealed.target.crc, checksums.end - 8);
}

// Only SourceRead for unchanged runs and TargetRead for changed ones: a BPS of the same size as
// its source.
std::string WriteBps(const PatchSource& file, const std::vector<ByteChange>& changes) {
  ChangedBytes result{file, changes};
  uint64_t size = file.size();
  std::string out(FormatRow(PatchFormat::bps).magic);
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
  const FileSum& file = facts.expected();
  std::string head =
      Sentence("; the BPS patch is for this file: %s bytes with CRC-32 %s", {file.size, CrcText(file.crc)}) + kLineEnd;
  if (facts.sealed.metadata > 0) {
    head += Sentence("; the BPS patch carries %s bytes of metadata, which this script does not keep",
                     {facts.sealed.metadata}) +
            kLineEnd;
  }
  return head;
}
