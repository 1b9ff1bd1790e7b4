/* The mapped floor: the least work that applies a patch script of FILENAME and PATCHBYTE lines
 * when the target travels through memory. It reads the whole script in large blocks, maps each
 * target shared for reading and writing, checks the old value and stores the new one per
 * PATCHBYTE line, and at each target's end flushes it with msync and fsync. The mapping is
 * marked for random access (no read-around at each fault), as zembrix marks its own. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long hex(const char** p) {
  unsigned long v = 0;
  for (;;) {
    char c = **p;
    if (c >= '0' && c <= '9')
      v = v * 16 + (unsigned long)(c - '0');
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + (unsigned long)(c - 'A' + 10);
    else
      return v;
    (*p)++;
  }
}

static int fd = -1;
static unsigned char* map = NULL;
static size_t length = 0;

static void finish(void) {
  if (fd < 0) return;
  if (map != NULL) {
    msync(map, length, MS_SYNC);
    munmap(map, length);
  }
  fsync(fd);
  close(fd);
  fd = -1;
  map = NULL;
}

int main(int argc, char** argv) {
  int script = open(argc > 1 ? argv[1] : "ZEMBRIX.PAT", O_RDONLY);
  if (script < 0) return 2;
  size_t size = 0, cap = 1 << 20;
  char* text = malloc(cap + 1);
  ssize_t n;
  while ((n = read(script, text + size, cap - size)) > 0) {
    size += (size_t)n;
    if (size == cap) text = realloc(text, (cap *= 2) + 1);
  }
  text[size] = '\0';
  close(script);
  for (const char* p = text; p < text + size;) {
    const char* end = strchr(p, '\r');
    if (end == NULL) end = text + size;
    if (strncmp(p, "FILENAME=", 9) == 0) {
      char name[256];
      size_t len = (size_t)(end - p - 9);
      memcpy(name, p + 9, len);
      name[len] = '\0';
      finish();
      fd = open(name, O_RDWR);
      if (fd < 0) return 2;
      struct stat st;
      if (fstat(fd, &st) != 0) return 2;
      length = (size_t)st.st_size;
      map = length > 0 ? mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : NULL;
      if (map == MAP_FAILED) return 2;
      /* No read-around at each fault: patches are scattered. */
      if (map != NULL) madvise(map, length, MADV_RANDOM);
    } else if (strncmp(p, "PATCHBYTE=", 10) == 0) {
      const char* q = p + 10;
      unsigned long offset = hex(&q);
      q += 8; /* " CHANGE " */
      unsigned long old = hex(&q);
      q += 4; /* " TO " */
      unsigned char value = (unsigned char)hex(&q);
      if (offset >= length) return 100;
      if (map[offset] != old) return 3;
      map[offset] = value;
    }
    p = end + 2;
  }
  finish();
  return 0;
}
