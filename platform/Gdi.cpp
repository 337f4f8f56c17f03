// Gdi.cpp: DIB sections, memory contexts and palettes as plain memory objects.
#include "Gdi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Screen.h"

namespace platform {

GdiBitmap::~GdiBitmap() { std::free(bits); }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* Info, uint32_t, uint8_t** Bits) {
  if (Bits != nullptr) *Bits = nullptr;
  if (Info == nullptr) return nullptr;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  const uint32_t bpp = h.biBitCount;
  if (h.biWidth <= 0 || h.biHeight == 0) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  const uint64_t rowBytes = ((static_cast<uint64_t>(h.biWidth) * bpp + 31) / 32) * 4;
  const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (rowBytes > kMaxDibRowBytes) return nullptr;
  const uint64_t size = rowBytes * static_cast<uint64_t>(height);
  if (size > kMaxDibBlockBytes) return nullptr;
  auto* bmp = new (std::nothrow) GdiBitmap();
  if (bmp == nullptr) return nullptr;
  // calloc: the block must read as zero, and the system gives untouched pages as zero cheaply.
  bmp->bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (bmp->bits == nullptr) {
    delete bmp;
    return nullptr;
  }
  bmp->dibSection = true;
  bmp->size = size;
  bmp->info = *Info;
  bmp->info.bmiHeader.biSizeImage = static_cast<uint32_t>(size);
  if (Bits != nullptr) *Bits = bmp->bits;
  return bmp;
}

HDC CreateCompatibleDC(HDC) { return new (std::nothrow) GdiDC(); }

bool DeleteDC(HDC DC) {
  delete DC;
  return DC != nullptr;
}

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object) {
  if (DC == nullptr) return nullptr;
  HGDIOBJ old = DC->selectedBitmap;
  DC->selectedBitmap = Object;
  return old;
}

bool DeleteObject(HGDIOBJ Object) {
  delete Object;
  return Object != nullptr;
}

HPALETTE CreatePalette(const LOGPALETTE* Palette) {
  if (Palette == nullptr || Palette->palNumEntries > 256) return nullptr;
  auto* p = new (std::nothrow) GdiPalette();
  if (p == nullptr) return nullptr;
  p->palette.palVersion = Palette->palVersion;
  p->palette.palNumEntries = Palette->palNumEntries;
  std::memcpy(p->palette.palPalEntry, Palette->palPalEntry,
              sizeof(PALETTEENTRY) * Palette->palNumEntries);
  return p;
}

int GetDeviceCaps(HDC, int Index) {
  switch (Index) {
    case LOGPIXELSX: return ScreenLogicalDpiX();
    case LOGPIXELSY: return ScreenLogicalDpiY();
    case RASTERCAPS: return 0;  // never a palette device
    default: return 0;
  }
}

}  // namespace platform
