// The pairs of files the tests of the patch maker make patches of, and the settings they make
// them with.
#include "support/maker_pairs.h"

#include <iterator>
#include <random>

#include "support/scratch_dir.h"

namespace {

constexpr size_t kKiB = 1024;

// Every byte changed for another, `count` of them, here and there.
void Edit(std::string& bytes, int count, unsigned seed) {
  std::mt19937 random(seed);
  for (int n = 0; n < count && !bytes.empty(); ++n) {
    size_t at = random() % bytes.size();
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
  }
}

std::string Repeated(const std::string& bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

// (A) edits, a block rewritten, a block moved further on, and bytes appended.
MakerPair EditedRewrittenMovedAppended() {
  MakerPair pair{
      "edits, a rewritten block, a moved block and bytes appended", CodeBytes(96 * kKiB, 64 * kKiB), {}, 8 * kKiB};
  std::string& now = pair.now = pair.old;
  Edit(now, 24, 1);
  now.replace(10 * kKiB, 2 * kKiB, TextBytes(2 * kKiB, 2));
  std::string moved = now.substr(30 * kKiB, 4 * kKiB);
  now.erase(30 * kKiB, 4 * kKiB);
  now.insert(66 * kKiB, moved);
  now += TextBytes(3 * kKiB, 3);
  return pair;
}

// (C) a block of text every 8 KiB, and edits.
MakerPair BlockEveryFewKiB() {
  MakerPair pair{"a block inserted every 8 KiB and small edits", CodeBytes(96 * kKiB, 320 * kKiB), {}, 3 * kKiB};
  std::string& now = pair.now = pair.old;
  for (size_t at = 88 * kKiB; at > 0; at -= 8 * kKiB) now.insert(at, TextBytes(96, static_cast<unsigned>(at)));
  Edit(now, 16, 5);
  return pair;
}

// (D) one block in the middle, and edits.
MakerPair BlockInTheMiddle() {
  MakerPair pair{"a block inserted in the middle and edits", TextBytes(96 * kKiB, 6), {}, 8 * kKiB};
  std::string& now = pair.now = pair.old;
  now.insert(48 * kKiB, CodeBytes(5 * kKiB, 1024 * kKiB));
  Edit(now, 12, 7);
  return pair;
}

// (E) the same size, bytes changed all over.
MakerPair ScatteredBytes() {
  MakerPair pair{"the same size, scattered bytes", CodeBytes(96 * kKiB, 512 * kKiB), {}, 4 * kKiB};
  pair.now = pair.old;
  Edit(pair.now, 300, 8);
  return pair;
}

// A run longer than an IPS run record's count, and one of another value in OLD's place.
MakerPair LongRuns() {
  MakerPair pair{"long runs", CodeBytes(80 * kKiB, 0), {}, 400};
  pair.now = pair.old;
  pair.now.replace(1000, 70000, std::string(70000, '\xFF'));
  pair.now.replace(72000, 300, std::string(300, 'r'));
  return pair;
}

}  // namespace

std::string CodeBytes(size_t size, size_t from) {
  static const std::string program = ScratchDir::Slurp("/proc/self/exe");
  if (program.empty()) return TextBytes(size, static_cast<unsigned>(from));
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = program[(from + i) % program.size()];
  return bytes;
}

std::string TextBytes(size_t size, unsigned seed) {
  static const char* const kWords[] = {
      "the",   "patch", "file",  "byte",   "offset", "window", "copy",  "source", "target", "of",     "and",
      "a",     "to",    "in",    "is",     "with",   "from",   "made",  "old",    "new",    "run",    "record",
      "check", "size",  "block", "length", "where",  "each",   "every", "that",   "which",  "writes", "reads",
  };
  std::mt19937 random(seed);
  std::string text;
  for (int words = 0; text.size() < size; ++words) {
    text += kWords[random() % std::size(kWords)];
    text += words % 11 == 10 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

std::vector<MakerPair> MakerPairs() {
  std::string shortened = CodeBytes(64 * kKiB, 768 * kKiB);
  std::string cut = shortened.substr(0, 40 * kKiB);
  Edit(cut, 8, 9);
  std::string grown = TextBytes(20 * kKiB, 10);
  return {
      EditedRewrittenMovedAppended(),
      BlockEveryFewKiB(),
      BlockInTheMiddle(),
      ScatteredBytes(),
      {"OLD empty", "", TextBytes(3 * kKiB, 11), 4 * kKiB},
      {"NEW empty", CodeBytes(10 * kKiB, 0), "", 100},
      {"both empty", "", "", 100},
      {"identical files", CodeBytes(40 * kKiB, 128 * kKiB), CodeBytes(40 * kKiB, 128 * kKiB), 100},
      {"NEW shorter, with edits", shortened, cut, 1 * kKiB},
      {"NEW the start of OLD", shortened, shortened.substr(0, 50 * kKiB), 100},
      {"a single byte", "A", "B", 100},
      LongRuns(),
      {"NEW grown past OLD's end with zeros, then a byte", grown, grown + std::string(5000, '\0') + "z", 200},
      {"NEW made of repeats of itself", TextBytes(2 * kKiB, 12), Repeated(TextBytes(kKiB, 13), 64), 2 * kKiB},
  };
}

std::vector<std::string> MakerSetting::options() const {
  std::vector<std::string> options;
  // (Appended, not "-" + a string: GCC 12 at -O3 takes that for an overlapping copy.)
  if (level != 0) options.push_back(std::string(1, '-').append(std::to_string(level)));
  if (!coder.empty()) options.insert(options.end(), {"-S", coder});
  return options;
}

std::string MakerSetting::shown() const {
  std::string text = format + (level != 0 ? " -" + std::to_string(level) : " (the default level)");
  return coder.empty() ? text : text + " -S " + coder;
}

std::vector<MakerSetting> MakerSettings() {
  std::vector<MakerSetting> settings;
  for (int level : {1, 0, 9}) {
    for (const char* format : {"ips", "ups", "bps"}) settings.push_back({format, level, ""});
    for (const char* coder : {"lzma", "none", "djw"}) settings.push_back({"vcdiff", level, coder});
  }
  return settings;
}
