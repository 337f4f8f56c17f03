// QshFixture.h: QSH screenshots made by the tests: a BMAP container holding BMHD and DATA, pixel
// format 3 (16 bits: red 15-11, green 10-5, blue 4-0), rows top first.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qsh {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutChunkHeader(std::vector<uint8_t>& out, uint32_t id, uint32_t length) {
  PutU32(out, id);
  PutU32(out, 0);
  PutU32(out, length);
}

inline void Pad(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0x20);
}

// The colour (0x00RRGGBB) that a 24-bit conversion gives a format-3 pixel value.
inline uint32_t ColourOf565(uint16_t v) {
  const uint32_t blue = (v & 0x1Fu) << 3, green = (v >> 3) & 0xFCu, red = (v >> 8) & 0xF8u;
  return (red << 16) | (green << 8) | blue;
}

// The bytes of a W x H screenshot whose pixel (x, y) has the value Value(x, y).
inline std::vector<uint8_t> Make565(int w, int h, const std::function<uint16_t(int, int)>& Value) {
  const uint32_t stride = (static_cast<uint32_t>(16 * w + 4) / 8 + 3) & ~3u;
  std::vector<uint8_t> out;
  PutChunkHeader(out, 0x424D4150, 0);  // BMAP; its length is filled in below
  PutChunkHeader(out, 0x424D4844, 14);  // BMHD
  out.push_back(3);
  PutU32(out, static_cast<uint32_t>(w));
  PutU32(out, static_cast<uint32_t>(h));
  PutU32(out, stride);
  out.push_back(0);
  Pad(out);
  PutChunkHeader(out, 0x44415441, stride * static_cast<uint32_t>(h));  // DATA
  for (int y = 0; y < h; ++y) {
    const size_t row = out.size();
    for (int x = 0; x < w; ++x) {
      const uint16_t v = Value(x, y);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    out.resize(row + stride, 0);
  }
  Pad(out);
  const uint32_t length = static_cast<uint32_t>(out.size() - 12);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  return out;
}

inline void Write565(const std::string& path, int w, int h,
                     const std::function<uint16_t(int, int)>& Value) {
  const std::vector<uint8_t> bytes = Make565(w, h, Value);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qsh
