// EBP: an IPS patch with a JSON object after its end marker that tells the patch's title, author
// and description. The records are IPS's, read and written by the IPS reader and writer; here is
// the object: a small strict reader of JSON (bounded in depth, no allocation beyond the values
// kept) and its writer.
#include <string>
#include <string_view>

#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

// Objects and arrays inside one another deeper than this are refused, so that a patch cannot make
// the reader's recursion as deep as it is long.
constexpr int kDeepest = 64;

// The JSON text after the end marker, read from `at`; `failed` the byte where it is not JSON.
struct Json {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  int depth = 0;

  bool atEnd() const { return at >= bytes.size(); }
  uint8_t peek() const { return atEnd() ? 0 : bytes[at]; }
  void spaces() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at;
  }
  bool take(char c) {
    if (peek() != static_cast<uint8_t>(c) || atEnd()) return false;
    ++at;
    return true;
  }
};

void PutUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One UTF-8 sequence at `at` of `text`, none overlong, no surrogate, none past U+10FFFF: its
// length, or 0 where it is not one.
size_t Utf8Length(std::span<const uint8_t> text, size_t at) {
  uint8_t lead = text[at];
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() - at < length) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((text[at + i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (text[at + i] & 0x3F);
  }
  bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

bool Hex4(Json& json, uint32_t& code) {
  code = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = json.atEnd() ? -1 : HexDigit(json.peek());
    if (digit < 0) return false;
    code = code << 4 | static_cast<uint32_t>(digit);
    ++json.at;
  }
  return true;
}

// An escape after its backslash, as UTF-8; a \u of a surrogate pair both halves.
bool Escape(Json& json, std::string& text) {
  static constexpr std::string_view kFrom = "\"\\/bfnrt";
  static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
  if (json.atEnd()) return false;
  uint8_t c = json.bytes[json.at++];
  if (size_t i = kFrom.find(static_cast<char>(c)); c != 'u' && i != std::string_view::npos) {
    text += kTo[i];
    return true;
  }
  uint32_t code;
  if (c != 'u' || !Hex4(json, code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
  if (code >= 0xD800 && code <= 0xDBFF) {
    uint32_t low;
    if (!json.take('\\') || !json.take('u') || !Hex4(json, low) || low < 0xDC00 || low > 0xDFFF) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  PutUtf8(text, code);
  return true;
}

// A string after its opening quote, as the UTF-8 text it stands for.
bool String(Json& json, std::string& text) {
  for (;;) {
    if (json.atEnd()) return false;
    uint8_t c = json.peek();
    if (c == '"') {
      ++json.at;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      ++json.at;
      if (!Escape(json, text)) return false;
      continue;
    }
    size_t length = Utf8Length(json.bytes, json.at);
    if (length == 0) return false;
    text.append(reinterpret_cast<const char*>(json.bytes.data() + json.at), length);
    json.at += length;
  }
}

bool Digits(Json& json) {
  size_t from = json.at;
  while (!json.atEnd() && json.peek() >= '0' && json.peek() <= '9') ++json.at;
  return json.at > from;
}

// A number as JSON writes it: no leading zero, no lone sign or point.
bool Number(Json& json) {
  json.take('-');
  if (!json.take('0') && !(json.peek() >= '1' && json.peek() <= '9' && Digits(json))) return false;
  if (json.take('.') && !Digits(json)) return false;
  if (json.take('e') || json.take('E')) {
    if (!json.take('+')) json.take('-');
    if (!Digits(json)) return false;
  }
  return true;
}

bool Value(Json& json, std::string& shown, std::string* text);

// The members of an object after its brace, or the elements of an array after its bracket, each
// member's key and value given to `member` where there is one.
template <typename Member>
bool Items(Json& json, char close, bool keyed, std::string& shown, Member member) {
  if (++json.depth > kDeepest) return false;
  json.spaces();
  if (json.take(close)) {
    shown += close;
    --json.depth;
    return true;
  }
  for (;;) {
    std::string key;
    if (keyed) {
      json.spaces();
      if (!json.take('"') || !String(json, key)) return false;
      shown += JsonString(key);
      json.spaces();
      if (!json.take(':')) return false;
      shown += ':';
    }
    std::string value;
    std::string text;
    json.spaces();
    bool isText = json.peek() == '"';
    if (!Value(json, value, isText ? &text : nullptr)) return false;
    shown += value;
    member(key, isText, isText ? text : value);
    json.spaces();
    if (json.take(close)) break;
    if (!json.take(',')) return false;
    shown += ',';
  }
  shown += close;
  --json.depth;
  return true;
}

// One value, spaces before it skipped: `shown` as written without its spaces, `text` (where
// asked) the text of a string.
bool Value(Json& json, std::string& shown, std::string* text) {
  json.spaces();
  size_t from = json.at;
  auto none = [](std::string_view, bool, const std::string&) {};
  if (json.take('{')) {
    shown += '{';
    return Items(json, '}', true, shown, none);
  }
  if (json.take('[')) {
    shown += '[';
    return Items(json, ']', false, shown, none);
  }
  if (json.take('"')) {
    std::string own;
    std::string& into = text != nullptr ? *text : own;
    if (!String(json, into)) return false;
    shown += JsonString(into);
    return true;
  }
  for (std::string_view word : {"true", "false", "null"}) {
    if (json.bytes.size() - json.at >= word.size() &&
        std::string_view(reinterpret_cast<const char*>(json.bytes.data() + json.at), word.size()) == word) {
      json.at += word.size();
      shown += word;
      return true;
    }
  }
  if (!Number(json)) return false;
  shown.append(reinterpret_cast<const char*>(json.bytes.data() + from), json.at - from);
  return true;
}

// Whether `key` is `name` in any case: some writers capitalise the keys.
bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] | 0x20) : key[i];
    if (c != name[i]) return false;
  }
  return true;
}

