// Gdi.cpp: DIB sections, memory contexts and palettes as plain memory objects.
#include "Gdi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <climits>

#include "LargeBlocks.h"
#include "Screen.h"
#include "SysUtils.h"

namespace platform {

namespace {

// The live DIB sections by the address of their pixel block, so that drawing a DIB given by
// its bits can use the section's conversion cache.
// Never destroyed: bitmaps may outlive static destruction.
std::unordered_map<const void*, GdiBitmap*>& SectionsByBits() {
  static auto* map = new std::unordered_map<const void*, GdiBitmap*>();
  return *map;
}

}  // namespace

GdiBitmap::~GdiBitmap() {
  if (bits != nullptr) SectionsByBits().erase(bits);
  FreeLargeBlock(bits, static_cast<size_t>(size));
}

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
  // The block must read as zero; fresh pages from the system are, without being touched.
  bmp->bits = static_cast<uint8_t*>(AllocateLargeBlock(static_cast<size_t>(size)));
  if (bmp->bits == nullptr) {
    delete bmp;
    return nullptr;
  }
  bmp->dibSection = true;
  bmp->size = size;
  bmp->info = *Info;
  bmp->info.bmiHeader.biSizeImage = static_cast<uint32_t>(size);
  SectionsByBits()[bmp->bits] = bmp;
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


// ---------------------------------------------------------------------------------------------
// DIBs as Qt images

bool DrawableDibHeader(const BITMAPINFOHEADER& h) {
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  if (h.biCompression != BI_RGB) return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  const uint64_t row = DibRowBytes(h.biWidth, h.biBitCount);
  const uint64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  return row <= kMaxDibRowBytes && row * height <= kMaxDibBlockBytes;
}

namespace {

int32_t AbsHeight(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

// The colour table as RGB32 values; entries past the table's count read as black.
void ColourLut(const BITMAPINFO* Info, uint32_t (&Lut)[256]) {
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  uint32_t count = h.biClrUsed != 0 ? h.biClrUsed : (1u << h.biBitCount);
  if (count > 256) count = 256;
  for (uint32_t i = 0; i < 256; ++i) {
    if (i < count) {
      const RGBQUAD& q = Info->bmiColors[i];
      Lut[i] = 0xFF000000u | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    } else {
      Lut[i] = 0xFF000000u;
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four 24-bit pixels per step with one byte shuffle; the 16-byte load reaches two pixels past the
// four it takes, so the last pixels of a row are left to the plain loop. Answers the pixels done.
__attribute__((target("ssse3"))) int32_t Bgr24ToRgb32Shuffled(const uint8_t* s, uint32_t* d,
                                                             int32_t w) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int32_t x = 0;
  for (; x + 6 <= w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
  }
  return x;
}

// Eight pixels per step: the same shuffle on two halves of four pixels each; the second half's
// 16-byte load reaches two pixels past the eight. Answers the pixels done.
__attribute__((target("avx2"))) int32_t Bgr24ToRgb32Shuffled8(const uint8_t* s, uint32_t* d,
                                                             int32_t w) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int32_t x = 0;
  for (; x + 10 <= w; x += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                        _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
  }
  return x;
}
#endif

void ConvertRow(const BITMAPINFOHEADER& h, const uint32_t* Lut, const uint8_t* s, uint32_t* d) {
  const int32_t w = h.biWidth;
  switch (h.biBitCount) {
    case 1:
      for (int32_t x = 0; x < w; ++x) d[x] = Lut[(s[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int32_t x = 0; x < w; ++x) d[x] = Lut[(x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)];
      break;
    case 8:
      for (int32_t x = 0; x < w; ++x) d[x] = Lut[s[x]];
      break;
    case 16:
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = s[2 * x] | (uint32_t{s[2 * x + 1]} << 8);
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        d[x] = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
               ((b << 3) | (b >> 2));
      }
      break;
    case 24: {
      int32_t start = 0;
#if defined(__x86_64__) || defined(__i386__)
      static const bool shuffle8 = __builtin_cpu_supports("avx2");
      static const bool shuffle = __builtin_cpu_supports("ssse3");
      if (shuffle8) start = Bgr24ToRgb32Shuffled8(s, d, w);
      if (shuffle) start += Bgr24ToRgb32Shuffled(s + 3 * start, d + start, w - start);
#endif
      // Four bytes at a time (blue, green, red and the next pixel's blue, little-endian); the
      // last pixel of a row byte by byte, since its fourth byte may lie past the block.
      for (int32_t x = start; x + 1 < w; ++x) {
        uint32_t v;
        std::memcpy(&v, s + 3 * x, 4);
        d[x] = 0xFF000000u | (v & 0x00FFFFFFu);
      }
      const int32_t x = w - 1;
      d[x] = 0xFF000000u | (uint32_t{s[3 * x + 2]} << 16) | (uint32_t{s[3 * x + 1]} << 8) | s[3 * x];
      break;
    }
    case 32:
      for (int32_t x = 0; x < w; ++x)
        d[x] = 0xFF000000u | (uint32_t{s[4 * x + 2]} << 16) | (uint32_t{s[4 * x + 1]} << 8) |
               s[4 * x];
      break;
  }
}

uint64_t Fnv(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  return h;
}

// What a conversion of this header, table and block depends on.
uint64_t DibKey(const GdiBitmap* b, const BITMAPINFO* Info) {
  uint64_t k = 0xCBF29CE484222325ull;
  k = Fnv(k, &b->generation, sizeof b->generation);
  k = Fnv(k, &Info->bmiHeader, sizeof Info->bmiHeader);
  if (Info->bmiHeader.biBitCount <= 8) {
    uint32_t count = Info->bmiHeader.biClrUsed != 0 ? Info->bmiHeader.biClrUsed
                                                    : (1u << Info->bmiHeader.biBitCount);
    if (count > 256) count = 256;
    k = Fnv(k, Info->bmiColors, sizeof(RGBQUAD) * count);
  }
  return k;
}

}  // namespace

namespace {

// An RGB32 image whose rows come from a large block: every row is written at once, so the fresh
// memory should cost as little as a large block can.
QImage LargeRgb32Image(int32_t width, int32_t height) {
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  if (bytes < kLargeBlockThreshold) return QImage(width, height, QImage::Format_RGB32);
  auto* block = static_cast<uint8_t*>(AllocateLargeBlock(bytes));
  if (block == nullptr) return QImage();
  struct Owned {
    void* block;
    size_t bytes;
  };
  auto* owned = new (std::nothrow) Owned{block, bytes};
  if (owned == nullptr) {
    FreeLargeBlock(block, bytes);
    return QImage();
  }
  return QImage(
      block, width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGB32,
      [](void* info) {
        auto* o = static_cast<Owned*>(info);
        FreeLargeBlock(o->block, o->bytes);
        delete o;
      },
      owned);
}

// Converts into Reuse when it has the right size and nobody else holds it.
QImage ConvertDib(const BITMAPINFO* Info, const uint8_t* Bits, QImage Reuse) {
  if (Info == nullptr || Bits == nullptr || !DrawableDibHeader(Info->bmiHeader)) return QImage();
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  const int32_t height = AbsHeight(h);
  QImage image;
  if (Reuse.width() == h.biWidth && Reuse.height() == height &&
      Reuse.format() == QImage::Format_RGB32 && Reuse.isDetached())
    image = std::move(Reuse);
  else
    image = LargeRgb32Image(h.biWidth, height);
  if (image.isNull()) return image;
  uint32_t lut[256];
  if (h.biBitCount <= 8) ColourLut(Info, lut);
  const uint64_t row = DibRowBytes(h.biWidth, h.biBitCount);
  const bool bottomUp = h.biHeight > 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = Bits + row * static_cast<uint64_t>(bottomUp ? height - 1 - y : y);
    ConvertRow(h, lut, s, reinterpret_cast<uint32_t*>(image.scanLine(y)));
  }
  return image;
}

}  // namespace

QImage DibToImage(const BITMAPINFO* Info, const uint8_t* Bits) {
  return ConvertDib(Info, Bits, QImage());
}

HBITMAP DibSectionOfBits(const void* Bits) {
  if (Bits == nullptr) return nullptr;
  auto& map = SectionsByBits();
  auto it = map.find(Bits);
  return it == map.end() ? nullptr : it->second;
}

void DibBitsChanged(HBITMAP Bitmap) {
  if (Bitmap == nullptr) return;
  ++Bitmap->generation;
  Bitmap->cacheValid = false;  // the cache's buffer is converted into again when it is free
}

QImage DibSectionImage(HBITMAP Bitmap, const BITMAPINFO* Info) {
  if (Bitmap == nullptr || !Bitmap->dibSection || Info == nullptr) return QImage();
  // The header given must not describe more rows than the block holds.
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  if (!DrawableDibHeader(h) ||
      DibRowBytes(h.biWidth, h.biBitCount) * static_cast<uint64_t>(AbsHeight(h)) > Bitmap->size)
    return QImage();
  const uint64_t key = DibKey(Bitmap, Info);
  if (!Bitmap->cacheValid || Bitmap->cacheKey != key) {
    Bitmap->cache = ConvertDib(Info, Bitmap->bits, std::move(Bitmap->cache));
    Bitmap->cacheKey = key;
    Bitmap->cacheValid = !Bitmap->cache.isNull();
  }
  return Bitmap->cache;
}

// ---------------------------------------------------------------------------------------------
// Nearest-pixel and smooth scaling into a painter

namespace {

bool Is32BitImage(const QImage& i) {
  const QImage::Format f = i.format();
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
         f == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

void DrawImageScaled(QPainter& Painter, const QRect& Dest, const QImage& Src, const QRect& SrcRect,
                     bool Smooth) {
  if (Dest.isEmpty() || SrcRect.isEmpty() || Src.isNull()) return;
  if (Dest.size() == SrcRect.size()) {
    Painter.drawImage(Dest.topLeft(), Src, SrcRect);
    return;
  }
  // The whole mapping to the device (world, window and viewport) must be a plain translation for
  // the visible part to be worked out here; anything else is left to Qt.
  const QTransform t = Painter.combinedTransform();
  if (Smooth || t.type() > QTransform::TxTranslate) {
    const bool was = Painter.testRenderHint(QPainter::SmoothPixmapTransform);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, Smooth);
    Painter.drawImage(QRectF(Dest), Src, QRectF(SrcRect));
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, was);
    return;
  }
  // Only the part of Dest the painter can show is scaled: the device's extent and the clip.
  QRect visible = Dest;
  if (const QPaintDevice* dev = Painter.device()) {
    const QPoint offset(qRound(t.dx()), qRound(t.dy()));
    visible &= QRect(QPoint(0, 0), QSize(dev->width(), dev->height())).translated(-offset);
  }
  if (Painter.hasClipping()) visible &= Painter.clipBoundingRect().toAlignedRect();
  if (visible.isEmpty()) return;

  const QImage src = Is32BitImage(Src) ? Src : Src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The last few scaled parts are kept: a view repaints the same part again and again (exposes,
  // the selection rectangle following the pointer), and each scaled part is no larger than the
  // part of the view that shows it. A new picture, zoom or scroll position makes a new entry.
  // Parts are kept in the zoomed picture's own coordinates (the visible rectangle less the
  // picture's origin), so that a part stays the same when the view scrolls.
  struct Scaled {
    qint64 source = 0;
    QSize size;  // the zoomed picture's size
    QRect from, part;
    QImage pixels;
  };
  static thread_local Scaled recent[4];
  static thread_local unsigned next = 0;
  const QRect part = visible.translated(-Dest.topLeft());
  for (const Scaled& r : recent)
    if (!r.pixels.isNull() && r.source == src.cacheKey() && r.size == Dest.size() &&
        r.from == SrcRect && r.part == part) {
      Painter.drawImage(visible.topLeft(), r.pixels);
      return;
    }
  const QImage::Format format = src.format();
  // Scrolling: an entry of the same picture, zoom and part size already holds most of the new
  // part. Its pixels are moved into place and only the strips that came into view are scaled.
  Scaled* entry = nullptr;
  QRect kept;  // what the entry already holds of the new part
  int dx = 0, dy = 0;
  for (Scaled& r : recent)
    if (!r.pixels.isNull() && r.source == src.cacheKey() && r.size == Dest.size() &&
        r.from == SrcRect && r.part.size() == part.size() && r.pixels.format() == format &&
        r.pixels.isDetached()) {
      entry = &r;
      kept = r.part & part;
      dx = part.left() - r.part.left();
      dy = part.top() - r.part.top();
      break;
    }
  QImage scratch;
  if (entry != nullptr) {
    scratch = std::move(entry->pixels);
  } else {
    entry = &recent[next++ % 4];
    // The entry given up lends its pixels when they fit: a new zoom allocates nothing either.
    scratch = std::move(entry->pixels);
    if (scratch.size() != visible.size() || scratch.format() != format || !scratch.isDetached())
      scratch = QImage(visible.size(), format);
  }
  *entry = Scaled{};
  if (scratch.isNull()) return;

  const int vw = visible.width();
  const size_t rowBytes = static_cast<size_t>(vw) * 4;
  int keptTop = 0, keptBottom = -1, keptLeft = 0, keptRight = -1;  // in scratch coordinates
  if (!kept.isEmpty()) {
    keptTop = kept.top() - part.top();
    keptBottom = kept.bottom() - part.top();
    keptLeft = kept.left() - part.left();
    keptRight = kept.right() - part.left();
    const size_t bytes = static_cast<size_t>(kept.width()) * 4;
    auto move = [&](int y) {
      std::memmove(scratch.scanLine(y) + 4 * keptLeft,
                   scratch.constScanLine(y + dy) + 4 * (keptLeft + dx), bytes);
    };
    // Rows move towards the side they are read from, so none is overwritten before it is read.
    if (dy >= 0)
      for (int y = keptTop; y <= keptBottom; ++y) move(y);
    else
      for (int y = keptBottom; y >= keptTop; --y) move(y);
  }

  const int64_t dw = Dest.width(), dh = Dest.height();
  const int64_t sw = SrcRect.width(), sh = SrcRect.height();
  static thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(vw));
  for (int x = 0; x < vw; ++x)
    columns[x] = SrcRect.left() +
                 static_cast<int32_t>(NearestSourceIndex(visible.left() + x - Dest.left(), sw, dw));
  const int32_t* cols = columns.data();
  int32_t previous = -1;
  for (int y = 0; y < visible.height(); ++y) {
    const int32_t sy = SrcRect.top() + static_cast<int32_t>(NearestSourceIndex(
                                           visible.top() + y - Dest.top(), sh, dh));
    auto* d = reinterpret_cast<uint32_t*>(scratch.scanLine(y));
    const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
    if (y >= keptTop && y <= keptBottom) {
      for (int x = 0; x < keptLeft; ++x) d[x] = s[cols[x]];
      for (int x = keptRight + 1; x < vw; ++x) d[x] = s[cols[x]];
    } else if (sy == previous) {
      std::memcpy(d, scratch.constScanLine(y - 1), rowBytes);
    } else {
      for (int x = 0; x < vw; ++x) d[x] = s[cols[x]];
    }
    previous = sy;  // every row is whole from here on
  }
  Painter.drawImage(visible.topLeft(), scratch);
  *entry = Scaled{src.cacheKey(), Dest.size(), SrcRect, part, scratch};
}

// ---------------------------------------------------------------------------------------------
// Device contexts and painting sessions

namespace {

bool QtCanPaint(const QImage& i) {
  if (i.isNull()) return false;
  switch (i.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Invalid:
      return false;
    default:
      return true;
  }
}

// The index of the nearest colour (squared distance, the lowest index among equals).
class NearestColour {
 public:
  NearestColour(const uint32_t* Colours, int Count) : colours_(Colours), count_(Count) {}
  int Index(uint32_t c) {
    c &= 0xFFFFFF;
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < count_; ++i) {
      const int dr = int((colours_[i] >> 16) & 255) - int((c >> 16) & 255);
      const int dg = int((colours_[i] >> 8) & 255) - int((c >> 8) & 255);
      const int db = int(colours_[i] & 255) - int(c & 255);
      const int64_t dist = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
      if (dist < bestDistance) {
        bestDistance = dist;
        best = i;
      }
    }
    cache_.emplace(c, best);
    return best;
  }

 private:
  const uint32_t* colours_;
  int count_;
  std::unordered_map<uint32_t, int> cache_;
};

void StoreIndex(uint8_t* row, int32_t x, uint32_t bits, int index) {
  switch (bits) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      if (index & 1) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
      break;
    default:
      row[x] = static_cast<uint8_t>(index);
  }
}

// Writes a top-down RGB32 image back into a DIB section in the section's own format. Paletted
// sections take the nearest colour of their table, and only where a pixel changed, so that
// untouched pixels keep their index even where the table repeats a colour.
void WriteBackDib(GdiBitmap* b, const QImage& work, const QImage& before) {
  const BITMAPINFOHEADER& h = b->info.bmiHeader;
  const int32_t height = AbsHeight(h);
  const int32_t width = h.biWidth;
  const uint64_t row = DibRowBytes(width, h.biBitCount);
  const bool bottomUp = h.biHeight > 0;
  uint32_t lut[256];
  int count = 0;
  if (h.biBitCount <= 8) {
    ColourLut(&b->info, lut);
    count = static_cast<int>(h.biClrUsed != 0 ? std::min<uint32_t>(h.biClrUsed, 256)
                                              : (1u << h.biBitCount));
  }
  NearestColour nearest(lut, count);
  for (int32_t y = 0; y < height && y < work.height(); ++y) {
    uint8_t* d = b->bits + row * static_cast<uint64_t>(bottomUp ? height - 1 - y : y);
    const auto* s = reinterpret_cast<const uint32_t*>(work.constScanLine(y));
    const auto* o = reinterpret_cast<const uint32_t*>(before.constScanLine(y));
    for (int32_t x = 0; x < width && x < work.width(); ++x) {
      const uint32_t c = s[x];
      switch (h.biBitCount) {
        case 24:
          d[3 * x] = static_cast<uint8_t>(c);
          d[3 * x + 1] = static_cast<uint8_t>(c >> 8);
          d[3 * x + 2] = static_cast<uint8_t>(c >> 16);
          break;
        case 32:
          d[4 * x] = static_cast<uint8_t>(c);
          d[4 * x + 1] = static_cast<uint8_t>(c >> 8);
          d[4 * x + 2] = static_cast<uint8_t>(c >> 16);
          d[4 * x + 3] = 0;
          break;
        case 16: {
          const uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
          d[2 * x] = static_cast<uint8_t>(v);
          d[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        default:
          if (c != o[x]) StoreIndex(d, x, h.biBitCount, nearest.Index(c));
      }
    }
  }
}

// A device-dependent bitmap that Qt cannot paint on (monochrome, indexed): the same rule.
void WriteBackIndexedImage(QImage& target, const QImage& work, const QImage& before) {
  QList<QRgb> colours = target.colorTable();
  if (colours.isEmpty()) colours = QList<QRgb>{0xFF000000u, 0xFFFFFFFFu};
  NearestColour nearest(colours.constData(), static_cast<int>(colours.size()));
  for (int y = 0; y < target.height(); ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(work.constScanLine(y));
    const auto* o = reinterpret_cast<const uint32_t*>(before.constScanLine(y));
    for (int x = 0; x < target.width(); ++x)
      if (s[x] != o[x]) target.setPixel(x, y, static_cast<uint>(nearest.Index(s[x])));
  }
}

}  // namespace

struct GdiPaintSession {
  QPainter own;
  QPainter* painter = nullptr;
  GdiBitmap* target = nullptr;  // a memory context's bitmap painted through a copy
  QImage work;
  QImage before;
};

GdiDC::~GdiDC() {
  // A session still open here is dropped: the bitmap it would write back into may be gone
  // already (a picture deletes its bitmap before its context).
  if (session_ != nullptr) {
    if (session_->own.isActive()) session_->own.end();
    delete session_;
    session_ = nullptr;
  }
}

QPainter& GdiDC::BeginPaint() {
  if (session_ != nullptr) {
    ++sessionDepth_;
    return *session_->painter;
  }
  auto session = std::make_unique<GdiPaintSession>();
  if (painter != nullptr) {
    session->painter = painter;
  } else if (device != nullptr) {
    if (!session->own.begin(device)) throw EInvalidGraphic("Canvas does not allow drawing");
    session->painter = &session->own;
  } else if (selectedBitmap != nullptr && selectedBitmap->kind == GdiKind::Bitmap) {
    auto* b = static_cast<GdiBitmap*>(selectedBitmap);
    if (!b->dibSection && QtCanPaint(b->image)) {
      if (!session->own.begin(&b->image)) throw EInvalidGraphic("Canvas does not allow drawing");
      session->target = b;
    } else {
      // Qt paints neither bottom-up BGR rows nor indexed ones: paint a top-down copy and
      // write it back when the session ends.
      session->work = b->dibSection ? DibToImage(&b->info, b->bits)
                                    : b->image.convertToFormat(QImage::Format_RGB32);
      if (session->work.isNull()) throw EInvalidGraphic("Canvas does not allow drawing");
      const bool paletted = b->dibSection ? b->info.bmiHeader.biBitCount <= 8 : true;
      if (paletted) session->before = session->work.copy();
      if (!session->own.begin(&session->work))
        throw EInvalidGraphic("Canvas does not allow drawing");
      session->target = b;
    }
    session->painter = &session->own;
  } else {
    throw EInvalidGraphic("Canvas does not allow drawing");
  }
  session_ = session.release();
  sessionDepth_ = 1;
  return *session_->painter;
}

void GdiDC::EndPaint() {
  if (session_ == nullptr || --sessionDepth_ > 0) return;
  std::unique_ptr<GdiPaintSession> session(session_);
  session_ = nullptr;
  if (session->own.isActive()) session->own.end();
  if (GdiBitmap* b = session->target) {
    if (!session->work.isNull()) {
      if (b->dibSection)
        WriteBackDib(b, session->work, session->before.isNull() ? session->work : session->before);
      else
        WriteBackIndexedImage(b->image, session->work, session->before);
    }
    DibBitsChanged(b);
  }
}

namespace {

// A true-colour DIB copied unscaled into a true-colour DIB section outside of any paint session
// is a copy of row pieces: the same bytes a paint session would end with, without converting the
// whole bitmap to paint on it and back.
bool CopyTrueColourRows(GdiDC& dc, const TRect& Dest, const TRect& Src, const BITMAPINFO* Info,
                        const uint8_t* Bits) {
  if (dc.painter != nullptr || dc.device != nullptr || dc.selectedBitmap == nullptr ||
      dc.selectedBitmap->kind != GdiKind::Bitmap)
    return false;
  auto* b = static_cast<GdiBitmap*>(dc.selectedBitmap);
  const BITMAPINFOHEADER& t = b->info.bmiHeader;
  const BITMAPINFOHEADER& s = Info->bmiHeader;
  if (!b->dibSection || b->bits == nullptr || t.biBitCount != 24 || t.biCompression != BI_RGB ||
      s.biBitCount != 24 || s.biCompression != BI_RGB || Dest.Width() != Src.Width() ||
      Dest.Height() != Src.Height())
    return false;
  const int64_t tw = t.biWidth, th = AbsHeight(t), sw = s.biWidth, sh = AbsHeight(s);
  if (DibRowBytes(tw, 24) * static_cast<uint64_t>(th) > b->size) return false;
  // The part of Src inside the source and whose destination lies inside the target.
  const int64_t dx = int64_t{Dest.Left} - Src.Left, dy = int64_t{Dest.Top} - Src.Top;
  const int64_t x0 = std::max<int64_t>({Src.Left, 0, -dx});
  const int64_t y0 = std::max<int64_t>({Src.Top, 0, -dy});
  const int64_t x1 = std::min<int64_t>({Src.Right, sw, tw - dx});
  const int64_t y1 = std::min<int64_t>({Src.Bottom, sh, th - dy});
  if (x1 > x0 && y1 > y0) {
    const uint64_t srow = DibRowBytes(sw, 24), trow = DibRowBytes(tw, 24);
    const size_t bytes = static_cast<size_t>(3 * (x1 - x0));
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t sy = s.biHeight > 0 ? sh - 1 - y : y;
      const int64_t ty = t.biHeight > 0 ? th - 1 - (y + dy) : y + dy;
      std::memcpy(b->bits + static_cast<uint64_t>(ty) * trow + 3 * (x0 + dx),
                  Bits + static_cast<uint64_t>(sy) * srow + 3 * x0, bytes);
    }
    DibBitsChanged(b);
  }
  return true;
}

}  // namespace

bool GdiDC::DrawDib(const TRect& Dest, const TRect& Src, const BITMAPINFO* Info,
                    const uint8_t* Bits, bool Scaled) {
  if (Info == nullptr || Bits == nullptr || !DrawableDibHeader(Info->bmiHeader)) return false;
  if (session_ == nullptr && CopyTrueColourRows(*this, Dest, Src, Info, Bits)) return true;
  QImage image;
  if (HBITMAP section = DibSectionOfBits(Bits)) image = DibSectionImage(section, Info);
  if (image.isNull()) image = DibToImage(Info, Bits);
  if (image.isNull()) return false;
  const QRect src = QRect(Src.Left, Src.Top, Src.Width(), Src.Height()) & image.rect();
  if (src.isEmpty()) return false;
  QPainter& p = BeginPaint();
  try {
    if (!Scaled) {
      p.drawImage(QPoint(Dest.Left + (src.left() - Src.Left), Dest.Top + (src.top() - Src.Top)),
                  image, src);
    } else {
      DrawImageScaled(p, QRect(Dest.Left, Dest.Top, Dest.Width(), Dest.Height()), image,
                      QRect(Src.Left, Src.Top, Src.Width(), Src.Height()),
                      stretchMode == HALFTONE);
    }
  } catch (...) {
    EndPaint();
    throw;
  }
  EndPaint();
  return true;
}

// ---------------------------------------------------------------------------------------------
// The screen, compatible objects, modes

HDC GetDC(void*) {
  auto* dc = new (std::nothrow) GdiDC();
  if (dc != nullptr) dc->screen = true;
  return dc;
}

int ReleaseDC(void*, HDC DC) {
  if (DC == nullptr) return 0;
  delete DC;
  return 1;
}

namespace {

bool BitmapSizeAllowed(int32_t Width, int32_t Height, uint32_t Bits) {
  if (Width < 1 || Height < 1) return false;
  const uint64_t row = DibRowBytes(Width, Bits);
  return row <= kMaxDibRowBytes && row * static_cast<uint64_t>(Height) <= kMaxDibBlockBytes;
}

HBITMAP NewDdb(QImage image) {
  if (image.isNull()) return nullptr;
  auto* b = new (std::nothrow) GdiBitmap();
  if (b == nullptr) return nullptr;
  b->image = std::move(image);
  return b;
}

}  // namespace

HBITMAP CreateBitmap(int32_t Width, int32_t Height, uint32_t Planes, uint32_t BitCount,
                     const void* Bits) {
  if (Planes != 1 || (BitCount != 1 && BitCount != 32) || !BitmapSizeAllowed(Width, Height, 32))
    return nullptr;
  QImage image(Width, Height, BitCount == 1 ? QImage::Format_Mono : QImage::Format_RGB32);
  if (image.isNull()) return nullptr;
  if (BitCount == 1) image.setColorTable({0xFF000000u, 0xFFFFFFFFu});
  // Windows takes the rows of CreateBitmap's bits top-down, each padded to 16 bits.
  const uint64_t rowIn = ((static_cast<uint64_t>(Width) * BitCount + 15) / 16) * 2;
  for (int y = 0; y < Height; ++y) {
    uint8_t* d = image.scanLine(y);
    if (Bits == nullptr) {
      std::memset(d, 0, static_cast<size_t>(image.bytesPerLine()));
    } else if (BitCount == 1) {
      std::memcpy(d, static_cast<const uint8_t*>(Bits) + rowIn * y, static_cast<size_t>(rowIn));
    } else {
      const auto* s = static_cast<const uint8_t*>(Bits) + rowIn * y;
      auto* p = reinterpret_cast<uint32_t*>(d);
      for (int x = 0; x < Width; ++x)
        p[x] = 0xFF000000u | (uint32_t{s[4 * x + 2]} << 16) | (uint32_t{s[4 * x + 1]} << 8) | s[4 * x];
    }
  }
  return NewDdb(std::move(image));
}

HBITMAP CreateCompatibleBitmap(HDC, int32_t Width, int32_t Height) {
  if (!BitmapSizeAllowed(Width, Height, 32)) return nullptr;
  QImage image(Width, Height, QImage::Format_RGB32);
  if (image.isNull()) return nullptr;
  image.fill(0xFF000000u);
  return NewDdb(std::move(image));
}

HBITMAP CreateBitmapFromImage(const QImage& Image) {
  if (Image.isNull() || !BitmapSizeAllowed(Image.width(), Image.height(), 32)) return nullptr;
  return NewDdb(Image);
}

QImage BitmapImage(HBITMAP Bitmap) {
  if (Bitmap == nullptr || Bitmap->kind != GdiKind::Bitmap) return QImage();
  if (Bitmap->dibSection) return DibSectionImage(Bitmap, &Bitmap->info);
  return Bitmap->image;
}

int SetStretchBltMode(HDC DC, int Mode) {
  if (DC == nullptr) return 0;
  const int old = DC->stretchMode;
  DC->stretchMode = Mode;
  return old;
}

int GetStretchBltMode(HDC DC) { return DC != nullptr ? DC->stretchMode : 0; }

bool SetBrushOrgEx(HDC DC, int X, int Y, TPoint* Previous) {
  if (DC == nullptr) return false;
  if (Previous != nullptr) *Previous = DC->brushOrigin;
  DC->brushOrigin = TPoint{X, Y};
  return true;
}

HPALETTE CreateHalftonePalette(HDC) {
  // A 6 x 6 x 6 colour cube: a palette device would map colours into it.
  LOGPALETTE p{};
  p.palVersion = 0x300;
  p.palNumEntries = 216;
  for (int i = 0; i < 216; ++i)
    p.palPalEntry[i] = PALETTEENTRY{static_cast<uint8_t>((i / 36) * 51),
                                    static_cast<uint8_t>(((i / 6) % 6) * 51),
                                    static_cast<uint8_t>((i % 6) * 51), 0};
  return CreatePalette(&p);
}

HPALETTE SelectPalette(HDC DC, HPALETTE Palette, bool) {
  if (DC == nullptr) return nullptr;
  HPALETTE old = DC->selectedPalette;
  DC->selectedPalette = Palette;
  return old;
}

uint32_t RealizePalette(HDC) { return 0; }

// ---------------------------------------------------------------------------------------------
// DIBs onto devices, blits

int SetDIBitsToDevice(HDC DC, int XDest, int YDest, uint32_t Width, uint32_t Height, int XSrc,
                      int YSrc, uint32_t StartScan, uint32_t Lines, const void* Bits,
                      const BITMAPINFO* Info, uint32_t) {
  if (DC == nullptr || Info == nullptr || Bits == nullptr || Width == 0 || Height == 0 ||
      Width > INT32_MAX || Height > INT32_MAX)
    return 0;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  if (!DrawableDibHeader(h)) return 0;
  const int64_t full = AbsHeight(h);
  if (StartScan >= full || Lines == 0) return 0;
  const int64_t lines = std::min<int64_t>(Lines, full - StartScan);
  const auto w = static_cast<int64_t>(Width), ht = static_cast<int64_t>(Height);
  if (h.biHeight > 0 && (StartScan != 0 || lines != full)) {
    // A band of scan lines: draw it as a DIB of its own.
    BITMAPINFO band = *Info;
    band.bmiHeader.biHeight = static_cast<int32_t>(lines);
    const int64_t top = lines - (YSrc - static_cast<int64_t>(StartScan)) - ht;
    const TRect src{XSrc, static_cast<int32_t>(top), static_cast<int32_t>(XSrc + w),
                    static_cast<int32_t>(top + ht)};
    const TRect dest{XDest, YDest, static_cast<int32_t>(XDest + w), static_cast<int32_t>(YDest + ht)};
    return DC->DrawDib(dest, src, &band, static_cast<const uint8_t*>(Bits), false)
               ? static_cast<int>(lines) : 0;
  }
  // Bottom-up DIBs count YSrc from their lower edge.
  const int64_t top = h.biHeight > 0 ? full - YSrc - ht : YSrc;
  const TRect src{XSrc, static_cast<int32_t>(top), static_cast<int32_t>(XSrc + w),
                  static_cast<int32_t>(top + ht)};
  const TRect dest{XDest, YDest, static_cast<int32_t>(XDest + w), static_cast<int32_t>(YDest + ht)};
  return DC->DrawDib(dest, src, Info, static_cast<const uint8_t*>(Bits), false)
             ? static_cast<int>(lines) : 0;
}

int StretchDIBits(HDC DC, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void* Bits, const BITMAPINFO* Info,
                  uint32_t, uint32_t Rop) {
  if (DC == nullptr || Info == nullptr || Bits == nullptr || Rop != SRCCOPY) return 0;
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return 0;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  if (!DrawableDibHeader(h)) return 0;
  const int64_t full = AbsHeight(h);
  const int64_t top = h.biHeight > 0 ? full - YSrc - SrcHeight : YSrc;
  const TRect src{XSrc, static_cast<int32_t>(top), XSrc + SrcWidth,
                  static_cast<int32_t>(top + SrcHeight)};
  const TRect dest{XDest, YDest, XDest + DestWidth, YDest + DestHeight};
  return DC->DrawDib(dest, src, Info, static_cast<const uint8_t*>(Bits), true) ? SrcHeight : 0;
}

bool BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc,
            uint32_t Rop) {
  if (Dest == nullptr || Src == nullptr || Rop != SRCCOPY || Width <= 0 || Height <= 0)
    return false;
  if (Src->selectedBitmap == nullptr || Src->selectedBitmap->kind != GdiKind::Bitmap) return false;
  const QImage source = BitmapImage(static_cast<GdiBitmap*>(Src->selectedBitmap));
  if (source.isNull()) return false;
  const QRect from = QRect(XSrc, YSrc, Width, Height) & source.rect();
  if (from.isEmpty()) return false;
  const QPoint to(X + from.left() - XSrc, Y + from.top() - YSrc);

  auto* target = Dest->selectedBitmap != nullptr && Dest->selectedBitmap->kind == GdiKind::Bitmap
                     ? static_cast<GdiBitmap*>(Dest->selectedBitmap) : nullptr;
  if (target != nullptr && !target->dibSection && target->image.depth() == 1 &&
      Dest->painter == nullptr && Dest->device == nullptr) {
    // Colour to monochrome: white stays white (1), every other colour becomes black (0).
    QImage& m = target->image;
    const QRect area = QRect(to, from.size()) & m.rect();
    const QImage src32 = source.convertToFormat(QImage::Format_RGB32);
    const bool lsb = m.format() == QImage::Format_MonoLSB;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const auto* s = reinterpret_cast<const uint32_t*>(src32.constScanLine(y - to.y() + from.top()));
      uint8_t* d = m.scanLine(y);
      for (int x = area.left(); x <= area.right(); ++x) {
        const bool white = (s[x - to.x() + from.left()] & 0xFFFFFF) == 0xFFFFFF;
        const uint8_t mask = static_cast<uint8_t>(lsb ? (1 << (x & 7)) : (0x80 >> (x & 7)));
        if (white) d[x >> 3] |= mask; else d[x >> 3] &= static_cast<uint8_t>(~mask);
      }
    }
    DibBitsChanged(target);
    return true;
  }
  QPainter& p = Dest->BeginPaint();
  const QPainter::CompositionMode mode = p.compositionMode();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(to, source, from);
  p.setCompositionMode(mode);
  Dest->EndPaint();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Describing and reading bitmaps

namespace {

// A Qt image that carries its own colour table (indexed, monochrome or grey) describes itself
// with a header, as a DIB section does, so that its colours come along when it is read.
bool ImageHasColourTable(const QImage& i) {
  switch (i.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
      return i.colorCount() > 0;
    case QImage::Format_Grayscale8:
      return true;
    default:
      return false;
  }
}

int ImageColourCount(const QImage& i) {
  return i.format() == QImage::Format_Grayscale8 ? 256 : i.colorCount();
}

void FillBitmapRecord(const GdiBitmap* b, BITMAP& bm) {
  bm = BITMAP{};
  if (b->dibSection) {
    const BITMAPINFOHEADER& h = b->info.bmiHeader;
    bm.bmWidth = h.biWidth;
    bm.bmHeight = AbsHeight(h);
    bm.bmWidthBytes = static_cast<int32_t>(DibRowBytes(h.biWidth, h.biBitCount));
    bm.bmPlanes = 1;
    bm.bmBitsPixel = h.biBitCount;
    bm.bmBits = b->bits;
  } else {
    bm.bmWidth = b->image.width();
    bm.bmHeight = b->image.height();
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<uint16_t>(b->image.depth());
    bm.bmWidthBytes = static_cast<int32_t>(((static_cast<int64_t>(bm.bmWidth) * bm.bmBitsPixel + 15) / 16) * 2);
  }
}

}  // namespace

int GetObject(HGDIOBJ Object, int Size, void* Buffer) {
  if (Object == nullptr || Buffer == nullptr) return 0;
  if (Object->kind == GdiKind::Palette) {
    if (Size < 2) return 0;
    const uint16_t n = static_cast<GdiPalette*>(Object)->palette.palNumEntries;
    std::memcpy(Buffer, &n, 2);
    return 2;
  }
  const auto* b = static_cast<const GdiBitmap*>(Object);
  if (!b->dibSection && b->image.isNull()) return 0;
  const bool described = b->dibSection || ImageHasColourTable(b->image);
  if (described && Size >= static_cast<int>(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    FillBitmapRecord(b, ds.dsBm);
    if (b->dibSection) {
      ds.dsBmih = b->info.bmiHeader;
      ds.dshSection = nullptr;
    } else {
      BITMAPINFOHEADER& h = ds.dsBmih;
      h.biSize = 40;
      h.biWidth = ds.dsBm.bmWidth;
      h.biHeight = ds.dsBm.bmHeight;
      h.biPlanes = 1;
      h.biBitCount = ds.dsBm.bmBitsPixel;
      h.biCompression = BI_RGB;
      h.biSizeImage = static_cast<uint32_t>(DibRowBytes(h.biWidth, h.biBitCount) * h.biHeight);
      h.biClrUsed = static_cast<uint32_t>(ImageColourCount(b->image));
    }
    std::memcpy(Buffer, &ds, sizeof ds);
    return kDibSectionObjectSize;
  }
  if (Size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm;
  FillBitmapRecord(b, bm);
  std::memcpy(Buffer, &bm, sizeof bm);
  return kBitmapObjectSize;
}

namespace {

// The colour table of a bitmap that has one, as RGBQUADs, padded with black to 2^Bits entries.
bool SourceColourTable(const GdiBitmap* b, uint32_t Bits, RGBQUAD* Out) {
  const uint32_t n = 1u << Bits;
  std::memset(Out, 0, sizeof(RGBQUAD) * n);
  if (b->dibSection) {
    const BITMAPINFOHEADER& h = b->info.bmiHeader;
    if (h.biBitCount != Bits) return false;
    uint32_t count = h.biClrUsed != 0 ? h.biClrUsed : n;
    std::memcpy(Out, b->info.bmiColors, sizeof(RGBQUAD) * std::min(count, n));
    return true;
  }
  const QImage& i = b->image;
  if (i.depth() != static_cast<int>(Bits)) return false;
  if (i.format() == QImage::Format_Grayscale8) {
    for (uint32_t k = 0; k < n; ++k)
      Out[k] = RGBQUAD{static_cast<uint8_t>(k), static_cast<uint8_t>(k), static_cast<uint8_t>(k), 0};
    return true;
  }
  QList<QRgb> table = i.colorTable();
  if (table.isEmpty() && Bits == 1) table = {0xFF000000u, 0xFFFFFFFFu};
  for (uint32_t k = 0; k < n && k < static_cast<uint32_t>(table.size()); ++k)
    Out[k] = RGBQUAD{static_cast<uint8_t>(qBlue(table[k])), static_cast<uint8_t>(qGreen(table[k])),
                     static_cast<uint8_t>(qRed(table[k])), 0};
  return true;
}

// Row y (top-down) of a bitmap whose pixels are indexes of Bits bits, in DIB packing.
void SourceIndexRow(const GdiBitmap* b, int32_t y, uint32_t Bits, uint8_t* Out, size_t OutBytes) {
  if (b->dibSection) {
    const BITMAPINFOHEADER& h = b->info.bmiHeader;
    const uint64_t row = DibRowBytes(h.biWidth, h.biBitCount);
    const int32_t height = AbsHeight(h);
    const uint8_t* s = b->bits + row * static_cast<uint64_t>(h.biHeight > 0 ? height - 1 - y : y);
    std::memcpy(Out, s, std::min<size_t>(OutBytes, row));
    return;
  }
  const QImage& i = b->image;
  const uint8_t* s = i.constScanLine(y);
  if (Bits == 8) {
    std::memcpy(Out, s, std::min<size_t>(OutBytes, static_cast<size_t>(i.width())));
  } else if (i.format() == QImage::Format_Mono) {
    std::memcpy(Out, s, std::min<size_t>(OutBytes, static_cast<size_t>((i.width() + 7) / 8)));
  } else {  // MonoLSB: reverse the bits of each byte
    for (int x = 0; x < i.width(); ++x)
      if ((s[x >> 3] >> (x & 7)) & 1) Out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

}  // namespace

int GetDIBits(HDC, HBITMAP Bitmap, uint32_t StartScan, uint32_t Lines, void* Bits,
              BITMAPINFO* Info, uint32_t) {
  if (Bitmap == nullptr || Bitmap->kind != GdiKind::Bitmap || Info == nullptr) return 0;
  BITMAP bm;
  FillBitmapRecord(Bitmap, bm);
  if (!Bitmap->dibSection && Bitmap->image.isNull()) return 0;
  BITMAPINFOHEADER& req = Info->bmiHeader;
  if (Bits == nullptr) {
    req = BITMAPINFOHEADER{};
    req.biSize = 40;
    req.biWidth = bm.bmWidth;
    req.biHeight = bm.bmHeight;
    req.biPlanes = 1;
    req.biBitCount = bm.bmBitsPixel;
    req.biSizeImage = static_cast<uint32_t>(DibRowBytes(bm.bmWidth, bm.bmBitsPixel) * bm.bmHeight);
    return bm.bmHeight;
  }
  const uint32_t bits = req.biBitCount;
  if (req.biWidth != bm.bmWidth || req.biHeight == INT32_MIN || AbsHeight(req) != bm.bmHeight)
    return 0;
  const uint32_t nativeCompression = Bitmap->dibSection ? Bitmap->info.bmiHeader.biCompression : BI_RGB;
  if (bits == bm.bmBitsPixel && req.biCompression == nativeCompression &&
      (nativeCompression != BI_RGB || (bits != 1 && bits != 4 && bits != 8 && bits != 16 &&
                                       bits != 24 && bits != 32))) {
    // A form this layer does not convert (compressed, or an unusual depth): the bitmap's own
    // bytes, which the caller can then judge.
    if (Bitmap->dibSection) {
      std::memcpy(Bits, Bitmap->bits, static_cast<size_t>(Bitmap->size));
      if (bits <= 8) SourceColourTable(Bitmap, bits, Info->bmiColors);
      return bm.bmHeight;
    }
    const uint64_t row = DibRowBytes(bm.bmWidth, bits);
    auto* out = static_cast<uint8_t*>(Bits);
    const QImage& i = Bitmap->image;
    for (int32_t r = 0; r < bm.bmHeight; ++r)
      std::memcpy(out + row * r, i.constScanLine(req.biHeight > 0 ? bm.bmHeight - 1 - r : r),
                  std::min<size_t>(static_cast<size_t>(row), static_cast<size_t>(i.bytesPerLine())));
    return bm.bmHeight;
  }
  if (req.biCompression != BI_RGB) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  if (StartScan >= static_cast<uint32_t>(bm.bmHeight)) return 0;
  const int32_t height = bm.bmHeight;
  const int32_t lines = static_cast<int32_t>(std::min<uint64_t>(Lines, height - StartScan));
  const uint64_t row = DibRowBytes(bm.bmWidth, bits);
  const bool bottomUp = req.biHeight > 0;
  auto* out = static_cast<uint8_t*>(Bits);
  // Destination row i holds scan line StartScan + i, counted from the bottom for a bottom-up
  // layout and from the top for a top-down one.
  auto sourceRow = [&](int32_t i) { return bottomUp ? height - 1 - (int32_t(StartScan) + i) : int32_t(StartScan) + i; };

  if (bits <= 8) {
    if (!SourceColourTable(Bitmap, bits, Info->bmiColors)) {
      if (bits != 1) return 0;
      // Colour to monochrome: white is 1, everything else 0.
      Info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
      Info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
      const QImage src = BitmapImage(Bitmap).convertToFormat(QImage::Format_RGB32);
      for (int32_t i = 0; i < lines; ++i) {
        uint8_t* d = out + row * i;
        std::memset(d, 0, static_cast<size_t>(row));
        const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(sourceRow(i)));
        for (int x = 0; x < bm.bmWidth; ++x)
          if ((s[x] & 0xFFFFFF) == 0xFFFFFF) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      return lines;
    }
    for (int32_t i = 0; i < lines; ++i) {
      uint8_t* d = out + row * i;
      std::memset(d, 0, static_cast<size_t>(row));
      SourceIndexRow(Bitmap, sourceRow(i), bits, d, static_cast<size_t>(row));
    }
    return lines;
  }
  // 16, 24, 32 bits from whatever the bitmap holds (alpha dropped).
  QImage src = BitmapImage(Bitmap);
  if (src.format() != QImage::Format_RGB32) src = src.convertToFormat(QImage::Format_RGB32);
  if (src.isNull()) return 0;
  for (int32_t i = 0; i < lines; ++i) {
    uint8_t* d = out + row * i;
    std::memset(d, 0, static_cast<size_t>(row));
    const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(sourceRow(i)));
    for (int x = 0; x < bm.bmWidth; ++x) {
      const uint32_t c = s[x];
      if (bits == 24) {
        d[3 * x] = static_cast<uint8_t>(c);
        d[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        d[3 * x + 2] = static_cast<uint8_t>(c >> 16);
      } else if (bits == 32) {
        d[4 * x] = static_cast<uint8_t>(c);
        d[4 * x + 1] = static_cast<uint8_t>(c >> 8);
        d[4 * x + 2] = static_cast<uint8_t>(c >> 16);
      } else {
        const uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        d[2 * x] = static_cast<uint8_t>(v);
        d[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return lines;
}

}  // namespace platform
