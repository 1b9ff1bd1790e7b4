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
bool Copy(Reading& reading, Actions& actions, bool fromTarget, uint64_t length, size_t start, uint64_t sourceSize) {
  uint64_t move;
  if (!reading.number(move)) return false;
  uint64_t& cursor = fromTarget ? actions.targetCursor : actions.sourceCursor;
  uint64_t distance = move >> 1;
  bool back = (move & 1) != 0;
  if (back ? distance > cursor : distance > UINT64_MAX - cursor) {
    return reading.damaged(fromTarget ? Damage::bpsOutsideTarget : Damage::bpsOutsideSource, start);
  }
  cursor = back ? cursor - distance : cursor + distance;
  if (!fromTarget && (cursor > sourceSize || length > sourceSize - cursor))
    return reading.damaged(Damage::bpsOutsideSource, start);
  if (fromTarget && cursor >= actions.written) return reading.damaged(Damage::bpsOutsideTarget, start);
  if (fromTarget) {
    reading.sink.fromTarget(cursor, length);
  } else {
    reading.sink.fromSource(cursor, length);
  }
  cursor += length;
  return true;
}

// One action at the cursor.
bool ReadAction(Reading& reading, Actions& actions, uint64_t sourceSize, uint64_t targetSize) {
  size_t start = reading.cursor.at;
  uint64_t action;
  if (!reading.number(action)) return false;
  uint64_t length = (action >> 2) + 1;
  if (length > targetSize - actions.written) return reading.damaged(Damage::bpsWritesPastEnd, start);
  switch (action & 3) {
    case kSourceRead:
      if (actions.written + length > sourceSize) return reading.damaged(Damage::bpsOutsideSource, start);
      reading.sink.fromSource(actions.written, length);
      break;
    case kTargetRead: {
      std::span<const uint8_t> bytes;
      if (!reading.cursor.piece(length, bytes)) return reading.damaged(Damage::bpsReadPastEnd, start);
      reading.sink.bytes(bytes.data(), length);
      break;
    }
    default:
      if (!Copy(reading, actions, (action & 3) == kTargetCopy, length, start, sourceSize)) return false;
  }
  actions.written += length;
  return true;
}

void PutAction(std::string& out, Action kind, uint64_t length) { PutVarint(out, (length - 1) << 2 | uint64_t(kind)); }

// The signed move of a copy's cursor: its size, and in bit 0 whether it goes back.
uint64_t Move(uint64_t from, uint64_t cursor) {
  return from >= cursor ? (from - cursor) << 1 : (cursor - from) << 1 | 1;
}

}  // namespace

bool ReadBps(Reading& reading) {
  reading.sink.wantCrc();
  reading.sink.wantReadBack();
  PatchCursor checksums;
  if (!CheckSeal(reading, 3, checksums)) return false;
  uint64_t sourceSize;
  uint64_t targetSize;
  uint64_t metadata;
  if (!reading.number(sourceSize) || !reading.number(targetSize) || !reading.number(metadata)) return false;
  if (!reading.cursor.skip(metadata)) return reading.damaged(Damage::bpsMetadataPastEnd, reading.cursor.at);
  reading.facts.sealed.metadata = metadata;
  if (!CheckNamedFile(reading, sourceSize, targetSize, checksums, false)) return false;
  if (!reading.sizeDiffers(targetSize)) return false;
  if (reading.probe) return true;
  Actions actions;
  while (!reading.cursor.atEnd()) {
    if (!ReadAction(reading, actions, sourceSize, targetSize)) return false;
  }
  if (actions.written != targetSize) return reading.damaged(Damage::bpsTargetShort, reading.cursor.end);
  return MadeWhatItPromises(reading, reading.facts.sealed.target.crc, checksums.end - 8);
}

// The maker's steps as actions: a copy from OLD where NEW stands is a SourceRead, any other a
// SourceCopy; a copy from NEW a TargetCopy; an add a TargetRead, its bytes in the patch.
std::string MakeBps(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch) {
  std::vector<Step> steps = FindSteps(old, now, settings.level, {.sourceRead = true});
  patch = FormatRow(PatchFormat::bps).magic;
  PutVarint(patch, old.size());
  PutVarint(patch, now.size(old));
  PutVarint(patch, 0);  // no metadata
  uint64_t position = 0;
  uint64_t sourceCursor = 0;
  uint64_t targetCursor = 0;
  std::vector<uint8_t> bytes;
  for (const Step& step : steps) {
    if (step.kind == StepKind::sourceCopy && step.from == position) {
      PutAction(patch, kSourceRead, step.length);
    } else if (step.kind == StepKind::sourceCopy) {
      PutAction(patch, kSourceCopy, step.length);
      PutVarint(patch, Move(step.from, sourceCursor));
      sourceCursor = step.from + step.length;
    } else if (step.kind == StepKind::targetCopy) {
      PutAction(patch, kTargetCopy, step.length);
      PutVarint(patch, Move(step.from, targetCursor));
      targetCursor = step.from + step.length;
    } else {
      PutAction(patch, kTargetRead, step.length);
      bytes.resize(static_cast<size_t>(step.length));
      now.read(old, position, step.length, bytes.data());
      patch.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    position += step.length;
  }
  PutChecksumsOf(patch, old, now);
  return {};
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
