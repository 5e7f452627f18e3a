// Our own handlers for PNG's metadata and text chunks (eXIf, iCCP, the XMP iTXt, ImageMagick's raw
// profiles) within the limits the chunk guard sets, and their writing.
#include "files/png_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/metadata_segments.h"

namespace rsimage::detail {

namespace {

constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";
// Ancillary chunks libpng keeps at most (text, profile, EXIF and the like); real files hold a few.
constexpr png_uint_32 kMostKeptChunks = 16;
// The largest eXIf or iTXt chunk looked ahead for: an XMP packet inflates to at most about 1032 times
// its compressed size, and more than kMaxXmpBytes is not kept.
constexpr uint32_t kMostLookedAtChunk = 1u << 20;

uint32_t big_endian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void assign(std::vector<std::byte>& to, const void* data, size_t size) {
  const auto* bytes = static_cast<const std::byte*>(data);
  to.assign(bytes, bytes + size);
}

// The longest raw profile text looked at: two hex digits a byte, a line break every 36 bytes, and the
// header, for the larger of the EXIF and XMP limits.
constexpr size_t kMostRawProfileText = 2 * kMaxExifBytes + kMaxExifBytes / 36 + 256;

// The zlib stream `compressed` inflated, or nothing when it is damaged or inflates to more than `most`.
std::optional<std::string> inflate_at_most(std::string_view compressed, size_t most) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out(most + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const size_t size = out.size() - stream.avail_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END || size > most) return std::nullopt;
  out.resize(size);
  return out;
}

// The bytes of a raw profile's text ("\nxmp\n    1234\n3c783a...") when it holds as many as it says and
// no more than `most`; nothing otherwise.
std::vector<std::byte> raw_profile_bytes(std::string_view text, size_t most) {
  size_t at = text.find_first_not_of(" \n");
  at = text.find('\n', at == std::string_view::npos ? text.size() : at);  // past the kind
  if (at == std::string_view::npos) return {};
  size_t count = 0;
  for (at = text.find_first_not_of(' ', at + 1); at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    count = count * 10 + static_cast<size_t>(text[at] - '0');
    if (count > most) return {};
  }
  std::vector<std::byte> bytes;
  bytes.reserve(count);
  int high = -1;
  for (; at < text.size() && bytes.size() < count; ++at) {
    const char c = text[at];
    if (c == '\n' || c == ' ') continue;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) return {};
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::byte>(high << 4 | digit));
      high = -1;
    }
  }
  if (bytes.size() != count) return {};
  return bytes;
}

// tEXt and zTXt hold Latin-1; the texts are kept as UTF-8.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xc0 | byte >> 6);
      out += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return out;
}

// A raw profile's text, as ImageMagick writes it: a line break, the kind, the byte count, and the bytes
// in hex, 36 to a line.
std::string raw_profile_text(std::string_view kind, std::span<const std::byte> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\n" + std::string(kind) + "\n" + std::string(8 - std::min<size_t>(8, std::to_string(bytes.size()).size()), ' ') +
                     std::to_string(bytes.size()) + "\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = std::to_integer<unsigned>(bytes[i]);
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
    if (i % 36 == 35 || i + 1 == bytes.size()) text += '\n';
  }
  return text;
}

// Keeps the EXIF block of an eXIf chunk, without the "Exif\0\0" that some writers keep before it.
void take_exif_chunk(std::span<const std::byte> data, std::vector<std::byte>& exif) {
  if (!exif.empty()) return;  // the first one counts
  if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0) data = data.subspan(6);
  if (data.size() <= kMaxExifBytes) exif.assign(data.begin(), data.end());
}

