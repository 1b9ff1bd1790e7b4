// Runs a program with another directory as its root, for the tests that compare names from
// the root with the page's, whose root holds only the picked tree:
//   in_root ROOT DIRECTORY PROGRAM [ARGUMENT...]
// PROGRAM is opened before the root changes and run from that descriptor, so that the new root
// need hold nothing but the tree. Needs the right to change the root (root, or a namespace).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: in_root ROOT DIRECTORY PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  int program = open(argv[3], O_PATH | O_CLOEXEC);
  if (program < 0 || chroot(argv[1]) != 0 || chdir(argv[2]) != 0) {
    std::perror("in_root");
    return 125;
  }
  extern char** environ;
  syscall(SYS_execveat, program, "", argv + 3, environ, AT_EMPTY_PATH);
  std::perror("in_root: execveat");
  return 126;
}
