// The script reader on real files: line ends, buffer borders, Ctrl-Z and the 255-byte cut.
#include "io/script_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

std::vector<std::string> ReadAll(const std::string& bytes) {
  ScratchDir dir;
  dir.write("S", bytes);
  ScriptReader reader;
  EXPECT_EQ(reader.open(Text::of(dir.at("S"))), kNoFailure);
  std::vector<std::string> lines;
  bool end = false;
  while (reader.atEnd(end) == kNoFailure && !end) {
    Text line;
    EXPECT_EQ(reader.readLine(line), kNoFailure);
    lines.emplace_back(line.view());
    if (lines.size() > 1000) break;
  }
  EXPECT_EQ(reader.close(), kNoFailure);
  return lines;
}

struct ReaderCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

}  // namespace

TEST(ScriptReader, SplitsLinesByTheReadersRules) {
  std::string at127 = std::string(127, 'x');
  const ReaderCase cases[] = {
      {"empty file", "", {}},
      {"Ctrl-Z first",
       "\x1a"
       "A=1\r\n",
       {}},
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"lone CR", "A\rB\r", {"A", "B"}},
      {"LF alone is a byte", "A\nB\n", {"A\nB\n"}},
      {"LF CR", "A\n\rB", {"A\n", "B"}},
      {"last line without end", "A\r\nB", {"A", "B"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"Ctrl-Z in a line",
       "A\r\nB\r\nC\x1a"
       "D\r\nE\r\n",
       {"A", "B", "C"}},
      {"Ctrl-Z after a line end", "A\r\n\x1a\r\nB", {"A"}},
      {"NUL and high bytes", std::string("A\0\xff\t\r\n", 6), {std::string("A\0\xff\t", 4)}},
      {"CR as 128th byte, LF in the next fill", at127 + "\r\nB\r\n", {at127, "B"}},
      {"CR as 128th byte, no LF", at127 + "\rB", {at127, "B"}},
      {"LF alone as 129th byte", at127 + "\r\n\nB", {at127, "\nB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.what;
}

TEST(ScriptReader, CutsLongLinesAt255Bytes) {
  std::string long300 = std::string(200, 'a') + std::string(100, 'b');
  EXPECT_EQ(ReadAll(long300 + "\r\nNEXT\r\n"), (std::vector<std::string>{long300.substr(0, 255), "NEXT"}));
  std::string exact = std::string(255, 'c');
  EXPECT_EQ(ReadAll(exact + "\r\nNEXT"), (std::vector<std::string>{exact, "NEXT"}));
  // A Ctrl-Z in the dropped part still ends the script.
  EXPECT_EQ(ReadAll(long300 + "\x1a"
                              "\r\nNEXT"),
            (std::vector<std::string>{long300.substr(0, 255)}));
  // Bytes past the cut never become a line of their own, line feeds included.
  std::string lfOnly;
  for (int i = 0; i < 40; ++i) lfOnly += "LINE=" + std::to_string(i) + "\n";
  EXPECT_EQ(ReadAll(lfOnly), (std::vector<std::string>{lfOnly.substr(0, 255)}));
}

// A script held whole (zembrix-diff reads a script of a chain so) is split into the lines the
// reader hands over, at every kind of line end, cut and buffer border.
TEST(ScriptReader, AScriptHeldWholeHasTheLinesTheReaderReads) {
  const std::string long300 = std::string(200, 'a') + std::string(100, 'b');
  const std::string at127 = std::string(127, 'x');
  const std::string pieces[] = {
      "A=1", "\r",  "\n", "\r\n", std::string(1, '\x1a'), std::string(1, '\0'), long300, std::string(255, 'c'),
      at127, "\xff"};
  std::vector<std::string> scripts = {""};
  // Every pair and triple of pieces, so that each kind of end meets each kind of line.
  for (const std::string& a : pieces) {
    for (const std::string& b : pieces) {
      scripts.push_back(a + b);
      for (const std::string& c : pieces) scripts.push_back(a + b + c);
    }
  }
  for (const std::string& script : scripts) {
    std::vector<std::string> held;
    size_t at = 0;
    for (Text line; NextScriptLine(script, at, line);) held.emplace_back(line.view());
    EXPECT_EQ(held, ReadAll(script)) << script;
  }
}

TEST(ScriptReader, ReadsInBlocksOf128BytesAtTheMomentItNeedsThem) {
  // Nothing is read at the open, and each fill takes the next 128 bytes as they are then: a
  // change to the file in place shows exactly from the first byte not yet in the buffer.
  ScratchDir dir;
  dir.write("S", std::string(300, 'a') + "\r\n");
  auto rewrite = [&](const std::string& bytes) {
    int fd = open(dir.at("S").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  ScriptReader reader;
  ASSERT_EQ(reader.open(Text::of(dir.at("S"))), kNoFailure);
  rewrite(std::string(1, 'c').append(299, 'b'));
  bool end;
  ASSERT_EQ(reader.atEnd(end), kNoFailure);
  rewrite(std::string(300, 'd'));
  Text line;
  ASSERT_EQ(reader.readLine(line), kNoFailure);
  EXPECT_EQ(std::string(line.view()), std::string(1, 'c').append(127, 'b').append(127, 'd'));
  EXPECT_EQ(reader.close(), kNoFailure);
}

TEST(ScriptReader, ReportsOpenFailuresAndUseWhenClosed) {
  ScratchDir dir;
  ScriptReader reader;
  EXPECT_EQ(reader.open(Text::of(dir.at("MISSING"))), kFileNotFound);
  EXPECT_EQ(reader.open(Text::of(dir.at("NO/SCRIPT"))), kPathNotFound);
  bool end;
  EXPECT_EQ(reader.atEnd(end), kFileNotOpen);
  EXPECT_EQ(reader.close(), kFileNotOpen);
}
