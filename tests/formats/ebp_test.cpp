// EBP: an IPS patch with a JSON object after its end marker. The object's reading (strings and
// their escapes, values of every kind, what is not JSON), how it is told from IPS, its records
// applied as IPS's, and the writer's patches read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "support/applied.h"
#include "support/in_memory.h"
#include "support/patch_bytes.h"

namespace {

// Eight bytes, so that `kBody`, which puts "xy" over "BC", gives "AxyDEFGH" at an unchanged size.
// A patch that changes the size would be refused here, and a refused patch is expected to leave
// these bytes as they are.
const std::string kFile = "ABCDEFGH";
// One record: "xy" at offset 1.
const std::string kBody = "PATCH" + Bytes({0, 0, 1, 0, 2}) + "xy" + "EOF";

// The names "P" and "F" are what the expected messages call the patch and the file, so changing
// them here breaks the text compared below.
Applied Apply(const std::string& patch, const std::string& file = kFile) {
  return ApplyToBytes(patch, file, {"P", "F"});
}

// A value as the facts keep it: given, a text, and the text or the JSON.
struct Kept {
  // False where the object has no such key at its top level; `text` is then false and `value`
  // empty.
  bool given;
  // True for a JSON string, whose `value` has its escapes resolved. False for a number, array,
  // object or word, whose `value` is JSON again.
  bool text;
  std::string value;
};

// `what` is the label of the case or field, shown on failure, as one helper serves many cases.
void ExpectKept(const PatchFacts::Ebp::Value& value, const Kept& kept, const std::string& what) {
  EXPECT_EQ(value.given, kept.given) << what;
  EXPECT_EQ(value.text, kept.text) << what;
  EXPECT_EQ(value.value, kept.value) << what;
}

// Returns the patch and hands the refusal out through `problem`, which is overwritten on each
// call. A refusal is expected to come with an empty patch, so a caller must look at `problem` to
// tell why.
std::string Made(const std::string& old, const std::string& now, const MakeSettings& settings, std::string& problem) {
  std::string patch;
  problem = MakePatch(PatchFormat::ebp, Whole(old), {Span(now), nullptr, {}}, settings, {"P", "F"}, patch);
  return patch;
}

}  // namespace

TEST(Ebp, ItsObjectGivesTitleAuthorAndDescriptionOfAnyKind) {
  struct Case {
    const char* what;
    std::string json;
    // The cases give their expectations in the order title, author, description, whatever the
    // order of the keys in their JSON.
    Kept title;
    Kept author;
    Kept description;
  };
  const std::vector<Case> cases = {
      {"the three as texts, and a key the facts do not keep",
       R"({"patcher":"P","author":"Ann","title":"Fix","description":"Two words"})",
       {true, true, "Fix"},
       {true, true, "Ann"},
       {true, true, "Two words"}},
      {"keys with capitals, spaces around everything after the brace",
       "{ \"Title\" : \"T\" ,\n\"AUTHOR\":\"A\"\t}\r\n ",
       {true, true, "T"},
       {true, true, "A"},
       {false, false, ""}},
      {"every escape, \\u as UTF-8 and a surrogate pair",
       R"({"title":"q\"b\\s\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00"})",
       {true, true, "q\"b\\s/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
       {false, false, ""},
       {false, false, ""}},
      {"UTF-8 as it stands",
       "{\"author\":\"Zo\xC3\xAB \xE2\x82\xAC\"}",
       {false, false, ""},
       {true, true, "Zo\xC3\xAB \xE2\x82\xAC"},
       {false, false, ""}},
      {"values that are no text, shown as written without spaces",
       R"({"title":-12.5e+3,"author":[ 1, {"a" : null}, "s\n" ],"description":true})",
       {true, false, "-12.5e+3"},
       {true, false, "[1,{\"a\":null},\"s\\u000a\"]"},
       {true, false, "true"}},
      {"a key given twice: the last",
       R"({"title":"one","title":"two"})",
       {true, true, "two"},
       {false, false, ""},
       {false, false, ""}},
      {"a key inside a value is not the patch's",
       R"({"x":{"title":"inner"}})",
       {false, false, ""},
       {false, false, ""},
       {false, false, ""}},
      {"an empty object", "{}", {false, false, ""}, {false, false, ""}, {false, false, ""}},
  };
  for (const auto& c : cases) {
    // The JSON follows EOF directly. A space before its brace would make the patch read as a
    // damaged IPS.
    Applied applied = Apply(kBody + c.json);
    EXPECT_EQ(applied.problem, "") << c.what;
    EXPECT_EQ(applied.facts.format, PatchFormat::ebp) << c.what;
    EXPECT_EQ(applied.result, "AxyDEFGH") << c.what;
    ExpectKept(applied.facts.ebp.title, c.title, c.what);
    ExpectKept(applied.facts.ebp.author, c.author, c.what);
    ExpectKept(applied.facts.ebp.description, c.description, c.what);
  }
}