// libpng's handler of the chunks it is told to leave to us (it reads them within its chunk size limit,
// where its own eXIf handler would allocate whatever size a chunk claims): eXIf is kept, tEXt and zTXt
// raw profiles are kept, and every chunk is reported handled, so that libpng keeps none of them.
int read_our_chunk(png_structp png, png_unknown_chunkp chunk) {
  auto* raw = static_cast<RawProfiles*>(png_get_user_chunk_ptr(png));
  if (!raw) return 1;
  const bool compressed = std::memcmp(chunk->name, "zTXt", 4) == 0;
  try {
    if (std::memcmp(chunk->name, "eXIf", 4) == 0)
      take_exif_chunk(std::as_bytes(std::span(chunk->data, chunk->size)), raw->exif_chunk);
    if (!compressed && std::memcmp(chunk->name, "tEXt", 4) != 0) return 1;
    const std::string_view data(reinterpret_cast<const char*>(chunk->data), chunk->size);
    const size_t end = data.find('\0');
    if (end == std::string_view::npos) return 1;
    const std::string_view keyword = data.substr(0, end);
    const bool xmp = keyword == "Raw profile type xmp";
    const bool iptc = keyword == "Raw profile type iptc";
    std::vector<std::byte>* into = xmp    ? &raw->xmp
                                   : iptc ? &raw->iptc
                                   : keyword == "Raw profile type exif" || keyword == "Raw profile type APP1" ? &raw->exif
                                                                                                              : nullptr;
    if (!into) {
      // Any other text is kept as it is, within the limits of metadata.h.
      if (raw->texts.size() >= kMaxTextEntries || keyword.starts_with("Raw profile type ")) return 1;
      const size_t room = kMaxTextBytes - raw->text_bytes;
      std::optional<std::string> text;
      if (!compressed) {
        if (data.size() - end - 1 <= room) text = std::string(data.substr(end + 1));
      } else if (data.size() > end + 1 && data[end + 1] == '\0') {
        text = inflate_at_most(data.substr(end + 2), room);
      }
      if (!text) return 1;
      raw->text_bytes += text->size() + keyword.size();
      raw->texts.push_back({std::string(keyword), latin1_to_utf8(*text)});
      return 1;
    }
    if (!into->empty()) return 1;
    std::optional<std::string> text;
    if (!compressed) {
      text = std::string(data.substr(end + 1, kMostRawProfileText + 1));
    } else if (data.size() > end + 1 && data[end + 1] == '\0') {  // deflate, the one method
      text = inflate_at_most(data.substr(end + 2), kMostRawProfileText);
    }
    if (!text || text->size() > kMostRawProfileText) return 1;
    *into = raw_profile_bytes(*text, xmp ? kMaxXmpBytes : iptc ? kMaxIptcBytes : kMaxExifBytes + 6);
    // The EXIF of a raw profile is the JPEG segment's body, "Exif\0\0" and the TIFF structure.
    if (!xmp && into->size() >= 6 && std::memcmp(into->data(), "Exif\0\0", 6) == 0) into->erase(into->begin(), into->begin() + 6);
    if (into->size() > kMaxExifBytes && !xmp && !iptc) into->clear();
  } catch (const std::exception&) {
    // Out of memory for a profile: it is left out, as a damaged one is.
  }
  return 1;
}

// The in-memory PNG that the chunks after the image data are read from, and where its errors go.
struct MemoryPng {
  std::vector<uint8_t> bytes;
  RawProfiles raw;
  size_t at = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~MemoryPng() { png_destroy_read_struct(&png, &info, nullptr); }
};

void memory_read(png_structp png, png_bytep data, size_t length) {
  auto* source = static_cast<MemoryPng*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->at) png_error(png, "the data ends early");
  std::memcpy(data, source->bytes.data() + source->at, length);
  source->at += length;
}

void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

bool read_memory_info(MemoryPng* m) {
  if (setjmp(png_jmpbuf(m->png))) return false;
  limit_png_chunks(m->png, &m->raw);
  png_set_user_limits(m->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // only the header of the file's image
  png_read_info(m->png, m->info);
  return true;
}

}  // namespace

void limit_png_chunks(png_structp png, RawProfiles* raw) {
  static constexpr png_byte kOurs[] = "tEXt\0zTXt\0eXIf\0sPLT";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kOurs, 4);
  png_set_read_user_chunk_fn(png, raw, read_our_chunk);
  png_set_chunk_cache_max(png, kMostKeptChunks);
}

void take_png_metadata(png_structp png, png_infop info, const RawProfiles& raw, Metadata& metadata) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  if (metadata.icc.empty() && png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) &&
      profile_length <= kMaxIccBytes) {
    assign(metadata.icc, profile, profile_length);
    if (!is_rgb_profile(metadata.icc)) metadata.icc.clear();
  }
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count && metadata.xmp.empty(); ++i) {
    const png_text& text = texts[i];
    if (text.compression < PNG_ITXT_COMPRESSION_NONE || std::strcmp(text.key, kXmpKeyword) != 0) continue;
    if (text.itxt_length <= kMaxXmpBytes) assign(metadata.xmp, text.text, text.itxt_length);
  }
  if (metadata.exif.empty()) metadata.exif = raw.exif_chunk.empty() ? raw.exif : raw.exif_chunk;
  if (metadata.xmp.empty()) metadata.xmp = raw.xmp;
  if (metadata.iptc.empty()) metadata.iptc = raw.iptc;
  // The texts: those of tEXt and zTXt chunks, then the iTXt chunks that libpng keeps, but XMP.
  metadata.texts = raw.texts;
  size_t bytes = raw.text_bytes;
  for (int i = 0; i < count; ++i) {
    const png_text& text = texts[i];
    if (text.compression < PNG_ITXT_COMPRESSION_NONE || std::strcmp(text.key, kXmpKeyword) == 0) continue;
    const size_t size = std::strlen(text.key) + text.itxt_length;
    if (metadata.texts.size() >= kMaxTextEntries || size > kMaxTextBytes - bytes) break;
    metadata.texts.push_back({text.key, std::string(text.text, text.itxt_length)});
    bytes += size;
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && x > 0 && y > 0)
    metadata.resolution = {unit == PNG_RESOLUTION_METER ? Resolution::Unit::per_metre : Resolution::Unit::none, x, y};
}

