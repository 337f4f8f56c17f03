// Metafiles built record by record for the metafile tests and the fuzz seeds: an enhanced
// metafile (header, records, end) and a placeable Windows metafile (both headers, records, end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "LittleEndian.h"

namespace testmeta {

using Bytes = std::vector<uint8_t>;

inline constexpr auto& Put16 = platform::AppendLe16;
inline constexpr auto& Put32 = platform::AppendLe32;
inline void PutAt32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
inline void PutF32(Bytes& b, float f) {
  uint32_t v;
  static_assert(sizeof v == sizeof f);
  __builtin_memcpy(&v, &f, 4);
  Put32(b, v);
}

// An enhanced metafile whose frame is W x H pixels of a reference device of 96 pixels per inch
// (1920 x 1080 pixels, 508 x 286 millimetres would not divide evenly; 960 x 960 pixels over
// 254 x 254 millimetres does).
class Emf {
 public:
  Emf(int32_t w, int32_t h, uint16_t handles = 8, int32_t devicePx = 960, int32_t deviceMm = 254) {
    Put32(b, 1);
    Put32(b, 88);
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // bounds
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(static_cast<int64_t>(w) * deviceMm * 100 / devicePx));
    Put32(b, static_cast<uint32_t>(static_cast<int64_t>(h) * deviceMm * 100 / devicePx));
    Put32(b, 0x464D4520);
    Put32(b, 0x10000);
    Put32(b, 0);  // bytes, patched
    Put32(b, 0);  // records, patched
    Put16(b, handles);
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(devicePx));
    Put32(b, static_cast<uint32_t>(devicePx));
    Put32(b, static_cast<uint32_t>(deviceMm));
    Put32(b, static_cast<uint32_t>(deviceMm));
    records = 1;
  }
  // A record of Type with 32-bit parameters.
  Emf& Rec(uint32_t type, std::initializer_list<int64_t> params) {
    Put32(b, type);
    Put32(b, static_cast<uint32_t>(8 + 4 * params.size()));
    for (int64_t p : params) Put32(b, static_cast<uint32_t>(p));
    ++records;
    return *this;
  }
  // A record whose body (after type and size) is given whole; padded to 4 bytes.
  Emf& Raw(uint32_t type, const Bytes& body) {
    Put32(b, type);
    Put32(b, static_cast<uint32_t>(8 + ((body.size() + 3) & ~size_t{3})));
    b.insert(b.end(), body.begin(), body.end());
    while (b.size() % 4) b.push_back(0);
    ++records;
    return *this;
  }
  Bytes Finish() {
    Rec(14, {0, 16, 20});
    PutAt32(b, 48, static_cast<uint32_t>(b.size()));
    PutAt32(b, 52, records);
    return b;
  }
  Bytes b;
  uint32_t records = 0;
};

// Body helpers for EMF records.
inline Bytes Body(std::initializer_list<int64_t> params) {
  Bytes out;
  for (int64_t p : params) Put32(out, static_cast<uint32_t>(p));
  return out;
}
inline void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

