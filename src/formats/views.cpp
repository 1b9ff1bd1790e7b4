// The views of a file: past a copier header, or in another N64 byte order.
#include "formats/views.h"

#include <algorithm>

namespace {

PatchSource Within(const PatchSource& file, uint64_t skip, uint32_t order) {
  PatchSource view = file;
  view.bytes = file.bytes.subspan(static_cast<size_t>(skip));
  view.start = file.start + skip;
  view.order = order;
  return view;
}

}  // namespace

bool CarriesHeader(const FileView& header, uint64_t size, std::span<const uint8_t> first) {
  if (header.kind != ViewKind::header || size <= header.length) return false;
  if (header.start.empty()) return size % 1024 == header.length;
  return first.size() >= header.start.size() &&
         std::equal(header.start.begin(), header.start.end(), first.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

std::string HeaderKindsOf(uint64_t length) {
  std::string kinds;
  for (const FileView& view : kFileViews) {
    if (view.kind == ViewKind::header && view.length == length)
      kinds += (kinds.empty() ? "" : " or ") + std::string(view.name);
  }
  return kinds;
}

std::string HeaderKindList() {
  std::string kinds;
  for (const FileView& view : kFileViews) {
    if (view.kind == ViewKind::header) kinds += (kinds.empty() ? "" : ", ") + std::string(view.name);
  }
  return kinds;
}

void SourceView::toFile(std::vector<ByteChange>& changes) const {
  if (plain()) return;
  for (ByteChange& c : changes) c.offset = static_cast<uint32_t>((c.offset ^ source.order) + header());
  std::sort(changes.begin(), changes.end(),
            [](const ByteChange& a, const ByteChange& b) { return a.offset < b.offset; });
}

bool HeaderView(const PatchSource& file, SourceView& view) {
  for (const FileView& header : kFileViews) {
    if (!CarriesHeader(header, file.size(), file.bytes.first(std::min<size_t>(file.bytes.size(), 4)))) continue;
    view = {Within(file, header.length, 0), &header};
    return true;
  }
  return false;
}

std::vector<SourceView> OtherViews(const PatchSource& file) {
  std::vector<SourceView> views;
  SourceView headerless;
  if (HeaderView(file, headerless)) views.push_back(headerless);
  if (file.size() < 4 || file.size() % 4 != 0) return views;
  for (const FileView& order : kFileViews) {
    if (order.kind == ViewKind::order) views.push_back({Within(file, 0, order.order), &order});
  }
  return views;
}
