// End-to-end: the bytes of regular files travel through shared mappings, and every fault of a
// mapping ends exactly as the same fault does through pread and pwrite: a full file system, a
// target cut short by another process, an address-space limit, a failed flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fed_script.h"
#include "support/zembrix_run.h"

namespace {

// A tmpfs of 1 MiB mounted for the test, filled up to its last page.
class FullFileSystem {
 public:
  explicit FullFileSystem(const ScratchDir& dir) : path_(dir.at("full")) {
    dir.makeDir("full");
    mounted_ = mount("zembrix-test", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~FullFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  // Writes pages into a file of its own until no page is left.
  void fill() const {
    int fd = open((path_ + "/FILL").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Lines that rewrite a byte with its own value: enough byte accesses for the target to be
// mapped (an opening is mapped only after a few), and no change and no message.
std::string Warm(const std::string& offset, const std::string& byte) {
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "PATCHBYTE=" + offset + " CHANGE " + byte + " TO " + byte + "\r\n";
  return lines;
}

}  // namespace

TEST(Mapping, AWriteIntoAHoleOnAFullFileSystemStopsWithCode101) {
  ScratchDir dir;
  FullFileSystem full(dir);
  if (!full.mounted()) GTEST_SKIP() << "mounting a small tmpfs was refused here";
  // One page of data, then holes up to 4 MiB.
  std::string target = full.path() + "/T.BIN";
  int fd = open(target.c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_EQ(write(fd, std::string(4096, 'a').data(), 4096), 4096);
  ASSERT_EQ(ftruncate(fd, 4 << 20), 0);
  close(fd);
  full.fill();
  dir.write("ZEMBRIX.PAT", "FILENAME=FULL/T.BIN\r\n" + Warm("0", "61") +
                               Lines({"PATCHBYTE=10 CHANGE 61 TO 62",
                                      "PATCHBYTE=200000 CHANGE 01 TO 02",  // a read of a hole: 00
                                      "PATCHBYTE=100000 CHANGE 00 TO 01", "X"}));
  RunResult r = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(r.err, "Patching FULL/T.BIN\nError in PATCHBYTE, Old byte does not MATCH in line 23\n");
  EXPECT_EQ(r.out, "Runtime error 101 at 0003:0040.\n");
  EXPECT_EQ(r.status, 101);
  std::string after = ScratchDir::Slurp(target);
  ASSERT_EQ(after.size(), size_t{4} << 20);
  EXPECT_EQ(after[0x10], 'b') << "the byte written before the failure stays";
  EXPECT_EQ(after[0x100000], '\0');
}

TEST(Mapping, AWriteAtTheFileSizeLimitStopsWithCode101ByPwriteAndThroughTheMapping) {
  // The kernel checks the limit for pwrite but not for a store through the mapping, so the
  // program checks it itself: both ways end alike, with the byte below the limit written.
  struct Case {
    const char* what;
    std::string warmUp;
  };
  for (const Case& c :
       {Case{"by pwrite (too few accesses to map)", ""}, Case{"through the mapping", Warm("0", "61")}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("T.BIN", std::string(8192, 'a'));
    RunResult r = RunScript(dir,
                            "FILENAME=T.BIN\r\n" + c.warmUp +
                                Lines({"PATCHBYTE=FFF CHANGE 61 TO 41", "PATCHBYTE=1000 CHANGE 61 TO 41",
                                       "PATCHBYTE=1800 CHANGE 61 TO 41"}),
                            {.wrapper = {"prlimit", "--fsize=4096", "--"}});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "Patching T.BIN\n");
    EXPECT_EQ(r.out, "Runtime error 101 at 0003:0040.\n");
    EXPECT_EQ(r.status, 101);
    std::string expected(8192, 'a');
    expected[0xFFF] = 'A';
    EXPECT_EQ(dir.read("T.BIN"), expected);
  }
}

TEST(Mapping, ATargetCutShortDuringTheRunNeverEndsInASignalOrASuccess) {
  if (!ZEMBRIX_MAP_FILES) GTEST_SKIP() << "this build maps no file (its pread and pwrite ends are the other cases')";
  struct Case {
    const char* what;
    size_t size;
    size_t cutTo;
    std::string lastPatch;
    std::string out;
  };
  const Case cases[] = {
      // The read lands on a page the file no longer has: as through pread, no byte to read.
      {"cut to an earlier page", 65536, 100, "PATCHBYTE=8000 CHANGE 00 TO 01", "Runtime error 100 at 0003:0020.\n"},
      // Within the last page a mapping shows nothing: the check after the flush at the end.
      {"cut within the last page", 10000, 9000, "PATCHBYTE=2500 CHANGE 00 TO 01", "Runtime error 160 at 0001:0050.\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", std::string(c.size, '\0'));
    FedScript script(dir);
    Running run = StartProgram(kZembrix, dir.path());
    script.feed("FILENAME=T.BIN\r\n" + Warm("1", "00") + Lines({"PATCHBYTE=0 CHANGE 00 TO 01", "X"}));
    ASSERT_TRUE(ReadUntil(run, "Illegal command line 23! Ignored.\n")) << c.what;
    ASSERT_EQ(truncate(dir.at("T.BIN").c_str(), static_cast<off_t>(c.cutTo)), 0);
    script.feed(Lines({c.lastPatch}));
    script.finish();
    RunResult r = Finish(run);
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.err, "Patching T.BIN\nIllegal command line 23! Ignored.\n") << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, std::stoi(c.out.substr(14, 3))) << c.what;
    EXPECT_EQ(dir.read("T.BIN")[0], '\x01') << c.what;
  }
}

// The script is mapped too: cut short within its last page while the run waits on standard
// input, its later fills read as zeros, and the run stops at its close, never with a verdict.
TEST(Mapping, AScriptCutShortDuringTheRunNeverEndsInASuccess) {
  if (!ZEMBRIX_MAP_FILES) GTEST_SKIP() << "this build maps no file (its pread and pwrite ends are the other cases')";
  ScratchDir dir;
  // The byte of standard input is read and does not match, so nothing is written to the pipe.
  std::string script = Lines({"FILENAME=", "PATCHBYTE=0 CHANGE 42 TO 42"});
  while (script.size() < 1000) script += Lines({"; a comment that only makes the script longer"});
  dir.write("ZEMBRIX.PAT", script);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  Running run = StartProgram(kZembrix, dir.path(), input[0]);
  close(input[0]);
  ASSERT_TRUE(ReadUntil(run, "Patching \n"));
  // The run now waits in its read of standard input, the byte that PATCHBYTE checks.
  ASSERT_EQ(truncate(dir.at("ZEMBRIX.PAT").c_str(), 300), 0);
  ASSERT_EQ(write(input[1], "A", 1), 1);
  close(input[1]);
  RunResult r = Finish(run);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "Runtime error 161 at 0001:0040.\n");
  EXPECT_EQ(r.status, 161);
  EXPECT_EQ(r.err.find("File patched successfully"), std::string::npos) << r.err;
}

TEST(Mapping, AFileThatCannotBeMappedKeepsPreadAndPwrite) {
  // With its address space limited, the program cannot map 64 MiB: it reads and writes instead.
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "a dynamically linked program needs more address space";
  ScratchDir dir;
  dir.write("T.BIN", "");
  ASSERT_EQ(truncate(dir.at("T.BIN").c_str(), 64 << 20), 0);
  RunResult r = RunScript(
      dir, "FILENAME=T.BIN\r\n" + Warm("0", "00") + Lines({"PATCHBYTE=3FFFFFF CHANGE 00 TO 5A", "FILESIZE=67108864"}),
      {.wrapper = {"prlimit", "--as=16777216"}});
  EXPECT_EQ(r.err, "Patching T.BIN\nFilesize check OK!\n" + Verdict(0));
  EXPECT_EQ(r.status, 0);
  int fd = open(dir.at("T.BIN").c_str(), O_RDONLY);
  char byte = 0;
  EXPECT_EQ(pread(fd, &byte, 1, 0x3FFFFFF), 1);
  close(fd);
  EXPECT_EQ(byte, 0x5A);
}

TEST(Mapping, AFailedFlushOfTheMappingIsAWriteFaultAtTheClose) {
  if (!ZEMBRIX_MAP_FILES) GTEST_SKIP() << "this build maps no file (its pread and pwrite ends are the other cases')";
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "only the statically linked programs make no calls but their own";
  ScratchDir probe;
  if (RunProgram("strace", probe.path(), {.args = {"-f", "-qq", "-o", "/dev/null", "true"}}).status != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  for (const char* call : {"msync", "fsync"}) {
    ScratchDir dir;
    dir.write("A.BIN", "a");
    dir.write("B.BIN", "b");
    std::string inject = std::string("inject=") + call + ":error=EIO";
    RunResult r = RunScript(
        dir, "FILENAME=A.BIN\r\n" + Warm("0", "61") + Lines({"PATCHBYTE=0 CHANGE 61 TO 41", "FILENAME=B.BIN"}),
        {.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", inject}});
    EXPECT_EQ(r.err, "Patching A.BIN\n") << call;
    EXPECT_EQ(r.out, "Runtime error 160 at 0002:0010.\n") << call;
    EXPECT_EQ(r.status, 160) << call;
  }
}
