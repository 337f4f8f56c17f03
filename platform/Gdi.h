// Gdi.h: our stand-in for the GDI objects the image model uses: DIB sections (a header, a colour
// table and a plain zero-filled pixel block), memory device contexts, logical palettes.
#pragma once

#include <cstdint>
#include <vector>

#include "GdiTypes.h"

namespace platform {

class TCanvas;

enum class GdiKind { Bitmap, Palette };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  const GdiKind kind;
};

// A bitmap. A DIB section keeps its header, colour table and pixel block exactly in the DIB
// layout (bottom-up rows padded to 4 bytes); the block is owned by the bitmap.
struct GdiBitmap : GdiObject {
  GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
  ~GdiBitmap() override;
  bool dibSection = false;
  BITMAPINFO info{};        // header and colour table (biClrUsed entries in use)
  uint8_t* bits = nullptr;  // biSizeImage bytes
  uint64_t size = 0;
};

struct GdiPalette : GdiObject {
  GdiPalette() : GdiObject(GdiKind::Palette) {}
  LOGPALETTE palette{};
};

// A memory device context: remembers the bitmap selected into it.
struct GdiDC {
  HGDIOBJ selectedBitmap = nullptr;
};

// The limits a pixel block is held to: a row above 2^31 - 1 bytes or a block above 1 GiB is
// refused (as the platform refuses what it cannot give), before anything is allocated.
constexpr uint64_t kMaxDibRowBytes = 0x7FFFFFFFull;
constexpr uint64_t kMaxDibBlockBytes = 1ull << 30;

// Makes a DIB section from the header and colour table: a zero-filled block of
// |biHeight| x row bytes, computed in 64 bits from biWidth and biBitCount. Answers nullptr (and
// *Bits nullptr) when the header is unusable (width or height not above 0, bit count not 1, 4,
// 8, 16, 24 or 32), beyond the limits above, or when the memory cannot be had.
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, uint32_t Usage, uint8_t** Bits);

HDC CreateCompatibleDC(HDC DC);  // DC nullptr: compatible with the screen
bool DeleteDC(HDC DC);
// Selects a bitmap into a memory context and answers the one it held (nullptr at first).
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object);
bool DeleteObject(HGDIOBJ Object);
HPALETTE CreatePalette(const LOGPALETTE* Palette);
// LOGPIXELSX / LOGPIXELSY answer the screen's logical pixels per inch (96 without a screen).
int GetDeviceCaps(HDC DC, int Index);

}  // namespace platform