// The byte named is where reading could not go on. That is the byte after a bad escape, so 12 for
// \x begun at 10, but the first byte of a malformed UTF-8 sequence or of an unknown word. Input
// that ends too soon is named at its end: "{" alone gives 1.
TEST(Ebp, AnObjectThatIsNotJsonIsDamageAtItsByte) {
  struct Case {
    const char* what;
    std::string json;
    size_t at;  // in the JSON
  };
  const Case cases[] = {
      {"only its brace", "{", 1},
      {"a key without a value", R"({"title":})", 9},
      {"a comma before the brace", R"({"title":"x",})", 13},
      {"a key that is no string", R"({title:"x"})", 1},
      {"bytes after the object", R"({"title":"x"} x)", 14},
      {"a second object", R"({}{})", 2},
      {"an escape that is none", R"({"title":"\x"})", 12},
      {"a lone high surrogate", R"({"title":"\ud800"})", 16},
      {"a lone low surrogate", R"({"title":"\udc00"})", 16},
      {"a \\u of three digits", R"({"title":"\u004"})", 15},
      {"a line end inside a string", "{\"title\":\"a\nb\"}", 11},
      {"a byte that is no UTF-8", "{\"title\":\"\xFF\"}", 10},
      {"an overlong sequence", "{\"title\":\"\xC0\x80\"}", 10},
      {"a surrogate in UTF-8", "{\"title\":\"\xED\xA0\x80\"}", 10},
      {"a sequence cut short", "{\"title\":\"\xE2\x82\"}", 10},
      {"a number with a leading zero", R"({"title":01})", 10},
      {"a point without digits", R"({"title":1.})", 11},
      {"a sign alone", R"({"title":-})", 10},
      {"a word that is none", R"({"title":nul})", 9},
      {"a string not closed", R"({"title":"abc)", 13},
      {"arrays 65 deep", R"({"title":)" + std::string(65, '[') + std::string(65, ']') + "}", 73},
  };
  for (const auto& c : cases) {
    Applied applied = Apply(kBody + c.json);
    // Messages count from the start of the patch, and `kBody` is 15 bytes long, so the second
    // object at 2 in the JSON is reported at byte 17.
    EXPECT_EQ(applied.problem, "P is damaged: the JSON object after the EOF marker is not valid JSON at byte " +
                                   std::to_string(kBody.size() + c.at))
        << c.what;
    EXPECT_EQ(applied.result, kFile) << c.what;
  }
  // 63 arrays inside the object make 64 levels with the object itself, and these must still be
  // read.
  std::string deep = R"({"title":)" + std::string(63, '[') + std::string(63, ']') + "}";
  EXPECT_EQ(Apply(kBody + deep).problem, "") << "arrays 64 deep";
}