// A 24-bit bottom-up DIB (BITMAPINFOHEADER and rows) of W x H in one colour 0xRRGGBB.
inline Bytes SolidDib(int32_t w, int32_t h, uint32_t rgb, Bytes* bmiOut, Bytes* bitsOut) {
  Bytes bmi;
  Put32(bmi, 40);
  Put32(bmi, static_cast<uint32_t>(w));
  Put32(bmi, static_cast<uint32_t>(h));
  Put16(bmi, 1);
  Put16(bmi, 24);
  for (int i = 0; i < 6; ++i) Put32(bmi, 0);
  const size_t row = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
  Bytes bits(row * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bits[y * row + 3 * x] = static_cast<uint8_t>(rgb);
      bits[y * row + 3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
      bits[y * row + 3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
    }
  *bmiOut = bmi;
  *bitsOut = bits;
  Bytes all = bmi;
  Append(all, bits);
  return all;
}

// EMR_STRETCHDIBITS of a solid W x H DIB into (x, y, dw, dh).
inline Bytes StretchDibBody(int32_t x, int32_t y, int32_t dw, int32_t dh, int32_t w, int32_t h,
                            uint32_t rgb) {
  Bytes bmi, bits;
  SolidDib(w, h, rgb, &bmi, &bits);
  Bytes body = Body({x, y, x + dw - 1, y + dh - 1, x, y, 0, 0, w, h, 80, 40, 120,
                     static_cast<int64_t>(bits.size()), 0, 0x00CC0020, dw, dh});
  Append(body, bmi);
  Append(body, bits);
  return body;
}

// A placeable Windows metafile over the bounding box (0, 0, w, h) at Inch units per inch.
class Wmf {
 public:
  Wmf(int16_t w, int16_t h, uint16_t inch, uint16_t objects = 8) {
    Put32(b, 0x9AC6CDD7);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, static_cast<uint16_t>(w));
    Put16(b, static_cast<uint16_t>(h));
    Put16(b, inch);
    Put32(b, 0);
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    Put16(b, sum);
    Put16(b, 1);  // in memory
    Put16(b, 9);
    Put16(b, 0x300);
    Put32(b, 0);  // size in words, patched
    Put16(b, objects);
    Put32(b, 0);
    Put16(b, 0);
  }
  // A record of function Fn with 16-bit parameters, in the order they are stored.
  Wmf& Rec(uint16_t fn, std::initializer_list<int32_t> params) {
    Put32(b, static_cast<uint32_t>(3 + params.size()));
    Put16(b, fn);
    for (int32_t p : params) Put16(b, static_cast<uint16_t>(p));
    return *this;
  }
  Wmf& Raw(uint16_t fn, const Bytes& body) {
    const size_t even = (body.size() + 1) & ~size_t{1};
    Put32(b, static_cast<uint32_t>(3 + even / 2));
    Put16(b, fn);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return *this;
  }
  Bytes Finish() {
    Rec(0, {});
    PutAt32(b, 22 + 6, static_cast<uint32_t>((b.size() - 22) / 2));
    return b;
  }
  Bytes b;
};

// The drawing of tests/data/metafile/make_fixtures.c without its text and bitmap, built here
// record by record: a blue rectangle, a red ellipse with a green outline 4 pixels wide, a yellow
// triangle and a black polyline 2 pixels wide, in logical units of 10 per pixel of a 200 x 120
// picture (EMF: an anisotropic window on the viewport; WMF: the bounding box at 10 * Dpi units
// per inch). Colours are 0x00BBGGRR.
inline Bytes ShapesEmf() {
  Emf e(200, 120);
  e.Rec(17, {8})                         // MM_ANISOTROPIC
      .Rec(9, {2000, 1200})              // window extent
      .Rec(11, {200, 120})               // viewport extent
      .Rec(39, {1, 0, 0xC80000, 0})      // brush 1: blue
      .Rec(38, {2, 5, 0, 0, 0})          // pen 2: PS_NULL
      .Rec(37, {1})
      .Rec(37, {2})
      .Rec(43, {100, 100, 900, 600})     // rectangle
      .Rec(39, {3, 0, 0x1E1EDC, 0})      // brush 3: red
      .Rec(38, {4, 0, 40, 0, 0x007800})  // pen 4: green, 40 units
      .Rec(37, {3})
      .Rec(37, {4})
      .Rec(42, {1000, 100, 1900, 700})   // ellipse
      .Rec(39, {5, 0, 0x00C8FA, 0})      // brush 5: yellow
      .Rec(37, {5})
      .Rec(37, {0x80000008})             // NULL_PEN
      .Rec(3, {0, 0, 0, 0, 3, 1100, 1150, 1400, 800, 1700, 1150})  // polygon
      .Rec(38, {6, 0, 20, 0, 0})         // pen 6: black, 20 units
      .Rec(37, {6})
      .Rec(40, {3})                      // a deleted object does not matter
      .Rec(4, {0, 0, 0, 0, 3, 1000, 1180, 1400, 1000, 1950, 1180});  // polyline
  return e.Finish();
}

inline Bytes ShapesWmf(int dpi) {
  Wmf w(2000, 1200, static_cast<uint16_t>(10 * dpi));
  w.Rec(0x020B, {0, 0})                                // window origin
      .Rec(0x020C, {1200, 2000})                       // window extent (y, x)
      .Rec(0x02FC, {0, 0x0000, 0xC8, 0})               // brush 0: blue
      .Rec(0x02FA, {5, 0, 0, 0, 0})                    // pen 1: PS_NULL
      .Rec(0x012D, {0})
      .Rec(0x012D, {1})
      .Rec(0x041B, {600, 900, 100, 100})               // rectangle: bottom, right, top, left
      .Rec(0x01F0, {0})                                // delete brush 0: its slot is reused
      .Rec(0x02FC, {0, 0x1EDC, 0x1E, 0})               // brush 0: red
      .Rec(0x02FA, {0, 40, 0, 0x7800, 0})              // pen 2: green, 40 units
      .Rec(0x012D, {0})
      .Rec(0x012D, {2})
      .Rec(0x0418, {700, 1900, 100, 1000})             // ellipse
      .Rec(0x02FC, {0, 0xC8FA, 0x00, 0})               // brush 3: yellow
      .Rec(0x012D, {3})
      .Rec(0x012D, {1})
      .Rec(0x0324, {3, 1100, 1150, 1400, 800, 1700, 1150})  // polygon
      .Rec(0x02FA, {0, 20, 0, 0, 0})                   // pen 4: black, 20 units
      .Rec(0x012D, {4})
      .Rec(0x0325, {3, 1000, 1180, 1400, 1000, 1950, 1180});  // polyline
  return w.Finish();
}

// Bold red text, 40 pixels high, top-aligned at (20, 10), four letters 30 pixels apart.
inline Bytes TextEmf() {
  Emf e(200, 60);
  Bytes font = Body({1, -40, 0, 0, 0, 700, 0, 0});  // index, height, width, angles, weight, flags
  for (QChar c : QStringLiteral("DejaVu Sans")) testmeta::Put16(font, c.unicode());
  font.resize(32 + 64, 0);
  e.Raw(82, font).Rec(37, {1}).Rec(24, {0x0000FF}).Rec(18, {1});  // red text, transparent
  Bytes text = Body({0, 0, 0, 0, 1, 0, 0, 20, 10, 4, 76, 0, 0, 0, 0, 0, 84});
  for (QChar c : QStringLiteral("HHHH")) testmeta::Put16(text, c.unicode());
  for (int i = 0; i < 4; ++i) testmeta::Put32(text, 30);
  e.Raw(84, text);
  return e.Finish();
}

// Black fills through an intersected and excluded clip, a saved state and its restore.
inline Bytes ClipEmf() {
  Emf e(100, 100);
  e.Rec(39, {1, 0, 0x000000, 0})
      .Rec(37, {1})
      .Rec(37, {0x80000008})
      .Rec(33, {})                      // save
      .Rec(30, {0, 0, 50, 50})          // intersect: the top-left quarter
      .Rec(29, {0, 0, 25, 25})          // exclude its own top-left quarter
      .Rec(43, {0, 0, 100, 100})
      .Rec(34, {-1})                    // restore: no clipping
      .Rec(43, {90, 90, 100, 100});
  return e.Finish();
}

// A green triangle filled as a path, after a comment that carries EMF+ data.
inline Bytes PathEmf() {
  Emf e(100, 100);
  Bytes plus = Body({16, 0x2B464D45, 0x4001, 0, 12, 0});  // a comment carrying EMF+ data
  e.Raw(70, plus)
      .Rec(39, {1, 0, 0x00FF00, 0})
      .Rec(37, {1})
      .Rec(59, {})                          // begin path
      .Rec(27, {10, 10})
      .Rec(54, {90, 10})
      .Rec(54, {90, 90})
      .Rec(61, {})                          // close figure
      .Rec(60, {})                          // end path
      .Rec(62, {0, 0, 100, 100});           // fill path
  return e.Finish();
}

}  // namespace testmeta
