// Where the bytes a patch makes go: the changes of a script, or a new file.
#include "formats/target_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "checksum/crc32.h"
#include "host/host_platform.h"

namespace {

// The source's pages are given back a window behind the bytes compared.
constexpr uint64_t kWindow = uint64_t{1} << 20;
// A file keeps its last bytes for the copies that read them back; older ones are read again.
constexpr uint64_t kRecent = uint64_t{4} << 20;
// Bytes made at once before they are put.
constexpr size_t kPiece = size_t{1} << 16;
// Compared with what a patch is to make, its bytes are read this many at a time.
constexpr size_t kComparedPiece = size_t{1} << 20;

}  // namespace

TargetSink TargetSink::changesOf(const PatchSource& source, std::vector<ByteChange>& changes) {
  TargetSink sink;
  sink.source = &source;
  sink.changes = &changes;
  return sink;
}

TargetSink TargetSink::fileOf(const PatchSource& source, OutputStream& out, uint64_t before) {
  TargetSink sink;
  sink.source = &source;
  sink.out = &out;
  sink.before = before;
  return sink;
}

TargetSink TargetSink::discarding(const PatchSource& source) {
  TargetSink sink;
  sink.source = &source;
  return sink;
}

TargetSink TargetSink::comparing(const PatchSource& source, const NewFile& expected) {
  TargetSink sink;
  sink.source = &source;
  sink.expected = &expected;
  return sink;
}

void TargetSink::wantReadBack() {
  if (out != nullptr) recent.resize(kRecent);
}

void TargetSink::change(uint64_t position, uint8_t byte) {
  uint8_t before = source->at(position);
  if (before != byte) changes->push_back({static_cast<uint32_t>(position), before, byte});
}

// Every MiB made is told to the page, against the file's size (what a patch makes is about as
// large).
void TargetSink::madeUpTo(uint64_t end) {
  if (end >> 20 != at >> 20) NoteWorkDone(end, source->size());
  at = end;
}

void TargetSink::advance(uint64_t count) {
  madeUpTo(at + count);
  if (at < forgotten + 2 * kWindow) return;
  // Pages are given back only where this pass has read through the mapping.
  if (mappedReads) source->pass(forgotten, at - kWindow - forgotten);
  mappedReads = false;
  forgotten = at - kWindow;
}

void TargetSink::compare(const uint8_t* data, size_t count) {
  if (source->order != 0) {
    mappedReads = true;
    for (size_t i = 0; i < count; ++i) change(at + i, data[i]);
    return;
  }
  // Bytes of the file here and there are read, not faulted in with the piece of the mapping
  // around them; where the host cannot, through the mapping.
  const uint8_t* file = nearBytes(at, count);
  if (file == nullptr) {
    file = source->bytes.data() + at;
    mappedReads = true;
  }
  // In the file's own order, equal bytes are passed over eight at a time.
  for (size_t i = 0; i < count;) {
    for (uint64_t x, y; i + 8 <= count; i += 8) {
      std::memcpy(&x, data + i, 8);
      std::memcpy(&y, file + i, 8);
      if (x != y) break;
    }
    for (size_t end = std::min(count, i + 8); i < end; ++i) {
      if (file[i] != data[i]) changes->push_back({static_cast<uint32_t>(at + i), file[i], data[i]});
    }
  }
}

void TargetSink::put(const uint8_t* data, size_t count) {
  // Nothing made (an empty window's bytes, which may be no bytes at all) is nothing to compare.
  if (count == 0) return;
  if (changes != nullptr) {
    compare(data, count);
    advance(count);
    return;
  }
  if (out != nullptr && failed == 0) failed = PutOutput(*out, {reinterpret_cast<const char*>(data), count});
  if (expected != nullptr && !differed) {
    if (at + count > expected->size(*source)) {
      differed = true;
    } else {
      // NEW's bytes where it has them, else a piece at a time; its pages given back a window
      // behind.
      if (expected->changes == nullptr) {
        differed = std::memcmp(expected->bytes.data() + at, data, count) != 0;
      }
      for (size_t done = expected->changes == nullptr ? count : 0; done < count && !differed;) {
        size_t n = std::min<size_t>(count - done, kComparedPiece);
        expectedPiece.resize(n);
        expected->read(*source, at + done, n, expectedPiece.data());
        differed = std::memcmp(expectedPiece.data(), data + done, n) != 0;
        done += n;
      }
      if (at + count >= expectedForgotten + 2 * kWindow) {
        expected->pass(expectedForgotten, at + count - kWindow - expectedForgotten);
        expectedForgotten = at + count - kWindow;
      }
    }
  }
  if (crcWanted) written32 = Crc32(written32, data, count);
  for (size_t done = 0; done < count && !recent.empty();) {
    size_t slot = static_cast<size_t>((at + done) % kRecent);
    size_t n = std::min<size_t>(count - done, recent.size() - slot);
    std::copy_n(data + done, n, recent.data() + slot);
    done += n;
  }
  madeUpTo(at + count);
}

