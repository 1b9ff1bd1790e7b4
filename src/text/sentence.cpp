// The family's messages as whole sentences with blanks.
#include "text/sentence.h"

namespace {

std::string_view TextOf(const Blank& blank) { return blank.text; }
std::string_view TextOf(std::string_view blank) { return blank; }

// Hands `form` to `put` piece by piece: its text between the marks as it is, each %s as the next
// of `blanks`.
template <typename Blanks, typename Put>
void FillForm(std::string_view form, const Blanks& blanks, Put put) {
  auto next = blanks.begin();
  size_t at = 0;
  while (at < form.size()) {
    size_t mark = form.find('%', at);
    // A % at the very end stands as it is written.
    if (mark == std::string_view::npos || mark + 1 == form.size()) return put(form.substr(at));
    put(form.substr(at, mark - at));
    char kind = form[mark + 1];
    if (kind == 's') {
      if (next != blanks.end()) put(TextOf(*next++));
    } else {
      // "%%" is a percent sign; a % before anything else stands as it is written.
      put(form.substr(kind == '%' ? mark + 1 : mark, kind == '%' ? 1 : 2));
    }
    at = mark + 2;
  }
}

}  // namespace

std::string Sentence(std::string_view form, std::initializer_list<Blank> blanks) {
  return Sentence(form, std::span<const Blank>(blanks.begin(), blanks.size()));
}

std::string Sentence(std::string_view form, std::span<const Blank> blanks) {
  std::string out;
  out.reserve(form.size() + 16 * blanks.size());
  FillForm(form, blanks, [&out](std::string_view piece) { out += piece; });
  return out;
}

Text SentenceText(std::string_view form, std::initializer_list<std::string_view> blanks) {
  Text out;
  FillForm(form, blanks, [&out](std::string_view piece) { out.append(piece); });
  return out;
}
