/* The floor: the least work that applies a patch script of FILENAME and PATCHBYTE lines.
 * It reads the whole script in large blocks, parses each line, and does one pread and one
 * pwrite of one byte per PATCHBYTE line (checking the old value), then fsync. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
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
  int fd = -1;
  for (const char* p = text; p < text + size;) {
    const char* end = strchr(p, '\r');
    if (end == NULL) end = text + size;
    if (strncmp(p, "FILENAME=", 9) == 0) {
      char name[256];
      size_t len = (size_t)(end - p - 9);
      memcpy(name, p + 9, len);
      name[len] = '\0';
      if (fd >= 0) {
        fsync(fd);
        close(fd);
      }
      fd = open(name, O_RDWR);
      if (fd < 0) return 2;
    } else if (strncmp(p, "PATCHBYTE=", 10) == 0) {
      const char* q = p + 10;
      unsigned long offset = hex(&q);
      q += 8; /* " CHANGE " */
      unsigned long old = hex(&q);
      q += 4; /* " TO " */
      unsigned char value = (unsigned char)hex(&q), byte;
      if (pread(fd, &byte, 1, (off_t)offset) != 1) return 100;
      if (byte != old) return 3;
      if (pwrite(fd, &value, 1, (off_t)offset) != 1) return 101;
    }
    p = end + 2;
  }
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return 0;
}
