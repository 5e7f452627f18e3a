// Implements metadata_segments.h: the APP1 (EXIF, XMP) and APP2 (ICC, in numbered chunks) segments written
// and collected, and the sink that puts them into an encoder's stream after its APP0 segment.
#include "files/metadata_segments.h"

#include <algorithm>
#include <cstring>

#include "rsimage/error.h"

namespace rsimage {

namespace {

// Turns Metadata into JPEG segments and back. On the way in, a reader hands each segment body to
// JpegMetadataCollector::add in file order, then calls finish, which applies the size limits and
// joins the ICC chunks. On the way out, MetadataInsertingSink builds its segments once in its
// constructor, holds back the encoder's first bytes until the APP0 segment and a comment right
// after it are complete, writes everything in order, and from then on passes bytes straight
// through. Both directions share the identifiers and size limits, so what one writes the other
// accepts.
bool starts_with(std::span<const std::byte> body, std::string_view id) {
  return body.size() >= id.size() && std::memcmp(body.data(), id.data(), id.size()) == 0;
}

// One segment: marker, a length that counts itself, the identifier and the payload.
void append_segment(std::vector<std::byte>& out, int marker, std::string_view id, std::span<const std::byte> head,
                    std::span<const std::byte> payload) {
  // The length counts its own two bytes but not the two marker bytes. It has to fit in 16 bits,
  // and nothing here checks that: callers must keep id, head and payload within 65533 bytes
  // together.
  const size_t length = 2 + id.size() + head.size() + payload.size();
  const std::byte fields[] = {std::byte{0xff}, static_cast<std::byte>(marker), static_cast<std::byte>(length >> 8),
                              static_cast<std::byte>(length & 0xff)};
  out.insert(out.end(), std::begin(fields), std::end(fields));
  const auto* id_bytes = reinterpret_cast<const std::byte*>(id.data());
  out.insert(out.end(), id_bytes, id_bytes + id.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), payload.begin(), payload.end());
}

// The second byte of each marker, after 0xff. libjpeg passes the same values as unread_marker, so
// add can compare them directly.
constexpr int kApp1 = 0xe1, kApp2 = 0xe2, kApp13 = 0xed, kComment = 0xfe;

// Bytes 0x01 0x2c give 300. The caller must have checked that `count` bytes exist at `at`; more
// than four would overflow the result.
uint32_t big_endian(std::span<const std::byte> bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | std::to_integer<uint32_t>(bytes[at + i]);
  return value;
}

// The IPTC records of a Photoshop segment body: the data of its resource 0x0404, or nothing.
std::vector<std::byte> iptc_resource(std::span<const std::byte> body) {
  // The body must already be known to start with kPhotoshopId, as add checks before calling.
  size_t at = detail::kPhotoshopId.size();
  // 12 bytes is the least a resource can take: signature, id, empty padded name and size.
  while (at + 4 + 2 + 2 + 4 <= body.size() && std::memcmp(body.data() + at, "8BIM", 4) == 0) {
    const uint32_t id = big_endian(body, at + 4, 2);
    // The name's length byte counts towards the padding. An empty name has name = 1, padded to 2,
    // so the size field lies at at + 8 and the data at at + 12.
    const size_t name = 1 + std::to_integer<size_t>(body[at + 6]);
    size_t data = at + 6 + name + (name & 1);  // the name is padded to an even length
    if (data + 4 > body.size()) break;
    const uint32_t size = big_endian(body, data, 4);
    data += 4;
    // The check above ensures data <= body.size(), so this subtraction cannot wrap, whereas adding
    // a hostile 32-bit size could on a 32-bit size_t.
    if (size > body.size() - data) break;
    if (id == 0x0404) return {body.begin() + data, body.begin() + data + size};
    // Data of odd size is followed by a pad byte that its size field does not count.
    at = data + size + (size & 1);
  }
  return {};
}

}  // namespace

