// The program's MD5 or SHA-1 of a file, read in pieces of 256 KiB as the converter reads one,
// printed as md5sum and sha1sum print theirs; bench/hash_bench.py times it beside them:
//   hash_bench md5|sha1|sha1-portable FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "checksum/md5.h"
#include "checksum/sha1.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hash_bench md5|sha1|sha1-portable FILE\n");
    return 64;
  }
  bool md5Wanted = std::strcmp(argv[1], "md5") == 0;
  int descriptor = open(argv[2], O_RDONLY);
  if (descriptor < 0) {
    std::perror(argv[2]);
    return 1;
  }
  Md5 md5;
  Sha1 sha1;
  Md5Start(md5);
  if (std::strcmp(argv[1], "sha1-portable") == 0)
    Sha1StartPortable(sha1);
  else
    Sha1Start(sha1);
  std::vector<unsigned char> piece(size_t{256} << 10);
  for (ssize_t got; (got = read(descriptor, piece.data(), piece.size())) > 0;) {
    if (md5Wanted)
      Md5Update(md5, piece.data(), static_cast<size_t>(got));
    else
      Sha1Update(sha1, piece.data(), static_cast<size_t>(got));
  }
  close(descriptor);
  unsigned char digest[kSha1Size];
  size_t size = md5Wanted ? kMd5Size : kSha1Size;
  if (md5Wanted)
    Md5Finish(md5, reinterpret_cast<unsigned char(&)[kMd5Size]>(digest));
  else
    Sha1Finish(sha1, digest);
  for (size_t k = 0; k < size; ++k) std::printf("%02x", digest[k]);
  std::printf("  %s\n", argv[2]);
  return 0;
}
