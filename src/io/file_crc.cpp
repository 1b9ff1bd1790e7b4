// Parts of a whole file read by the host's reads rather than through its mapping, and the
// CRC-32 of a part so read: each byte is copied once into a small buffer that stays in the processor's cache,
// where the CRC-32 reads it, and no page of the file is mapped in and out. A large part is
// read as a few pieces at once, each by a thread of its own, and their CRC-32s combined.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "io/file_bytes.h"
#include "io/host_platform.h"
#include "text/crc32.h"

#if !defined(__wasi__)
#include <thread>
#endif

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
  threads = std::min(threads, std::max(1u, std::thread::hardware_concurrency()));
  if (threads <= 1) return CrcByReads(file.descriptor, offset, length, crc);
  // Pieces of whole buffers, the last one taking the rest.
  uint64_t piece = length / threads / kBuffer * kBuffer;
  std::vector<uint32_t> crcs(threads);
  std::vector<char> read(threads, 0);
  std::vector<std::thread> readers;
  for (unsigned t = 1; t < threads; ++t) {
    uint64_t at = offset + t * piece;
    uint64_t size = t + 1 == threads ? length - t * piece : piece;
    readers.emplace_back([&, t, at, size] { read[t] = CrcByReads(file.descriptor, at, size, crcs[t]) ? 1 : 0; });
  }
  read[0] = CrcByReads(file.descriptor, offset, piece, crcs[0]) ? 1 : 0;
  for (std::thread& reader : readers) reader.join();
  if (std::find(read.begin(), read.end(), 0) != read.end()) return false;
  crc = crcs[0];
  for (unsigned t = 1; t < threads; ++t)
    crc = Crc32Combine(crc, crcs[t], t + 1 == threads ? length - t * piece : piece);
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