// An item that is empty or over its limit is left out without an error; the others are still
// written.
std::vector<std::byte> jpeg_metadata_segments(const Metadata& metadata) {
  std::vector<std::byte> out;
  if (!metadata.exif.empty() && metadata.exif.size() <= kMaxExifBytes)
    append_segment(out, kApp1, detail::kExifId, {}, metadata.exif);
  if (!metadata.xmp.empty() && metadata.xmp.size() <= kMaxXmpBytes)
    append_segment(out, kApp1, detail::kXmpId, {}, metadata.xmp);
  if (!metadata.icc.empty() && metadata.icc.size() <= kMaxIccBytes) {
    // Each chunk names its place (from 1) and the number of chunks, so a reader can join them.
    const size_t count = (metadata.icc.size() + kIccChunkBytes - 1) / kIccChunkBytes;
    // The division above rounds up: a profile one byte longer than two chunks gives count 3, with
    // a last chunk of one byte. Place and count take one byte each, so kMaxIccBytes must not allow
    // more than 255 chunks.
    for (size_t i = 0; i < count; ++i) {
      const std::byte place[] = {static_cast<std::byte>(i + 1), static_cast<std::byte>(count)};
      const std::span<const std::byte> chunk =
          std::span(metadata.icc).subspan(i * kIccChunkBytes, std::min(kIccChunkBytes, metadata.icc.size() - i * kIccChunkBytes));
      append_segment(out, kApp2, detail::kIccId, place, chunk);
    }
  }
  if (!metadata.iptc.empty() && metadata.iptc.size() <= kMaxIptcBytes) {
    // One resource, 0x0404, with an empty name (a length byte and a pad byte), padded to an even size.
    const uint32_t size = static_cast<uint32_t>(metadata.iptc.size());
    const std::byte head[] = {std::byte{'8'}, std::byte{'B'}, std::byte{'I'}, std::byte{'M'}, std::byte{0x04},
                              std::byte{0x04}, std::byte{0}, std::byte{0}, static_cast<std::byte>(size >> 24),
                              static_cast<std::byte>(size >> 16), static_cast<std::byte>(size >> 8),
                              static_cast<std::byte>(size)};
    // The size in head is that of the unpadded data, so iptc_resource gets back the exact records
    // without the pad byte.
    std::vector<std::byte> payload = metadata.iptc;
    if (payload.size() & 1) payload.push_back(std::byte{0});
    append_segment(out, kApp13, detail::kPhotoshopId, head, payload);
  }
  return out;
}

std::vector<std::byte> detail::jpeg_comment_segments(const std::vector<std::string>& comments) {
  std::vector<std::byte> out;
  // A comment has no identifier, so the text itself is passed as one. 65533 is the largest 16-bit
  // length, 65535, less the two bytes of the length field.
  for (const std::string& text : comments)
    if (!text.empty() && text.size() <= 65533) append_segment(out, kComment, text, {}, {});
  return out;
}

