// Parts of a whole file read by the host's reads rather than through its mapping, and the
// CRC-32 (or all three sums) of a part so read: each byte is copied once into a small buffer that stays in the
// processor's cache, where the CRC-32 reads it, and no page of the file is mapped in and out. A large part is read as a
// few pieces at once, each by a thread of its own, and their CRC-32s combined.
#include "io/file_crc.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "checksum/crc32.h"
#include "host/host_platform.h"

#if !defined(__wasi__)
namespace {

constexpr size_t kBuffer = size_t{256} << 10;
// A part smaller than this is read by one thread; at most this many read at once.
constexpr uint64_t kPerThread = uint64_t{16} << 20;
constexpr unsigned kMostThreads = 8;

// [offset, offset + length) of the file by reads: false where a read fails or comes short.
bool CrcByReads(int descriptor, uint64_t offset, uint64_t length, uint32_t& crc) {
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(length, kBuffer)));
  crc = 0;
  for (uint64_t done = 0; done < length;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, kBuffer));
    ssize_t got = ReadAt(descriptor, buffer.data(), want, offset + done);
    if (got <= 0) return false;
    crc = Crc32(crc, buffer.data(), static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
  return true;
}

// A piece of a part, read by a thread of its own or, where none could be started, by the caller.
struct Piece {
  int descriptor = -1;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint32_t crc = 0;
  bool read = false;
  HostThread reader;
  bool started = false;
};

void* ReadPiece(void* context) {
  Piece& piece = *static_cast<Piece*>(context);
  piece.read = CrcByReads(piece.descriptor, piece.offset, piece.length, piece.crc);
  return nullptr;
}

// `count` pieces of whole buffers, the last one taking the rest.
std::vector<Piece> SplitIntoPieces(int descriptor, uint64_t offset, uint64_t length, unsigned count) {
  uint64_t size = length / count / kBuffer * kBuffer;
  std::vector<Piece> pieces(count);
  for (unsigned t = 0; t < count; ++t) {
    pieces[t].descriptor = descriptor;
    pieces[t].offset = offset + t * size;
    pieces[t].length = t + 1 == count ? length - t * size : size;
  }
  return pieces;
}

// Reads every piece, the first by the caller and each other by a thread of its own where one can
// be started: false where any read failed.
bool ReadPieces(std::vector<Piece>& pieces) {
  for (size_t t = 1; t < pieces.size(); ++t) pieces[t].started = StartThread(pieces[t].reader, ReadPiece, &pieces[t]);
  ReadPiece(&pieces[0]);
  for (size_t t = 1; t < pieces.size(); ++t) {
    if (!pieces[t].started)
      ReadPiece(&pieces[t]);
    else
      JoinThread(pieces[t].reader);
  }
  return std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.read; });
}

// All three sums read a round of this many bytes at a time.
constexpr size_t kSumsRound = size_t{4} << 20;

// `length` bytes at `offset` into `to`, by reads of kBuffer: false where one fails or comes short.
bool ReadWhole(int descriptor, unsigned char* to, size_t length, uint64_t offset) {
  for (size_t done = 0; done < length;) {
    ssize_t got = ReadAt(descriptor, to + done, std::min(length - done, kBuffer), offset + done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// A round's MD5, taken beside its other sums.
struct Md5Turn {
  Md5* md5;
  const unsigned char* bytes;
  size_t length;
};

void* TakeMd5(void* context) {
  auto& turn = *static_cast<Md5Turn*>(context);
  Md5Update(*turn.md5, turn.bytes, turn.length);
  return nullptr;
}

}  // namespace
#endif

bool CrcOfRange(const WholeFile& file, uint64_t offset, uint64_t length, uint32_t& crc) {
#if defined(__wasi__)
  // The page holds the file in memory: the caller reads it there.
  (void)file, (void)offset, (void)length, (void)crc;
  return false;
#else
  if (file.descriptor < 0) return false;
  unsigned threads = static_cast<unsigned>(std::min<uint64_t>(length / kPerThread, kMostThreads));
  threads = std::min(threads, std::max(1u, ProcessorCount()));
  if (threads <= 1) return CrcByReads(file.descriptor, offset, length, crc);
  std::vector<Piece> pieces = SplitIntoPieces(file.descriptor, offset, length, threads);
  if (!ReadPieces(pieces)) return false;
  crc = pieces[0].crc;
  for (unsigned t = 1; t < threads; ++t) crc = Crc32Combine(crc, pieces[t].crc, pieces[t].length);
  return true;
#endif
}

bool SumsOfRange(const WholeFile& file, uint64_t offset, uint64_t length, FileSums& sums) {
#if defined(__wasi__)
  (void)file, (void)offset, (void)length, (void)sums;
  return false;
#else
  // MD5 and SHA-1 go on from block to block, so the part is read in order, a round at a time;
  // each round's MD5 is taken by a thread of its own while the caller takes its CRC-32 and SHA-1.
  if (file.descriptor < 0) return false;
  std::vector<unsigned char> round(static_cast<size_t>(std::min<uint64_t>(length, kSumsRound)));
  SumsInProgress taken;
  StartSums(taken);
  for (uint64_t done = 0; done < length;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, round.size()));
    if (!ReadWhole(file.descriptor, round.data(), want, offset + done)) return false;
    Md5Turn turn{&taken.md5, round.data(), want};
    HostThread thread;
    bool started = StartThread(thread, TakeMd5, &turn);
    if (!started) TakeMd5(&turn);
    taken.crc = Crc32(taken.crc, round.data(), want);
    Sha1Update(taken.sha1, round.data(), want);
    if (started) JoinThread(thread);
    done += want;
  }
  sums = FinishSums(taken);
  return true;
#endif
}

bool ReadRange(const WholeFile& file, uint64_t offset, unsigned char* to, size_t length) {
#if defined(__wasi__)
  (void)file, (void)offset, (void)to, (void)length;
  return false;
#else
  if (file.descriptor < 0) return false;
  for (size_t done = 0; done < length;) {
    ssize_t got = ReadAt(file.descriptor, to + done, length - done, offset + done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
#endif
}

void StartSums(SumsInProgress& sums) {
  sums.crc = 0;
  Md5Start(sums.md5);
  Sha1Start(sums.sha1);
}

void AddToSums(SumsInProgress& sums, const unsigned char* bytes, size_t length) {
  sums.crc = Crc32(sums.crc, bytes, length);
  Md5Update(sums.md5, bytes, length);
  Sha1Update(sums.sha1, bytes, length);
}

FileSums FinishSums(SumsInProgress& sums) {
  FileSums done;
  done.crc = sums.crc;
  Md5Finish(sums.md5, done.md5);
  Sha1Finish(sums.sha1, done.sha1);
  return done;
}
