// The converter's picture in memory: the pixel rows of a QSH file in one of eight pixel formats,
// with a 16-colour palette for the three 4-bit formats; the QSH reader and writer; the TGA readers.
#pragma once
#include <cstdint>
#include <cstring>

#include "kelo_file.h"

namespace qsh2tga {

struct Color {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Palette {
  Color entries[16];
};

struct Bitmap {
  int32_t format;
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
  Palette* palette;
  // Where bitmapLoad mapped the file's rows in place of reading them, pixels points into this
  // mapping, which bitmapFree releases; otherwise it is empty.
  FileMapping mapped;
};

// Bits per pixel of each format, and the row stride the formats use.
int bitmapBitsPerPixel(int format);
uint64_t bitmapStride(int format, int64_t width);
// The largest pixel block a picture may have: bitmapCreate refuses anything above it.
inline constexpr uint64_t kBitmapMaxBytes = uint64_t(1) << 30;

success bitmapCreate(Bitmap** out, int format, int width, int height);
// The same with every pixel byte zero.
success bitmapCreateCleared(Bitmap** out, int format, int width, int height);
void bitmapFree(Bitmap* bitmap);
inline Color bitmapGetPixel(const Bitmap* bitmap, int x, int y);
void bitmapSetPixel(Bitmap* bitmap, Color color, int x, int y);

success paletteCreate(Palette** out);
void paletteFree(Palette* palette);
success paletteRead(Palette* palette, KeloFile* file);
success paletteWrite(KeloFile* file, const Palette* palette);
inline Color paletteGetEntry(const Palette* palette, int index) { return palette->entries[index & 15]; }
void paletteSetEntry(Palette* palette, int index, Color color);
int paletteFindNearest(const Palette* palette, Color color);

// QSH files.
success bitmapLoad(Bitmap** out, KeloFile* file);
success bitmapLoadInto(Bitmap* bitmap, KeloFile* file);
success bitmapSave(KeloFile* file, const Bitmap* bitmap);

// The pixel reader of one format, for loops that choose the format once.
template <int Format>
inline Color bitmapPixelOf(const uint8_t* row, int x, const Palette* palette) {
  if constexpr (Format <= 2) {
    uint8_t b = row[x >> 1];
    return palette->entries[(x & 1) ? (b & 0x0F) : (b >> 4)];
  } else if constexpr (Format <= 5) {
    uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    if constexpr (Format == 3)
      return Color{uint8_t((v & 0x1F) << 3), uint8_t((v >> 3) & 0xFC), uint8_t((v >> 8) & 0xF8), 0xFF};
    else if constexpr (Format == 4)
      return Color{uint8_t((v & 0x1F) << 3), uint8_t((v >> 2) & 0xF8), uint8_t((v >> 7) & 0xF8),
                   uint8_t((v & 0x8000) ? 0xFF : 0)};
    else
      return Color{uint8_t((v & 0x0F) << 4), uint8_t(v & 0xF0), uint8_t((v >> 4) & 0xF0), uint8_t((v >> 8) & 0xF0)};
  } else if constexpr (Format == 6) {
    (void)row;
    (void)x;
    return Color{0, 0, 0, 0xFF};
  } else {
    return Color{uint8_t(row[4 * x] & 0x0F), 0, 0, 0};
  }
}

inline Color bitmapGetPixel(const Bitmap* bitmap, int x, int y) {
  const uint8_t* row = bitmap->pixels + int64_t(y) * bitmap->stride;
  const Palette* pal = bitmap->palette;
  switch (bitmap->format) {
    case 0:
    case 1:
    case 2: return bitmapPixelOf<0>(row, x, pal);
    case 3: return bitmapPixelOf<3>(row, x, pal);
    case 4: return bitmapPixelOf<4>(row, x, pal);
    case 5: return bitmapPixelOf<5>(row, x, pal);
    case 6: return bitmapPixelOf<6>(row, x, pal);
    default: return bitmapPixelOf<7>(row, x, pal);
  }
}

}  // namespace qsh2tga
