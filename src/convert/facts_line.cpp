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

// Why the patch was refused, as the page tells it apart: damaged, for another file, or changing
// the size; null for no refusal, or another.
std::string Refused(const Finding& finding) {
  if (finding.refusal == Refusal::damaged) return "\"damaged\"";
  if (finding.refusal == Refusal::sizeChange) return "\"resizes\"";
  if (finding.misfit()) return "\"misfit\"";
  return "null";
}

}  // namespace

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string FactsLine(std::span<const uint8_t> patch, const PatchFacts& facts, uint64_t size, const Fitted* fitted,
                      const FactSums* sums) {
  const PatchFormatRow* format = FormatOfPatch(patch);
  static const Fitted kAsItIs;
  const Fitted& read = fitted != nullptr ? *fitted : kAsItIs;
  const SourceView& view = read.view;
  if (fitted != nullptr) size = view.source.size();
  const FileView* header = view.header() != 0 ? view.view : nullptr;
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
  line += ",\"header\":" + (header == nullptr ? std::string("null")
                                              : "{\"kind\":" + Quoted(header->name) +
                                                    ",\"size\":" + std::to_string(header->length) + "}");
  line += ",\"order\":" + (order == nullptr ? std::string("null") : Quoted(order->name));
  line += std::string(",\"patchedAlready\":") + Bool(read.madeAlready);
  line += std::string(",\"reversible\":") + Bool(read.reversible);
  line += ",\"refused\":" + Refused(facts.finding);
  line += ",\"makes\":" +
          (facts.finding.refusal == Refusal::sizeChange ? std::to_string(facts.finding.made) : std::string("null"));
  line += std::string(",\"unchecked\":") + Bool(facts.unchecked.is);
  line += ",\"names\":" + (facts.vcdiff.names.empty() ? std::string("null") : JsonString(facts.vcdiff.names));
  line += ",\"patchSums\":" + Sums(taken.patchRead, taken.patch);
  line += ",\"fileSums\":" + Sums(taken.fileRead, taken.file);
  return line + "}";
}