Metadata png_metadata_after_image_data(InputFile& file, size_t look_ahead) {
  std::optional<uint64_t> end = file.remaining();
  if (!end) end = file.peek(look_ahead).size();
  MemoryPng m;
  m.bytes.resize(8 + 25);  // the signature and IHDR
  if (file.read_at(0, m.bytes.data(), m.bytes.size()) != m.bytes.size()) return {};
  const size_t header = m.bytes.size();
  bool after_data = false;
  for (uint64_t offset = header; offset + 8 <= *end;) {
    uint8_t chunk[8];
    if (file.read_at(offset, chunk, 8) != 8) break;
    const uint32_t length = big_endian(chunk);
    const bool data = std::memcmp(chunk + 4, "IDAT", 4) == 0;
    if (std::memcmp(chunk + 4, "IEND", 4) == 0 || length > (uint32_t{1} << 31)) break;
    after_data = after_data || data;
    const bool wanted = !data && after_data &&
                        (std::memcmp(chunk + 4, "eXIf", 4) == 0 || std::memcmp(chunk + 4, "iTXt", 4) == 0 ||
                         std::memcmp(chunk + 4, "zTXt", 4) == 0 || std::memcmp(chunk + 4, "tEXt", 4) == 0);
    if (wanted && length <= kMostLookedAtChunk && offset + 12 + length <= *end) {
      const size_t at = m.bytes.size();
      m.bytes.resize(at + 12 + length);
      if (file.read_at(offset, m.bytes.data() + at, 12 + length) != 12 + length) m.bytes.resize(at);
    }
    offset += 12 + uint64_t{length};
  }
  if (m.bytes.size() == header) return {};
  static constexpr uint8_t kDataStart[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};  // where png_read_info stops
  m.bytes.insert(m.bytes.end(), std::begin(kDataStart), std::end(kDataStart));
  m.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  if (m.png) m.info = png_create_info_struct(m.png);
  if (!m.png || !m.info) return {};
  png_set_read_fn(m.png, &m, memory_read);
  Metadata metadata;
  if (read_memory_info(&m)) take_png_metadata(m.png, m.info, m.raw, metadata);
  return metadata;
}

void set_png_metadata(png_structp png, png_infop info, const Metadata& metadata, std::string& xmp_text) {
  if (metadata.resolution.known()) {
    const Resolution& r = metadata.resolution;
    if (r.unit == Resolution::Unit::none)
      png_set_pHYs(png, info, r.x, r.y, PNG_RESOLUTION_UNKNOWN);
    else if (const std::optional<Resolution> metre = r.per_metre())
      png_set_pHYs(png, info, metre->x, metre->y, PNG_RESOLUTION_METER);
  }
  // A text goes into tEXt while it is ASCII (which Latin-1 reads the same), else into iTXt as UTF-8; a
  // JPEG's comments become "Comment" texts.
  const auto add_text = [&](const std::string& keyword, const std::string& value, int compression) {
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    png_text text{};
    text.compression = compression != PNG_TEXT_COMPRESSION_NONE ? compression : ascii ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(keyword.c_str());
    text.text = const_cast<png_charp>(value.c_str());
    if (text.compression >= PNG_ITXT_COMPRESSION_NONE) text.itxt_length = value.size(); else text.text_length = value.size();
    png_set_text(png, info, &text, 1);
  };
  for (const TextEntry& text : metadata.texts) add_text(text.keyword, text.text, PNG_TEXT_COMPRESSION_NONE);
  for (const std::string& comment : metadata.comments) add_text("Comment", comment, PNG_TEXT_COMPRESSION_NONE);
  if (!metadata.iptc.empty() && metadata.iptc.size() <= kMaxIptcBytes)
    add_text("Raw profile type iptc", raw_profile_text("iptc", metadata.iptc), PNG_TEXT_COMPRESSION_zTXt);
  if (!metadata.icc.empty())
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(metadata.icc.data()), static_cast<png_uint_32>(metadata.icc.size()));
  if (!metadata.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size()),
                   const_cast<png_bytep>(reinterpret_cast<const png_byte*>(metadata.exif.data())));
  if (!metadata.xmp.empty() && png_holds_xmp(metadata.xmp)) {
    xmp_text.assign(reinterpret_cast<const char*>(metadata.xmp.data()), metadata.xmp.size());
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(kXmpKeyword);
    text.text = xmp_text.data();
    text.itxt_length = xmp_text.size();
    png_set_text(png, info, &text, 1);
  }
}

}  // namespace rsimage::detail

namespace rsimage {

bool png_holds_xmp(std::span<const std::byte> xmp) {
  return std::find(xmp.begin(), xmp.end(), std::byte{0}) == xmp.end();
}

}  // namespace rsimage
