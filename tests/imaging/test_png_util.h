// test_png_util.h: PNG fixtures made directly with libpng (every colour type, bit depth and
// chunk the reader meets), a raw decoder that applies no transformation, and chunk surgery
// (split, edit, re-CRC) for the malformed cases.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<uint8_t>;

struct FixtureSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_GRAY;
  bool interlaced = false;
  // Packed rows as they stand in the file (16-bit samples big-endian), top row first.
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
  std::optional<double> gamma;             // gAMA
  std::optional<int> srgbIntent;           // sRGB
  std::optional<png_color_16> background;  // bKGD
  Bytes transAlpha;                        // tRNS of a palette image
  std::optional<png_color_16> transColor;  // tRNS of a grey or RGB image
  std::optional<png_uint_32> physX, physY;
  int physUnit = PNG_RESOLUTION_METER;
};

namespace detail {

inline void AppendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void NoFlush(png_structp) {}

// Plain C-style body: nothing with a destructor is made between setjmp and libpng's calls.
inline bool Write(const FixtureSpec* spec, png_bytepp rows, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colorType,
               spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (!spec->palette.empty())
    png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
  if (spec->gamma) png_set_gAMA(png, info, *spec->gamma);
  if (spec->srgbIntent) png_set_sRGB(png, info, *spec->srgbIntent);
  if (spec->background) png_set_bKGD(png, info, &*spec->background);
  if (!spec->transAlpha.empty())
    png_set_tRNS(png, info, spec->transAlpha.data(), static_cast<int>(spec->transAlpha.size()),
                 nullptr);
  if (spec->transColor) png_set_tRNS(png, info, nullptr, 0, &*spec->transColor);
  if (spec->physX) png_set_pHYs(png, info, *spec->physX, *spec->physY, spec->physUnit);
  png_write_info(png, info);
  if (spec->interlaced) png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct Cursor {
  const Bytes* src;
  size_t pos;
};

inline void ReadBytes(png_structp png, png_bytep data, size_t length) {
  auto* c = static_cast<Cursor*>(png_get_io_ptr(png));
  if (c->pos + length > c->src->size()) png_error(png, "short");
  std::memcpy(data, c->src->data() + c->pos, length);
  c->pos += length;
}

inline bool Decode(Cursor* cursor, png_uint_32* w, png_uint_32* h, int* depth, int* type,
                   int* interlace, std::vector<Bytes>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, cursor, ReadBytes);
  png_read_info(png, info);
  png_get_IHDR(png, info, w, h, depth, type, interlace, nullptr, nullptr);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The caller's rows are sized before any row is read, so nothing is allocated past here.
  rows->assign(*h, Bytes(png_get_rowbytes(png, info)));
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < *h; ++y) png_read_row(png, (*rows)[y].data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace detail

// A PNG made by libpng from the fixture description; empty when libpng refused it.
inline Bytes MakePng(const FixtureSpec& spec) {
  Bytes out;
  std::vector<Bytes> rows = spec.rows;
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  if (!detail::Write(&spec, pointers.data(), &out)) out.clear();
  return out;
}

// The file's own samples, deinterlaced, packed as in the file.
struct RawImage {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  std::vector<Bytes> rows;
};

inline RawImage DecodeRaw(const Bytes& file) {
  RawImage r;
  detail::Cursor cursor{&file, 0};
  r.ok = detail::Decode(&cursor, &r.width, &r.height, &r.bitDepth, &r.colorType, &r.interlace,
                        &r.rows);
  return r;
}

struct Chunk {
  std::string type;
  Bytes data;
  uint32_t crc = 0;
};

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The chunks after the signature, as they stand (the stored CRC kept).
inline std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> out;
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const uint32_t length = Be32(&file[pos]);
    if (pos + 12 + length > file.size()) break;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    c.data.assign(file.begin() + static_cast<long>(pos + 8),
                  file.begin() + static_cast<long>(pos + 8 + length));
    c.crc = Be32(&file[pos + 8 + length]);
    out.push_back(std::move(c));
    pos += 12 + length;
  }
  return out;
}

inline std::vector<std::string> ChunkTypes(const Bytes& file) {
  std::vector<std::string> types;
  for (const auto& c : Chunks(file))
    if (types.empty() || c.type != "IDAT" || types.back() != "IDAT") types.push_back(c.type);
  return types;
}

inline const Chunk* FindChunk(const std::vector<Chunk>& chunks, const std::string& type) {
  for (const auto& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

// The signature and the chunks again; with fixCrc each chunk gets its correct CRC.
inline Bytes Assemble(const std::vector<Chunk>& chunks, bool fixCrc = true) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& c : chunks) {
    const uint32_t length = static_cast<uint32_t>(c.data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(length >> s));
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    uint32_t crc = c.crc;
    if (fixCrc) {
      crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4));
      crc = static_cast<uint32_t>(crc32(crc, c.data.data(), static_cast<uInt>(c.data.size())));
    }
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  }
  return out;
}

}  // namespace pngtest
