// The family's messages as whole sentences with blanks, written once where they are said:
// Sentence("%s is damaged: %s at byte %s", {patch, what, at}) fills each %s in turn with the next
// blank, text as it is and a number in decimal; "%%" is a percent sign. A sentence is found by
// grep as it stands in the code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/text.h"

// One blank's text: a text as it is, a number in decimal.
struct Blank {
  std::string text;

  Blank(std::string_view value) : text(value) {}
  Blank(const std::string& value) : text(value) {}
  Blank(const char* value) : text(value) {}
  template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool> &&
                                                         !std::is_same_v<Number, char>>>
  Blank(Number value) : text(std::to_string(value)) {}
};

// `form` with its blanks filled. A blank too many is left out; one too few leaves its %s empty.
std::string Sentence(std::string_view form, std::initializer_list<Blank> blanks);
// The same with blanks gathered as a table says (zembrix-check's notes).
std::string Sentence(std::string_view form, std::span<const Blank> blanks);
// The same as a Text, cut at its 255 bytes, with text blanks only: a line that must be made
// without asking for memory (the one that says there is none).
Text SentenceText(std::string_view form, std::initializer_list<std::string_view> blanks);