void TargetSink::bytes(const uint8_t* data, uint64_t count) { put(data, static_cast<size_t>(count)); }

void TargetSink::fromSource(uint64_t from, uint64_t count) {
  // The same bytes at the same offset change nothing.
  if (changes != nullptr && from == at) return advance(count);
  // In the file's own order the bytes go as they are; else put in order a piece at a time.
  mappedReads = true;
  if (source->order == 0) {
    put(source->bytes.data() + from, static_cast<size_t>(count));
    if (changes == nullptr) source->pass(from, count);
    return;
  }
  uint8_t piece[kPiece];
  while (count > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, kPiece));
    for (size_t i = 0; i < n; ++i) piece[i] = source->at(from + i);
    put(piece, n);
    from += n;
    count -= n;
  }
}

void TargetSink::zeros(uint64_t count) {
  static constexpr uint8_t kZeros[kPiece] = {};
  while (count > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, kPiece));
    put(kZeros, n);
    count -= n;
  }
}

void TargetSink::fromTarget(uint64_t from, uint64_t count) {
  uint8_t piece[kPiece];
  while (count > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, kPiece));
    // A byte at or past the end of what is written is one this piece has made already.
    for (size_t i = 0; i < n; ++i) piece[i] = from + i < at ? targetByte(from + i) : piece[from + i - at];
    put(piece, n);
    from += n;
    count -= n;
  }
}

const uint8_t* TargetSink::nearBytes(uint64_t position, size_t count) {
  constexpr size_t kLeast = 4096;
  constexpr size_t kMost = size_t{256} << 10;
  if (position >= windowAt && count <= windowLength && position - windowAt <= windowLength - count) {
    return window.data() + (position - windowAt);
  }
  if (count > kMost || position >= source->size() || count > source->size() - position) return nullptr;
  // Reads that follow each other take more at a time.
  size_t size = position == windowAt + windowLength ? std::min(kMost, 2 * std::max(windowLength, kLeast)) : kLeast;
  size = static_cast<size_t>(std::min<uint64_t>(std::max(size, count), source->size() - position));
  if (window.empty()) window.resize(kMost);
  if (!source->read(position, window.data(), size)) return nullptr;
  windowAt = position;
  windowLength = size;
  return window.data();
}

uint8_t TargetSink::fileByte(uint64_t position) {
  if (const uint8_t* near = nearBytes(position, 1)) return *near;
  mappedReads = true;
  return source->at(position);
}

uint8_t TargetSink::targetByte(uint64_t position) {
  // Compared, what was made so far is what was expected (or the difference is known already).
  if (expected != nullptr) {
    uint8_t byte = 0;
    if (position < expected->size(*source)) expected->read(*source, position, 1, &byte);
    return byte;
  }
  if (changes != nullptr) {
    auto found = std::lower_bound(changes->begin(), changes->end(), position,
                                  [](const ByteChange& c, uint64_t offset) { return c.offset < offset; });
    if (found != changes->end() && found->offset == position) return found->now;
    return fileByte(position);
  }
  if (position + kRecent >= at) return recent[static_cast<size_t>(position % kRecent)];
  // Older bytes are read back from the file, a block at a time.
  if (position < farStart || position >= farStart + far.size()) {
    farStart = position - position % kPiece;
    far.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, at - farStart)));
    if (failed == 0) failed = out != nullptr ? ReadBack(*out, before + farStart, far.data(), far.size()) : EIO;
  }
  return far[static_cast<size_t>(position - farStart)];
}

uint32_t TargetSink::crc(uint32_t sourceCrc) const {
  return changes != nullptr ? CrcAfter(source->size(), sourceCrc, *changes) : written32;
}