TEST(Ebp, WhatFollowsTheEndMarkerTellsEbpFromIps) {
  struct Case {
    const char* what;
    std::string patch;
    PatchFormat format;
    std::string problem;
    std::string result;
  };
  // The first byte after the marker decides: a brace makes it EBP even where three bytes could be
  // an IPS size. The marker is found by walking the records, so in the last case, whose record
  // claims 9 bytes with 5 left, the "EOF{" further on counts for nothing.
  const Case cases[] = {
      {"nothing: IPS", kBody, PatchFormat::ips, "", "AxyDEFGH"},
      {"three bytes: IPS cut to that size", kBody + Bytes({0, 0, 4}), PatchFormat::ips,
       "P would make F 4 bytes long instead of 8: a patch script cannot change the size of a file", kFile},
      {"a brace: EBP", kBody + "{}", PatchFormat::ebp, "", "AxyDEFGH"},
      {"three bytes that begin with a brace: EBP, and no JSON", kBody + "{\"a", PatchFormat::ebp,
       "P is damaged: the JSON object after the EOF marker is not valid JSON at byte 18", kFile},
      {"spaces before the brace: IPS, damaged", kBody + "  {}", PatchFormat::ips,
       "P is damaged: the bytes after the EOF marker are no size at byte 15", kFile},
      {"other bytes: IPS, damaged", kBody + "[]", PatchFormat::ips,
       "P is damaged: the bytes after the EOF marker are no size at byte 15", kFile},
      {"a record cut short, a brace further on: IPS, damaged", "PATCH" + Bytes({0, 0, 1, 0, 9}) + "EOF{}",
       PatchFormat::ips, "P is damaged: a record runs past the patch's end at byte 5", kFile},
  };
  for (const auto& c : cases) {
    Applied applied = Apply(c.patch);
    EXPECT_EQ(applied.facts.format, c.format) << c.what;
    EXPECT_EQ(applied.problem, c.problem) << c.what;
    EXPECT_EQ(applied.result, c.result) << c.what;
  }
}

TEST(Ebp, ItsRecordsAreAppliedAsIpsAndNeverCutTheFile) {
  // A run, a record past the end of the file and one over another: the file grows to the
  // furthest, the later record wins.
  const std::string patch = "PATCH" + Bytes({0, 0, 6, 0, 4}) + "QRST" + Bytes({0, 0, 0, 0, 0, 0, 3, 'z'}) +
                            Bytes({0, 0, 7, 0, 1}) + "!" + "EOF" + "{}";
  // The record at offset 6 holds four bytes and so ends at 10, two past the end of `kFile`.
  Applied applied = Apply(patch);
  EXPECT_EQ(applied.problem,
            "P would make F 10 bytes long instead of 8: a patch script cannot change the size of a file");
  // With twelve bytes the same records fit. The K and L after the furthest record stay, since EBP
  // has no size that could cut them off.
  applied = Apply(patch, "ABCDEFGHIJKL");
  EXPECT_EQ(applied.problem, "");
  EXPECT_EQ(applied.result, "zzzDEFQ!STKL");
  EXPECT_TRUE(applied.facts.unchecked.is);
  // The run covers offsets 0 to 2 and QRST 6 to 9, which makes 7; the "!" at 7 falls on a byte
  // already counted.
  EXPECT_EQ(applied.facts.unchecked.written, 7u) << "each byte counted once";
}

