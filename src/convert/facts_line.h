// zembrix-convert --facts: what a reading of a patch found, as one line of JSON for a program that
// shows it (the page): what the patch names, what the file is, how the patch sees it and why it
// was refused. Null where the patch did not tell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/patch_pair.h"
#include "formats/patch_formats.h"
#include "text/text_helpers.h"

// The facts of a patch read against a file of `size` bytes; where `fitted`, through its view
// (and what the file showed where the patch fits no view). `checksums`: the JSON of a ROM's
// checksums in what the patch makes, where they were looked at; where `sums`, the patch's and the
// file's CRC-32, MD5 and SHA-1 as far as they were read.
std::string FactsLine(const PatchFacts& facts, uint64_t size, const Fitted* fitted = nullptr,
                      std::string_view checksums = "null", const FactSums* sums = nullptr);
