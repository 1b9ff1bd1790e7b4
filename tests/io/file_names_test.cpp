// Name lookup: separators, case, ambiguity, drives and the 79-byte limit.
#include "io/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"

namespace {

struct NameCase {
  std::string name;  // relative to the scratch directory
  FailureCode code;
  std::string found;  // relative to the scratch directory, when found
};

}  // namespace

TEST(ResolveName, FindsFilesWhateverTheCase) {
  ScratchDir dir;
  dir.makeDir("Sub/inner");
  dir.write("Sub/inner/game.exe", "x");
  dir.write("Sub/Both.dat", "1");
  dir.write("Sub/both.DAT", "2");
  dir.write("Sub/BOTH.DAT", "3");
  dir.write("Sub/one.dat", "4");
  dir.write("Sub/twin.x", "5");
  dir.write("Sub/TWIN.x", "6");
  const NameCase cases[] = {
      {"SUB/INNER/GAME.EXE", kNoFailure, "Sub/inner/game.exe"},
      {"SUB\\INNER\\GAME.EXE", kNoFailure, "Sub/inner/game.exe"},
      {"sub\\\\inner//game.exe", kNoFailure, "Sub/inner/game.exe"},
      {"SUB/./INNER/../INNER/GAME.EXE", kNoFailure, "Sub/./inner/../inner/game.exe"},
      {"SUB/BOTH.DAT", kNoFailure, "Sub/BOTH.DAT"},  // the exact name wins
      {"SUB/Both.dat", kNoFailure, "Sub/Both.dat"},
      {"SUB/both.dat", kFileNotFound, ""},  // two entries differ from it only in case
      {"SUB/TWIN.X", kFileNotFound, ""},
      {"SUB/ONE.DAT", kNoFailure, "Sub/one.dat"},
      {"SUB/NONE.DAT", kFileNotFound, ""},
      {"SUB/NODIR/ONE.DAT", kPathNotFound, ""},
      {"SUB/ONE.DAT/X", kPathNotFound, ""},
      {"SUB/INNER/", kNoFailure, "Sub/inner/"},
  };
  for (const auto& c : cases) {
    HostPath path;
    std::string name = dir.path() + "/" + c.name;
    EXPECT_EQ(ResolveName(Text::of(name), path), c.code) << c.name;
    if (c.code == kNoFailure) {
      EXPECT_EQ(std::string(path.bytes), dir.path() + "/" + c.found) << c.name;
    }
  }
}

TEST(ResolveName, RejectsDrivesAndCutsNames) {
  HostPath path;
  EXPECT_EQ(ResolveName(Text::of("C:\\GAME.EXE"), path), kPathNotFound);
  EXPECT_EQ(ResolveName(Text::of("a:GAME.EXE"), path), kPathNotFound);
  EXPECT_EQ(ResolveName(Text::of("\\"), path), kNoFailure);
  EXPECT_EQ(std::string(path.bytes), "/");
  EXPECT_EQ(std::string(UsableName(Text::of(std::string(100, 'A'))).view()), std::string(79, 'A'));
  EXPECT_EQ(std::string(UsableName(Text::of(std::string("AB\0CD", 5))).view()), "AB");
}

TEST(ResolveName, LooksUpRelativeNamesInTheCurrentDirectory) {
  HostPath path;
  // The test's current directory is the build tree, which holds no such file.
  EXPECT_EQ(ResolveName(Text::of("NO-SUCH-FILE.XYZ"), path), kFileNotFound);
  EXPECT_EQ(ResolveName(Text::of("."), path), kNoFailure);
  EXPECT_EQ(std::string(path.bytes), ".");
}