TEST(Ebp, TheWriterPutsTheMetaAsJsonStringsThatReadBack) {
  MakeSettings settings;
  // Quotes and backslashes need an escape, and so do control characters, which the reader refuses
  // when they stand bare in a string. The two UTF-8 bytes of the ë go out unchanged.
  settings.meta = {"A \"fix\"\\", "Zo\xC3\xAB", "line one\nline two\x01"};
  std::string problem;
  std::string patch = Made(kFile, "AxyDEFGH", settings, problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(patch, kBody + R"({"title":"A \"fix\"\\","author":"Zo)" + "\xC3\xAB" +
                       R"(","description":"line one\u000aline two\u0001"})");
  Applied applied = Apply(patch);
  EXPECT_EQ(applied.problem, "");
  ExpectKept(applied.facts.ebp.title, {true, true, settings.meta.title}, "title");
  ExpectKept(applied.facts.ebp.author, {true, true, settings.meta.author}, "author");
  ExpectKept(applied.facts.ebp.description, {true, true, settings.meta.description}, "description");
  // Only what is given is written.
  settings.meta = {"", "Ann", ""};
  EXPECT_EQ(Made(kFile, "AxyDEFGH", settings, problem), kBody + R"({"author":"Ann"})");
  // Equal files need no record and no meta is given, yet the empty object is still written:
  // without its brace the patch would read as IPS.
  EXPECT_EQ(Made(kFile, kFile, {}, problem), "PATCHEOF{}");
}

TEST(Ebp, TheWriterGrowsAFileByItsLastByteAndCannotCutOne) {
  std::string problem;
  // Grown by zeros only: IPS would say the size after its end marker, which EBP has not.
  std::string patch = Made(kFile, kFile + std::string(3, '\0'), {}, problem);
  EXPECT_EQ(problem, "");
  // The new size is 11, so one zero at offset 10 is enough to reach it. Offsets 8 and 9 have no
  // record, as growing fills them with zeros.
  EXPECT_EQ(patch, "PATCH" + Bytes({0, 0, 10, 0, 1, 0}) + "EOF{}");
  patch = Made(kFile, kFile + "xy" + std::string(2, '\0'), {}, problem);
  // "xy" takes offsets 8 and 9; of the two zeros after it only the last, at 11, is written.
  EXPECT_EQ(patch, "PATCH" + Bytes({0, 0, 8, 0, 2}) + "xy" + Bytes({0, 0, 11, 0, 1, 0}) + "EOF{}");
  patch = Made(kFile, "ABC", {}, problem);
  EXPECT_EQ(problem,
            "EBP patches cannot make a file shorter, and NEW has 3 bytes where OLD has 8: IPS, UPS, BPS, VCDIFF, RUP, "
            "APS-N64 and APS-GBA can");
  EXPECT_EQ(patch, "");
  // The last byte at the offset that reads as the end marker is written from the byte before.
  std::string old(0x454F40, 'a');
  // The new size is 0x454F47, so the last byte stands at 0x454F46, whose three bytes spell "EOF".
  // A record there would end the patch for a reader, hence one of two zeros from 0x454F45.
  std::string now = old + std::string(7, '\0');
  patch = Made(old, now, {}, problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(patch, "PATCH" + Bytes({0x45, 0x4F, 0x45, 0, 2, 0, 0}) + "EOF{}");
}

// Some flips leave a valid patch, such as one that turns the record's "x" into another letter, so
// an empty problem is accepted. What must hold for each bit is a message without a line end, and
// an untouched file whenever there is a message.
TEST(Ebp, APatchWithABitFlippedGivesOneLineOrItsChanges) {
  const std::string patch = kBody + R"({"title":"T\u00e9","author":[1,{"a":true}],"description":"d"})";
  for (size_t bit = 0; bit < patch.size() * 8; ++bit) {
    std::string flipped = patch;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    Applied applied = Apply(flipped);
    EXPECT_EQ(applied.problem.find('\n'), std::string::npos) << bit;
    if (!applied.problem.empty()) {
      EXPECT_EQ(applied.result, kFile) << bit;
    }
    // A flip in the object's braces, quotes, colons or commas is damage.
    char c = patch[bit / 8];
    // The strings in this JSON hold none of these characters, so each one found after `kBody` is
    // part of the object's structure. A patch with a comma or brace inside a string would break
    // that.
    bool structural = bit / 8 >= kBody.size() && (c == '{' || c == '}' || c == ':' || c == ',' || c == '[');
    if (structural) {
      EXPECT_NE(applied.problem, "") << bit;
    }
  }
}
