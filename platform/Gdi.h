// Gdi.h: our stand-in for the GDI objects the image model uses: DIB sections (a header, a colour
// table and a plain zero-filled pixel block), memory device contexts, logical palettes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>

#include "GdiTypes.h"

class QPaintDevice;
class QPainter;

namespace platform {

class TCanvas;

constexpr int BLACKONWHITE = 1;

// GetObject's answers for a bitmap: the BITMAP record (24 bytes on 64-bit Windows with its
// pointer member; here its size is what GetObject reports) and, for a DIB section, DIBSECTION
// (84 bytes on the wire: BITMAP, BITMAPINFOHEADER, three masks, section handle and offset).
struct BITMAP {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;
};
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  uint32_t dsBitfields[3];
  void* dshSection;
  uint32_t dsOffset;
};
// The sizes GetObject answers, as the Windows structures have them.
constexpr int kBitmapObjectSize = 24;
constexpr int kDibSectionObjectSize = 84;

enum class GdiKind { Bitmap, Palette };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  const GdiKind kind;
};

// A bitmap. A DIB section keeps its header, colour table and pixel block exactly in the DIB
// layout (bottom-up rows padded to 4 bytes); the block is owned by the bitmap. A device-dependent
// bitmap is a Qt image (in the screen's format, or monochrome).
struct GdiBitmap : GdiObject {
  GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
  ~GdiBitmap() override;
  bool dibSection = false;
  BITMAPINFO info{};        // header and colour table (biClrUsed entries in use)
  uint8_t* bits = nullptr;  // biSizeImage bytes
  uint64_t size = 0;
  QImage image;             // a device-dependent bitmap's pixels

  // Counts the changes of the pixel block that went through this layer; the drawing cache of a
  // DIB section is kept while it stays the same.
  uint64_t generation = 0;
  // The block as a top-down Qt image (RGB32), made on demand by DibSectionImage.
  QImage cache;
  uint64_t cacheKey = 0;
  bool cacheValid = false;
};

struct GdiPalette : GdiObject {
  GdiPalette() : GdiObject(GdiKind::Palette) {}
  LOGPALETTE palette{};
};

struct GdiPaintSession;

// A device context. A memory context remembers the bitmap selected into it; a context over a Qt
// paint device (or over a painter that someone else has begun) paints there; the screen's
// context (GetDC) only answers questions and makes compatible objects. A recording context
// derives from it and overrides the two DIB operations.
struct GdiDC {
  GdiDC() = default;
  virtual ~GdiDC();
  GdiDC(const GdiDC&) = delete;
  GdiDC& operator=(const GdiDC&) = delete;

  HGDIOBJ selectedBitmap = nullptr;
  HPALETTE selectedPalette = nullptr;
  int stretchMode = BLACKONWHITE;
  TPoint brushOrigin{};
  bool screen = false;
  QPaintDevice* device = nullptr;  // the paint device of a context made over one
  QPainter* painter = nullptr;     // a painter begun by the context's owner (not owned)

  // The common road of SetDIBitsToDevice (Scaled false) and StretchDIBits (Scaled true). Dest
  // is in the context's logical coordinates; Src in the DIB's top-down pixel coordinates.
  // Answers false when nothing can be drawn.
  virtual bool DrawDib(const TRect& Dest, const TRect& Src, const BITMAPINFO* Info,
                       const uint8_t* Bits, bool Scaled);

  // Painting with Qt on whatever the context stands for. Sessions nest; what is painted reaches
  // a memory context's bitmap, in the bitmap's own format, when the outermost session ends.
  // BeginPaint raises EInvalidGraphic when there is nothing to paint on.
  QPainter& BeginPaint();
  void EndPaint();
  bool Painting() const { return session_ != nullptr; }

 private:
  GdiPaintSession* session_ = nullptr;
  int sessionDepth_ = 0;
};

// The limits a pixel block is held to: a row above 2^31 - 1 bytes or a block above 1 GiB is
// refused (as the platform refuses what it cannot give), before anything is allocated.
constexpr uint64_t kMaxDibRowBytes = 0x7FFFFFFFull;
constexpr uint64_t kMaxDibBlockBytes = 1ull << 30;

// Bytes per row of a DIB (rows padded to 4 bytes), in 64 bits.
inline uint64_t DibRowBytes(int64_t Width, uint32_t Bits) {
  return ((static_cast<uint64_t>(Width) * Bits + 31) / 32) * 4;
}

// True for a header the DIB operations draw: a positive width, a height other than 0 and
// INT32_MIN, BI_RGB at 1, 4, 8, 16, 24 or 32 bits, and rows and a block within the limits above.
bool DrawableDibHeader(const BITMAPINFOHEADER& h);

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

// ---- the screen, compatible objects, blits ----