namespace detail {

// Bytes 16 to 19 of an ICC header name the colour space of the profile's data.
bool is_rgb_profile(std::span<const std::byte> icc) {
  return icc.size() >= 20 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
}

// For EXIF, XMP and IPTC the first non-empty find is kept and later ones are ignored. A comment
// that would pass the text limit is skipped, but a shorter one after it may still fit.
void JpegMetadataCollector::add(int marker, std::span<const std::byte> body) {
  if (marker == kApp1 && starts_with(body, kExifId)) {
    if (found_.exif.empty()) found_.exif.assign(body.begin() + kExifId.size(), body.end());
  } else if (marker == kApp1 && starts_with(body, kXmpId)) {
    if (found_.xmp.empty()) found_.xmp.assign(body.begin() + kXmpId.size(), body.end());
  } else if (marker == kApp13 && starts_with(body, kPhotoshopId)) {
    if (found_.iptc.empty()) found_.iptc = iptc_resource(body);
  } else if (marker == kComment) {
    if (found_.comments.size() < kMaxTextEntries && text_bytes_ + body.size() <= kMaxTextBytes && !body.empty()) {
      found_.comments.emplace_back(reinterpret_cast<const char*>(body.data()), body.size());
      text_bytes_ += body.size();
    }
  } else if (marker == kApp2 && starts_with(body, kIccId) && body.size() >= kIccId.size() + 2 && !icc_broken_) {
    const int place = std::to_integer<int>(body[kIccId.size()]), count = std::to_integer<int>(body[kIccId.size() + 1]);
    if (icc_chunks_.empty()) icc_count_ = count;
    // One inconsistent chunk discards the whole profile, and icc_broken_ keeps later chunks from
    // starting a new one. For example, 1 of 3 followed by 2 of 2 fails on the count.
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
  // A profile with a chunk missing is dropped rather than joined with a gap. The join relies on
  // icc_chunks_ being iterated in order of place.
  if (!icc_broken_ && icc_count_ > 0 && icc_chunks_.size() == static_cast<size_t>(icc_count_))
    for (const auto& [place, chunk] : icc_chunks_) metadata.icc.insert(metadata.icc.end(), chunk.begin(), chunk.end());
  // The JPEG reader delivers RGB pixels even from gray or CMYK files, so a profile for another
  // colour space would not describe them.
  if (!is_rgb_profile(metadata.icc)) metadata.icc.clear();
  if (metadata.iptc.size() > kMaxIptcBytes) metadata.iptc.clear();
  return metadata;
}

MetadataInsertingSink::MetadataInsertingSink(ByteSink& target, const Metadata& metadata)
    : target_(target), segments_(jpeg_metadata_segments(metadata)), comments_(metadata.comments),
      resolution_(metadata.resolution) {
  for (const TextEntry& text : metadata.texts)
    if (text.keyword == "Comment") comments_.push_back(text.text);
}

// Expects the segment from its 0xff marker byte on: the unit is at offset 11, then the two
// densities, high byte first, so 300 is stored as 0x01 0x2c. JFIF has no unit per metre, hence the
// conversion to inches. A density that does not fit 16 bits leaves the encoder's own values in
// place.
void MetadataInsertingSink::set_density(std::span<std::byte> app0) const {
  if (!resolution_.known() || app0.size() < 18 || std::memcmp(app0.data() + 4, "JFIF\0", 5) != 0) return;
  Resolution density = resolution_;
  if (density.unit == Resolution::Unit::per_metre) density = density.per_inch().value_or(Resolution{});
  if (!density.known() || density.x > 0xffff || density.y > 0xffff) return;
  const uint8_t unit = density.unit == Resolution::Unit::per_inch ? 1 : density.unit == Resolution::Unit::per_centimetre ? 2 : 0;
  app0[11] = std::byte{unit};
  app0[12] = static_cast<std::byte>(density.x >> 8);
  app0[13] = static_cast<std::byte>(density.x);
  app0[14] = static_cast<std::byte>(density.y >> 8);
  app0[15] = static_cast<std::byte>(density.y);
}

// Can be called with pieces of any size. Each early return below comes before any output, so the
// next call simply examines the longer head_ again from its start.
void MetadataInsertingSink::write(std::span<const std::byte> bytes) {
  if (inserted_ || (segments_.empty() && comments_.empty() && !resolution_.known())) {
    target_.write(bytes);
    return;
  }
  head_.insert(head_.end(), bytes.begin(), bytes.end());
  const auto segment_end = [this](size_t at) -> size_t {  // 0 while the length is not there yet
    if (head_.size() < at + 4) return 0;
    // The length field excludes the marker, hence the 2: an APP0 at offset 2 with length 16 ends
    // at 20.
    return at + 2 + (std::to_integer<size_t>(head_[at + 2]) << 8 | std::to_integer<size_t>(head_[at + 3]));
  };
  if (head_.size() < 6) return;
  if (head_[0] != std::byte{0xff} || head_[1] != std::byte{0xd8} || head_[2] != std::byte{0xff} ||
      head_[3] != std::byte{0xe0})
    throw Error("encode: the stream does not start with an APP0 segment to put the metadata after");
  const size_t app0_end = segment_end(2);
  // Two bytes past APP0 are needed to tell whether a comment marker follows.
  if (head_.size() < app0_end + 2) return;
  // The encoder's own comment follows its APP0; the input's comments go after it, but one that says
  // the same (a file this encoder made) is not repeated.
  size_t comment_end = app0_end;
  std::string own_comment;
  if (head_[app0_end] == std::byte{0xff} && head_[app0_end + 1] == std::byte{0xfe}) {
    comment_end = segment_end(app0_end);
    if (comment_end == 0 || head_.size() < comment_end) return;
    own_comment.assign(reinterpret_cast<const char*>(head_.data()) + app0_end + 4, comment_end - app0_end - 4);
  }
  std::vector<std::string> comments;
  for (const std::string& text : comments_)
    if (text != own_comment) comments.push_back(text);
  // Must come before the writes below, as it changes APP0 inside head_.
  set_density(std::span(head_).subspan(2, app0_end - 2));
  target_.write(std::span(head_).first(app0_end));
  target_.write(segments_);
  // Empty when the encoder wrote no comment, since comment_end then equals app0_end.
  target_.write(std::span(head_).subspan(app0_end, comment_end - app0_end));
  target_.write(jpeg_comment_segments(comments));
  target_.write(std::span(head_).subspan(comment_end));
  inserted_ = true;
  head_ = {};
}

}  // namespace detail

}  // namespace rsimage
