// A string's bytes as the patch formats take them: a span, and a file with no host behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/patch_source.h"

inline std::span<const uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// `name` is the file's name as a VCDIFF patch gives it.
inline PatchSource Whole(const std::string& bytes, std::string_view name = {}) {
  PatchSource whole;
  whole.bytes = Span(bytes);
  whole.name = name;
  return whole;
}