// GetDC(nullptr): the screen's context; give it back with ReleaseDC.
HDC GetDC(void* Window);
int ReleaseDC(void* Window, HDC DC);
// A monochrome bitmap (1 plane, 1 bit: a Qt mono image, 0 black and 1 white) or a bitmap of 32
// bits per pixel; Bits (rows of 16-bit words, as Windows takes them) may be nullptr for zeros.
// Any other depth answers nullptr, as does a size below 1 or above the limits.
HBITMAP CreateBitmap(int32_t Width, int32_t Height, uint32_t Planes, uint32_t BitCount,
                     const void* Bits);
// A bitmap in the screen's format (a Qt RGB32 image), zero (black).
HBITMAP CreateCompatibleBitmap(HDC DC, int32_t Width, int32_t Height);
// A device-dependent bitmap holding a copy of Image (nullptr for a null image).
HBITMAP CreateBitmapFromImage(const QImage& Image);
// The bitmap's pixels as a Qt image (top-down; a DIB section converted to RGB32).
QImage BitmapImage(HBITMAP Bitmap);

int SetStretchBltMode(HDC DC, int Mode);  // answers the previous mode, 0 for no context
int GetStretchBltMode(HDC DC);
bool SetBrushOrgEx(HDC DC, int X, int Y, TPoint* Previous);
HPALETTE CreateHalftonePalette(HDC DC);
HPALETTE SelectPalette(HDC DC, HPALETTE Palette, bool ForceBackground);
uint32_t RealizePalette(HDC DC);

// Copies a DIB unscaled to (XDest, YDest): Width x Height pixels whose lower-left corner is at
// (XSrc, YSrc) of the DIB (bottom-up), the block at Bits holding Lines scan lines from StartScan.
// Answers the number of scan lines drawn (0 on failure).
int SetDIBitsToDevice(HDC DC, int XDest, int YDest, uint32_t Width, uint32_t Height, int XSrc,
                      int YSrc, uint32_t StartScan, uint32_t Lines, const void* Bits,
                      const BITMAPINFO* Info, uint32_t Usage);
// Stretches the DIB's rectangle (lower-left origin) into the destination rectangle, by the
// context's stretch mode: HALFTONE smooth, every other mode the nearest pixel. Answers the
// number of scan lines copied (0 on failure). Only SRCCOPY is known.
int StretchDIBits(HDC DC, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void* Bits, const BITMAPINFO* Info,
                  uint32_t Usage, uint32_t Rop);
// Copies a rectangle from the bitmap selected into Src to Dest; a monochrome destination takes
// white where the source is white and black elsewhere. Only SRCCOPY is known.
bool BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc,
            uint32_t Rop);

// Fills Buffer with the bitmap's BITMAP record (Size at least kBitmapObjectSize) or, for a DIB
// section and room for it, its DIBSECTION; answers the bytes written, 0 for no bitmap.
int GetObject(HGDIOBJ Object, int Size, void* Buffer);
// Reads Lines scan lines from StartScan of the bitmap into Bits in the layout that Info's
// header asks for (1, 4, 8, 16, 24 or 32 bits, BI_RGB; bottom-up, or top-down for a negative
// height), and fills Info's colour table for 8 bits or fewer. Bits nullptr only fills the
// header. Answers the number of scan lines read, 0 on failure.
int GetDIBits(HDC DC, HBITMAP Bitmap, uint32_t StartScan, uint32_t Lines, void* Bits,
              BITMAPINFO* Info, uint32_t Usage);

// ---- DIBs as Qt images (drawing) ----

// The rows of a DIB (1, 4, 8 bits with their colour table, 16 as 5-5-5, 24, 32; bottom-up or
// top-down by the sign of the height) as a top-down RGB32 Qt image. Null for a header that
// cannot be drawn.
QImage DibToImage(const BITMAPINFO* Info, const uint8_t* Bits);
// The same for a live DIB section, kept in the bitmap until its pixels (as counted by
// DibBitsChanged) or the colour table given change: a view asks for it on every paint and
// converts only once per picture change.
QImage DibSectionImage(HBITMAP Bitmap, const BITMAPINFO* Info);
// The DIB section whose pixel block starts at Bits, or nullptr.
HBITMAP DibSectionOfBits(const void* Bits);
// Tells the drawing layer that a DIB section's pixels were written outside of it.
void DibBitsChanged(HBITMAP Bitmap);

// Nearest-pixel scaling: destination pixel D of DestSize takes source pixel
// floor(D * SrcSize / DestSize).
inline int64_t NearestSourceIndex(int64_t D, int64_t SrcSize, int64_t DestSize) {
  return D * SrcSize / DestSize;
}
// Draws Src's rectangle SrcRect into the painter's rectangle Dest, nearest pixel or smooth,
// touching only the part of Dest that the painter can show.
void DrawImageScaled(QPainter& Painter, const QRect& Dest, const QImage& Src,
                     const QRect& SrcRect, bool Smooth);

}  // namespace platform
