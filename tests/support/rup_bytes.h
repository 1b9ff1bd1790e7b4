// The bytes the tests build RUP patches of, from the format's facts: its numbers, its header, a
// file's command with its MD5s and overflow, XOR records, and a whole patch of one file.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "checksum/md5.h"

inline std::string Md5Bytes(const std::string& bytes) {
  Md5 md5;
  Md5Start(md5);
  Md5Update(md5, bytes.data(), bytes.size());
  unsigned char digest[kMd5Size];
  Md5Finish(md5, digest);
  return {reinterpret_cast<const char*>(digest), kMd5Size};
}

inline std::string Md5Hex(const std::string& bytes) {
  std::string raw = Md5Bytes(bytes);
  std::string hex;
  for (unsigned char c : raw) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

// A number: a count byte, then the bytes, the least significant first.
inline std::string Num(uint64_t n) {
  std::string digits;
  for (; n != 0; n >>= 8) digits += static_cast<char>(n & 0xFF);
  return std::string(1, static_cast<char>(digits.size())).append(digits);
}

// The header: the magic, UTF-8, and the text fields (an author's name here), 2048 bytes in all.
inline std::string RupHeader() {
  std::string header(2048, '\0');
  header.replace(0, 16,
                 std::string_view("NINJA2\x01"
                                  "an author"));
  return header;
}

inline std::string Masked(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += static_cast<char>(c ^ 0xFF);
  return out;
}

// A file's command for `source` to `target`, named `name`: its overflow as the sizes need it.
inline std::string FileCommand(const std::string& source, const std::string& target, const std::string& name = "") {
  // (Appended in turn: GCC 12 at -O3 takes a text put before a string for an overlapping copy.)
  std::string command(1, '\x01');
  command.append(Num(name.size())).append(name).append(1, '\0').append(Num(source.size())).append(Num(target.size()));
  command.append(Md5Bytes(source)).append(Md5Bytes(target));
  if (source.size() < target.size())
    command.append(1, 'A').append(Num(target.size() - source.size())).append(Masked(target.substr(source.size())));
  if (source.size() > target.size())
    command.append(1, 'M').append(Num(source.size() - target.size())).append(Masked(source.substr(target.size())));
  return command;
}

// XOR records of `source` to `target` over the part both have, one for each run of differing bytes.
inline std::string Records(const std::string& source, const std::string& target) {
  std::string records;
  size_t common = std::min(source.size(), target.size());
  for (size_t i = 0; i < common;) {
    if (source[i] == target[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    std::string x;
    for (; end < common && source[end] != target[end]; ++end) x += static_cast<char>(source[end] ^ target[end]);
    records.append(1, '\x02').append(Num(i)).append(Num(x.size())).append(x);
    i = end;
  }
  return records;
}

inline std::string Rup(const std::string& source, const std::string& target) {
  return RupHeader() + FileCommand(source, target) + Records(source, target) + std::string(1, '\0');
}
