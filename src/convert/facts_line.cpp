// zembrix-convert --facts: a reading of a patch as one line of JSON.
#include "convert/facts_line.h"

namespace {

// Appended, not "\"" + text + "\"": GCC 12 takes that insertion at the front for an overlapping
// copy at -O3 (-Wrestrict).
std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string Crc(bool known, uint32_t value) { return known ? Quoted(CrcText(value)) : std::string("null"); }

std::string File(bool known, uint64_t size, bool crcKnown, uint32_t crc) {
  if (!known) return "null";
  return "{\"size\":" + std::to_string(size) + ",\"crc\":" + Crc(crcKnown, crc) + "}";
}

// A file's sums: the CRC-32 as the other CRC-32s are shown, MD5 and SHA-1 in lower-case hex as
// the common tools print them.
std::string Sums(bool read, const FileSums& sums) {
  if (!read) return "null";
  return "{\"crc\":" + Quoted(CrcText(sums.crc)) + ",\"md5\":" + Quoted(DigestText(sums.md5)) +
         ",\"sha1\":" + Quoted(DigestText(sums.sha1)) + "}";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// A value of an EBP patch's JSON: a string as a string, any other value as the patch has it.
std::string Told(const PatchFacts::Ebp::Value& value);

// Why the patch was refused, as the page tells it apart: damaged, for another file, or changing
// the size; null for no refusal, or another.
std::string Refused(const Finding& finding) {
  if (finding.refusal == Refusal::damaged) return "\"damaged\"";
  if (finding.refusal == Refusal::sizeChange) return "\"resizes\"";
  if (finding.misfit()) return "\"misfit\"";
  return "null";
}

}  // namespace

namespace {

// What the patch says of itself (PPF: its description, and its FILE_ID.DIZ text on the lines
// after it); null where it says nothing.
std::string Description(const PatchFacts& facts) {
  const PatchFacts::Ppf& ppf = facts.ppf;
  std::string text = ppf.description;
  if (ppf.dizRead && !ppf.diz.empty()) text += (text.empty() ? "" : "\n") + ppf.diz;
  return text.empty() ? std::string("null") : JsonString(text);
}

}  // namespace

std::string FactsLine(const PatchFacts& facts, uint64_t size, const Fitted* fitted, std::string_view checksums,
                      const FactSums* sums) {
  // The reading's format: one told by the patch's file name is not told by its bytes.
  const PatchFormatRow* format = facts.finding.refusal == Refusal::noPatch ? nullptr : &FormatRow(facts.format);
  static const Fitted kAsItIs;
  const Fitted& read = fitted != nullptr ? *fitted : kAsItIs;
  const SourceView& view = read.view;
  if (fitted != nullptr) size = view.source.size();
  const FileView* header = view.view != nullptr && view.view->kind == ViewKind::header ? view.view : nullptr;
  // What became of the header: put before FILE, left out of what is written, or kept.
  const char* choice = view.added ? "add" : read.headerDropped ? "remove" : "skip";
  const FileView* order = view.view != nullptr && view.view->kind == ViewKind::order ? view.view : nullptr;
  const PatchFacts::Sealed& sealed = facts.sealed;
  std::string line = "{\"format\":" + (format == nullptr ? std::string("null") : Quoted(format->name));
  line += ",\"patchCrc\":" + Crc(sealed.read, sealed.ownCrc);
  line += ",\"source\":" + File(sealed.named, sealed.source.size, true, sealed.source.crc);
  line += ",\"target\":" + File(sealed.named, sealed.target.size, true, sealed.target.crc);
  // FILE's CRC-32 where the reading took it, or, read as it is, where its sums were read.
  static const FactSums kNone;
  const FactSums& taken = sums != nullptr ? *sums : kNone;
  bool asItIs = view.plain() && taken.fileRead;
  line +=
      ",\"file\":" + File(true, size, facts.fileCrcRead || asItIs, facts.fileCrcRead ? facts.fileCrc : taken.file.crc);
  line += std::string(",\"backwards\":") + Bool(facts.backwards);
  line += ",\"header\":" + (header == nullptr
                                ? std::string("null")
                                : "{\"kind\":" + Quoted(header->name) + ",\"size\":" + std::to_string(header->length) +
                                      ",\"choice\":" + Quoted(choice) + "}");
  line += ",\"order\":" + (order == nullptr ? std::string("null") : Quoted(order->name));
  line += std::string(",\"patchedAlready\":") + Bool(read.madeAlready);
  line += std::string(",\"reversible\":") + Bool(read.reversible);
  line += ",\"refused\":" + Refused(facts.finding);
  line += ",\"makes\":" +
          (facts.finding.refusal == Refusal::sizeChange ? std::to_string(facts.finding.made) : std::string("null"));
  line += std::string(",\"unchecked\":") + Bool(facts.unchecked.is);
  line += ",\"names\":" + (facts.vcdiff.names.empty() ? std::string("null") : JsonString(facts.vcdiff.names));
  line += ",\"title\":" + Told(facts.ebp.title);
  line += ",\"author\":" + Told(facts.ebp.author);
  line += ",\"description\":" + (facts.ebp.description.given ? Told(facts.ebp.description) : Description(facts));
  line += ",\"checksums\":";
  line += checksums;
  line += ",\"patchSums\":" + Sums(taken.patchRead, taken.patch);
  line += ",\"fileSums\":" + Sums(taken.fileRead, taken.file);
  return line + "}";
}

namespace {

// JSON with every character past ASCII as a \u escape (a pair of them past U+FFFF), so that the
// line reaches a program as it is whatever the console does with other bytes. The text is UTF-8,
// as the reading checked.
std::string AsciiJson(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  auto escape = [&out](uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[unit >> shift & 15];
  };
  for (size_t i = 0; i < json.size();) {
    auto lead = static_cast<unsigned char>(json[i]);
    if (lead < 0x80) {
      out += json[i++];
      continue;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < json.size(); ++k) code = code << 6 | (json[i + k] & 0x3F);
    i += length;
    if (code < 0x10000) {
      escape(code);
    } else {
      escape(0xD800 + ((code - 0x10000) >> 10));
      escape(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Told(const PatchFacts::Ebp::Value& value) {
  if (!value.given) return "null";
  return AsciiJson(value.text ? JsonString(value.value) : value.value);
}

}  // namespace