// The object after the end marker, its keys that the facts keep kept there (where a key stands
// twice, the last); false with `at` where it is not one object of JSON and nothing but spaces after it.
bool ReadObject(std::span<const uint8_t> bytes, size_t from, PatchFacts::Ebp& ebp, size_t& at) {
  Json json{bytes, from};
  std::string shown;
  bool read = json.take('{');
  if (read) {
    shown += '{';
    read = Items(json, '}', true, shown, [&ebp](std::string_view key, bool isText, const std::string& value) {
      PatchFacts::Ebp::Value* kept = KeyIs(key, "title")         ? &ebp.title
                                     : KeyIs(key, "author")      ? &ebp.author
                                     : KeyIs(key, "description") ? &ebp.description
                                                                 : nullptr;
      if (kept != nullptr) *kept = {true, isText, value};
    });
  }
  if (read) json.spaces();
  at = json.at;
  return read && json.atEnd();
}

}  // namespace

bool ClaimsEbp(std::span<const uint8_t> patch) {
  size_t end;
  return IpsRecordsEnd(patch, end) && end < patch.size() && patch[end] == '{';
}

bool ReadEbp(Reading& reading) {
  size_t end;
  if (!IpsRecordsEnd(reading.cursor.bytes, end)) return ReadIps(reading);
  size_t at;
  reading.facts.ebp = {};
  if (!ReadObject(reading.cursor.bytes, end, reading.facts.ebp, at)) return reading.damaged(Damage::ebpJson, at);
  // The records are read as IPS's, up to the end marker: nothing after it is a size.
  reading.cursor.end = end;
  return ReadIps(reading);
}

std::string MakeEbp(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch) {
  std::string problem = MakeIpsRecords(old, now, false, patch);
  if (!problem.empty()) return problem;
  std::string object = "{";
  for (auto [key, value] : {std::pair{"title", &settings.meta.title}, std::pair{"author", &settings.meta.author},
                            std::pair{"description", &settings.meta.description}}) {
    if (value->empty()) continue;
    if (object.size() > 1) object += ',';
    object += JsonString(key);
    object += ':';
    object += JsonString(*value);
  }
  patch += object + "}";
  return {};
}

std::string DescribeEbp(const PatchFacts& facts, std::string_view file) {
  std::string head;
  for (auto [what, value] : {std::pair{"title", &facts.ebp.title}, std::pair{"author", &facts.ebp.author},
                             std::pair{"description", &facts.ebp.description}}) {
    if (!value->given) continue;
    head += Sentence("; the EBP patch gives its %s: %s", {what, CommentSafe(value->value)}) + kLineEnd;
  }
  return head + DescribeUnchecked(facts, file, "an EBP");
}

bool ValidUtf8(std::string_view text) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t length = Utf8Length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view SetMeta(std::string_view value, MakeSettings::Meta& meta) {
  size_t equals = value.find('=');
  std::string_view key = value.substr(0, equals);
  std::string* kept = key == "title"         ? &meta.title
                      : key == "author"      ? &meta.author
                      : key == "description" ? &meta.description
                                             : nullptr;
  if (equals == std::string_view::npos || kept == nullptr) {
    return "option '--meta': its value is title=TEXT, author=TEXT or description=TEXT";
  }
  std::string_view text = value.substr(equals + 1);
  if (!ValidUtf8(text)) return "option '--meta': its text is not UTF-8";
  *kept = text;
  return {};
}
