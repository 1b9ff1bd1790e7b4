// Shared pieces of the end-to-end cases: the family's programs run in a scratch dir, and the
// script's lines as the patcher reads them and as zembrix-diff and zembrix-convert write them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"

inline constexpr char kZembrix[] = ZEMBRIX_BINARY;
inline constexpr char kCheck[] = ZEMBRIX_CHECK_BINARY;
inline constexpr char kDiff[] = ZEMBRIX_DIFF_BINARY;
inline constexpr char kConvert[] = ZEMBRIX_CONVERT_BINARY;

// The formats --to takes, as the usage lines name them.
inline const std::string kToFormats = "ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba";
// The usage lines zembrix-convert and zembrix-diff print after a refusal, each after a line end.
inline const std::string kConvertUsage =
    "\nusage: zembrix-convert [--name NAME] [--header skip] [--reverse] [--fix-checksum] [--facts] [-o FILE] PATCH "
    "FILE "
    "| --apply NEW [--header skip|remove|add] [--reverse] [--fix-checksum] [--facts] PATCH... FILE | --to " +
    kToFormats + " [--meta KEY=TEXT]... [--file NAME] [-o FILE] | --help | --version\n";
inline const std::string kDiffUsage =
    "\nusage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW | --to " + kToFormats +
    " [-1 ... -9] [-S lzma|none|djw] [--meta KEY=TEXT]... [-o FILE] OLD NEW | --to " + kToFormats +
    " --chain [--chain-conflicts later-wins] [--meta KEY=TEXT]... [-o FILE] PATCH... FILE | --help | --version\n";

// zembrix-convert's output with its line of facts told without FILE's CRC-32 and without the
// sums of the patch and of FILE as files, for the tests of a format's own keys (the converter's
// facts tests hold those).
inline std::string FactsWithoutSums(std::string text) {
  for (const std::string key : {",\"patchSums\":", ",\"fileSums\":"}) {
    size_t at = text.find(key);
    if (at == std::string::npos) continue;
    size_t value = at + key.size();
    size_t end = text.compare(value, 4, "null") == 0 ? value + 4 : text.find('}', value) + 1;
    text.erase(at, end - at);
  }
  const std::string file = "\"file\":{\"size\":";
  size_t at = text.find(file);
  if (at != std::string::npos) {
    size_t crc = text.find(",\"crc\":\"", at);
    size_t close = text.find('}', at);
    if (crc != std::string::npos && crc < close) text.replace(crc, close - crc, ",\"crc\":null");
  }
  return text;
}

inline RunResult RunScript(const ScratchDir& dir, const std::string& script, const RunOptions& options = {}) {
  dir.write("ZEMBRIX.PAT", script);
  return RunProgram(kZembrix, dir.path(), options);
}

inline RunResult Convert(const ScratchDir& dir, std::vector<std::string> args) {
  return RunProgram(kConvert, dir.path(), {.args = std::move(args)});
}

// The count and verdict lines that close every run the program ends by itself.
inline std::string Verdict(int errors) {
  return std::to_string(errors) + " Error(s) occurred!\n" +
         (errors == 0 ? "File patched successfully\n" : "Patching may be incorrect!\n");
}

// A name as the patcher shows it: upper-cased, a to z only.
inline std::string UpperOf(std::string text) {
  for (auto& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

// Script lines with carriage return and line feed after each.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string script;
  for (const auto& line : lines) script += line + "\r\n";
  return script;
}

// The command lines of a script: every line that is no comment.
inline std::string Commands(const std::string& script) {
  std::string out;
  for (size_t start = 0; start < script.size();) {
    size_t end = script.find("\r\n", start);
    if (end == std::string::npos) end = script.size();
    if (script[start] != ';') out += script.substr(start, end - start) + "\n";
    start = end + 2;
  }
  return out;
}
