// The views of a file: past a copier header, or in another N64 byte order.
#include "formats/views.h"

#include <algorithm>

namespace {

// The view shares the file's bytes instead of copying them, so `skip` may not exceed their count.
// `start` adds up when a view is taken of a view, while `order` replaces the file's own.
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
  // A header without start bytes is told by size alone: at a length of 512, a file of 1536 bytes
  // matches, as 1536 % 1024 is 512.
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

const FileView& HeaderToAdd(uint64_t length, uint64_t size) {
  const FileView* chosen = nullptr;
  std::string bytes;
  for (const FileView& view : kFileViews) {
    if (view.kind != ViewKind::header) continue;
    bool made = MadeHeader(view, size, bytes);
    // With no length given, the last header with a piece count that fits `size` wins. Otherwise a
    // header that can be made replaces one of the same length that cannot, which stays only as a
    // fallback.
    if (length == 0 ? made && view.piece != 0 : view.length == length && (made || chosen == nullptr)) chosen = &view;
  }
  // The table's first header, SNES's, is zero bytes alone: it can be put before any file.
  return chosen != nullptr ? *chosen : kFileViews[0];
}

bool MadeHeader(const FileView& header, uint64_t size, std::string& bytes) {
  if (header.kind != ViewKind::header || *header.holds != '\0') return false;
  bytes.assign(header.start);
  if (header.piece != 0) {
    uint64_t pieces = size / header.piece;
    // The count must fit one byte: with pieces of 16384, a size of 49152 gives 3, and 40960 is
    // refused.
    if (size % header.piece != 0 || pieces == 0 || pieces > 255) return false;
    bytes += static_cast<char>(pieces);
  }
  bytes.resize(static_cast<size_t>(header.length), '\0');
  return true;
}

void SourceView::toFile(std::vector<ByteChange>& changes) const {
  if (plain()) return;
  // With an order of 3, offsets 4 and 5 become 7 and 6, so the changes need sorting again
  // afterwards.
  for (ByteChange& c : changes) c.offset = static_cast<uint32_t>((c.offset ^ source.order) + header());
  std::sort(changes.begin(), changes.end(),
            [](const ByteChange& a, const ByteChange& b) { return a.offset < b.offset; });
}

bool HeaderView(const PatchSource& file, SourceView& view) {
  for (const FileView& header : kFileViews) {
    // `first` may not ask for more bytes than the span has, and a start longer than four bytes
    // would never match here.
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
  // Reordering stays inside four-byte words: in a file of 6 bytes, offset 4 with an order of 3
  // would give 7, past the end.
  if (file.size() < 4 || file.size() % 4 != 0) return views;
  for (const FileView& order : kFileViews) {
    if (order.kind == ViewKind::order) views.push_back({Within(file, 0, order.order), &order});
  }
  return views;
}
