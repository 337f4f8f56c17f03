// test_bmp_files.h: small BMP files made in the tests (optional OS/2 array prefix, file header,
// a core or long information header of any size, colour table, rows or run-length bytes).
#pragma once

#include <cstdint>
#include <vector>

#include "bmc/bmc.h"
#include "test_tga_files.h"

namespace bmptest {

using Bytes = std::vector<uint8_t>;
using tgatest::LimitedStream;

struct BmpSpec {
  bool array = false;  // an OS/2 bitmap array header before the member
  uint32_t header_size = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
  int32_t x_pels = 0;
  int32_t y_pels = 0;
  std::vector<BmcRgb> table;  // 3 bytes each after a core header, 4 after a long one
  Bytes pixels;               // stored as given at the pixel-data offset
};

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Entry i is (red i, green 3i, blue 255 - i), each modulo 256.
inline std::vector<BmcRgb> Ramp(int n) {
  std::vector<BmcRgb> t;
  for (int i = 0; i < n; ++i)
    t.push_back(BmcRgb{static_cast<uint8_t>(i), static_cast<uint8_t>(3 * i),
                       static_cast<uint8_t>(255 - i)});
  return t;
}

inline Bytes MakeBmp(const BmpSpec& s) {
  Bytes out;
  if (s.array) {
    out.insert(out.end(), {'B', 'A'});
    Put32(out, 40);
    Put32(out, 0);
    Put16(out, 640);
    Put16(out, 480);
  }
  const size_t base = out.size();
  out.insert(out.end(), {'B', 'M'});
  Put32(out, 0);  // file size, set below
  Put32(out, 0);
  Put32(out, 0);  // pixel-data offset, set below
  Put32(out, s.header_size);
  const bool core = s.header_size == 12;
  if (core) {
    Put16(out, static_cast<uint32_t>(s.width));
    Put16(out, static_cast<uint32_t>(s.height));
    Put16(out, s.planes);
    Put16(out, s.bits);
  } else {
    Bytes fields;
    Put32(fields, static_cast<uint32_t>(s.width));
    Put32(fields, static_cast<uint32_t>(s.height));
    Put16(fields, s.planes);
    Put16(fields, s.bits);
    Put32(fields, s.compression);
    Put32(fields, static_cast<uint32_t>(s.pixels.size()));
    Put32(fields, static_cast<uint32_t>(s.x_pels));
    Put32(fields, static_cast<uint32_t>(s.y_pels));
    Put32(fields, s.colours_used);
    Put32(fields, 0);
    fields.resize(s.header_size >= 4 ? s.header_size - 4 : 0, 0);
    out.insert(out.end(), fields.begin(), fields.end());
  }
  for (const BmcRgb& e : s.table) {
    out.insert(out.end(), {e.blue, e.green, e.red});
    if (!core) out.push_back(0);
  }
  Set32(out, base + 10, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  Set32(out, base + 2, static_cast<uint32_t>(out.size() - base));
  return out;
}

}  // namespace bmptest
