// The family's messages as whole sentences with blanks.
#include "text/sentence.h"

std::string Sentence(std::string_view form, std::initializer_list<Blank> blanks) {
  std::string out;
  out.reserve(form.size() + 16 * blanks.size());
  const Blank* next = blanks.begin();
  for (size_t at = 0; at < form.size(); ++at) {
    if (form[at] != '%' || at + 1 == form.size()) {
      out += form[at];
      continue;
    }
    char kind = form[++at];
    if (kind == 's') {
      if (next != blanks.end()) out += (next++)->text;
    } else {
      // "%%", and a % before anything else, stand as they are written.
      if (kind != '%') out += '%';
      out += kind;
    }
  }
  return out;
}
