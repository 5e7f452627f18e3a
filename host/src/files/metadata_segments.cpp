// Implements metadata_segments.h: the APP1 (EXIF, XMP) and APP2 (ICC, in numbered chunks) segments written
// and collected, and the sink that puts them into an encoder's stream after its APP0 segment.
#include "files/metadata_segments.h"

#include <algorithm>
#include <cstring>

#include "rsimage/error.h"

namespace rsimage {

namespace {

bool starts_with(std::span<const std::byte> body, std::string_view id) {
  return body.size() >= id.size() && std::memcmp(body.data(), id.data(), id.size()) == 0;
}

// One segment: marker, a length that counts itself, the identifier and the payload.
void append_segment(std::vector<std::byte>& out, int marker, std::string_view id, std::span<const std::byte> head,
                    std::span<const std::byte> payload) {
  const size_t length = 2 + id.size() + head.size() + payload.size();
  const std::byte fields[] = {std::byte{0xff}, static_cast<std::byte>(marker), static_cast<std::byte>(length >> 8),
                              static_cast<std::byte>(length & 0xff)};
  out.insert(out.end(), std::begin(fields), std::end(fields));
  const auto* id_bytes = reinterpret_cast<const std::byte*>(id.data());
  out.insert(out.end(), id_bytes, id_bytes + id.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), payload.begin(), payload.end());
}

constexpr int kApp1 = 0xe1, kApp2 = 0xe2;

}  // namespace

std::vector<std::byte> jpeg_metadata_segments(const Metadata& metadata) {
  std::vector<std::byte> out;
  if (!metadata.exif.empty() && metadata.exif.size() <= kMaxExifBytes)
    append_segment(out, kApp1, detail::kExifId, {}, metadata.exif);
  if (!metadata.xmp.empty() && metadata.xmp.size() <= kMaxXmpBytes)
    append_segment(out, kApp1, detail::kXmpId, {}, metadata.xmp);
  if (!metadata.icc.empty() && metadata.icc.size() <= kMaxIccBytes) {
    // Each chunk names its place (from 1) and the number of chunks, so a reader can join them.
    const size_t count = (metadata.icc.size() + kIccChunkBytes - 1) / kIccChunkBytes;
    for (size_t i = 0; i < count; ++i) {
      const std::byte place[] = {static_cast<std::byte>(i + 1), static_cast<std::byte>(count)};
      const std::span<const std::byte> chunk =
          std::span(metadata.icc).subspan(i * kIccChunkBytes, std::min(kIccChunkBytes, metadata.icc.size() - i * kIccChunkBytes));
      append_segment(out, kApp2, detail::kIccId, place, chunk);
    }
  }
  return out;
}

namespace detail {

bool is_rgb_profile(std::span<const std::byte> icc) {
  return icc.size() >= 20 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
}

void JpegMetadataCollector::add(int marker, std::span<const std::byte> body) {
  if (marker == kApp1 && starts_with(body, kExifId)) {
    if (found_.exif.empty()) found_.exif.assign(body.begin() + kExifId.size(), body.end());
  } else if (marker == kApp1 && starts_with(body, kXmpId)) {
    if (found_.xmp.empty()) found_.xmp.assign(body.begin() + kXmpId.size(), body.end());
  } else if (marker == kApp2 && starts_with(body, kIccId) && body.size() >= kIccId.size() + 2 && !icc_broken_) {
    const int place = std::to_integer<int>(body[kIccId.size()]), count = std::to_integer<int>(body[kIccId.size() + 1]);
    if (icc_chunks_.empty()) icc_count_ = count;
    if (place < 1 || place > count || count != icc_count_ || icc_chunks_.contains(place)) {
      icc_broken_ = true;
      icc_chunks_.clear();
      return;
    }
    icc_chunks_[place].assign(body.begin() + kIccId.size() + 2, body.end());
  }
}

Metadata JpegMetadataCollector::finish() const {
  Metadata metadata = found_;
  if (metadata.exif.size() > kMaxExifBytes) metadata.exif.clear();
  if (metadata.xmp.size() > kMaxXmpBytes) metadata.xmp.clear();
  if (!icc_broken_ && icc_count_ > 0 && icc_chunks_.size() == static_cast<size_t>(icc_count_))
    for (const auto& [place, chunk] : icc_chunks_) metadata.icc.insert(metadata.icc.end(), chunk.begin(), chunk.end());
  if (!is_rgb_profile(metadata.icc)) metadata.icc.clear();
  return metadata;
}

void MetadataInsertingSink::write(std::span<const std::byte> bytes) {
  if (inserted_ || segments_.empty()) {
    target_.write(bytes);
    return;
  }
  head_.insert(head_.end(), bytes.begin(), bytes.end());
  if (head_.size() < 6) return;
  if (head_[0] != std::byte{0xff} || head_[1] != std::byte{0xd8} || head_[2] != std::byte{0xff} ||
      head_[3] != std::byte{0xe0})
    throw Error("encode: the stream does not start with an APP0 segment to put the metadata after");
  const size_t app0_end = 4 + (std::to_integer<size_t>(head_[4]) << 8 | std::to_integer<size_t>(head_[5]));
  if (head_.size() < app0_end) return;
  target_.write(std::span(head_).first(app0_end));
  target_.write(segments_);
  target_.write(std::span(head_).subspan(app0_end));
  inserted_ = true;
  head_ = {};
}

}  // namespace detail

}  // namespace rsimage
