// GdiTypes.h: the Windows bitmap and palette records, byte for byte, the rectangle and the
// handle types of our drawing layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// 40 bytes, little-endian fields in this order.
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// A header and room for 256 colours: what the bitmap and drawing operations are given.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 40 + 256 * 4);
static_assert(offsetof(BITMAPINFO, bmiColors) == 40);

struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

// Version (0x300), entry count, then the entries. The record always has room for 256 entries,
// so that any palette can be handed around as one object; only the first palNumEntries count.
// A palette of n entries occupies 4 + 4 n bytes on the wire (LogPaletteSize).
struct LOGPALETTE {
  uint16_t palVersion;
  uint16_t palNumEntries;
  PALETTEENTRY palPalEntry[256];
};
static_assert(sizeof(LOGPALETTE) == 4 + 256 * 4);
static_assert(offsetof(LOGPALETTE, palPalEntry) == 4);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Clipboard formats.
constexpr uint16_t CF_BITMAP = 2;
constexpr uint16_t CF_PALETTE = 9;

// GetDeviceCaps indexes and bits.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int RASTERCAPS = 38;
constexpr int RC_PALETTE = 0x100;

// Stretch modes and raster operations.
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t DIB_RGB_COLORS = 0;

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return TRect{Left, Top, Right, Bottom};
}

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Handles: pointers to the drawing layer's own objects (Gdi.h); nullptr is "none".
struct GdiObject;
struct GdiBitmap;
struct GdiPalette;
struct GdiDC;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiBitmap*;
using HPALETTE = GdiPalette*;
using HDC = GdiDC*;

}  // namespace platform
