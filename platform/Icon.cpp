// Icon.cpp: TIcon and its icon-file reader and writer.
#include "Icon.h"
#include "LittleEndian.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "Gdi.h"

namespace platform {

ZQ_GRAPHIC_CLASS_IMPL(TIcon, TGraphic)

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// What an icon's side and its 32-bit pixels may reach (the picture limit of the drawing layer).
constexpr int64_t kMaxIconSide = 65535;
constexpr int64_t kMaxIconPixels = (int64_t{1} << 30) / 4;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Invalid icon"); }

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A PNG entry whose header declares more than an icon may hold, or one of whose chunks (up to
// IEND) runs past the entry's bytes, could never load; the PNG reader would first allocate and
// clear what such a chunk claims (up to 2 GiB), so it is refused here before that.
void CheckPngEntry(const uint8_t* p, uint64_t n) {
  uint64_t at = 8;
  bool first = true;
  while (at + 8 <= n) {
    const uint64_t length = Be32(p + at);
    const uint8_t* type = p + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) return;  // its CRC may be missing: the reader copes
    if (length + 12 > n - at) Invalid();
    if (first) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length < 8) Invalid();
      const int64_t w = Be32(type + 4), h = Be32(type + 8);
      if (w > kMaxIconSide || h > kMaxIconSide || w * h > kMaxIconPixels) Invalid();
      first = false;
    }
    at += 12 + length;
  }
}

// The DIB of one icon entry: a header whose height counts the XOR and the AND bitmaps, the
// colour table, the XOR rows and the AND rows (1 bit, 1 = transparent), both bottom-up.
QImage ReadDibEntry(const uint8_t* p, uint64_t n) {
  if (n < 40) Invalid();
  const uint32_t headerSize = Le32(p);
  const int64_t width = static_cast<int32_t>(Le32(p + 4));
  const int64_t doubled = static_cast<int32_t>(Le32(p + 8));
  const uint32_t bits = Le16(p + 14);
  const uint32_t compression = Le32(p + 16);
  uint32_t colours = Le32(p + 32);
  if (headerSize < 40 || headerSize > n || compression != BI_RGB) Invalid();
  const int64_t height = doubled / 2;
  if (width < 1 || height < 1 || width > kMaxIconSide || height > kMaxIconSide ||
      width * height > kMaxIconPixels)
    Invalid();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) Invalid();
  if (bits <= 8) {
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  } else {
    colours = 0;
  }
  const uint64_t tableAt = headerSize;
  const uint64_t xorAt = tableAt + 4ull * colours;
  const uint64_t xorRow = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const uint64_t andAt = xorAt + xorRow * static_cast<uint64_t>(height);
  const uint64_t andRow = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
  if (andAt > n) Invalid();
  // Some writers leave the mask out; the image is then opaque.
  const bool hasMask = andAt + andRow * static_cast<uint64_t>(height) <= n;

  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = static_cast<int32_t>(width);
  info.bmiHeader.biHeight = static_cast<int32_t>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
  info.bmiHeader.biClrUsed = colours;
  std::memcpy(info.bmiColors, p + tableAt, 4ull * colours);
  QImage image = DibToImage(&info, p + xorAt).convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) Invalid();

  bool alpha = false;
  if (bits == 32) {
    for (int64_t y = 0; y < height && !alpha; ++y) {
      const uint8_t* s = p + xorAt + xorRow * static_cast<uint64_t>(y);
      for (int64_t x = 0; x < width; ++x)
        if (s[4 * x + 3] != 0) {
          alpha = true;
          break;
        }
    }
  }
  for (int64_t y = 0; y < height; ++y) {
    auto* d = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(height - 1 - y)));
    const uint8_t* s = p + xorAt + xorRow * static_cast<uint64_t>(y);
    const uint8_t* m = hasMask ? p + andAt + andRow * static_cast<uint64_t>(y) : nullptr;
    for (int64_t x = 0; x < width; ++x) {
      int a = 255;
      if (alpha) a = s[4 * x + 3];
      else if (m != nullptr && ((m[x >> 3] >> (7 - (x & 7))) & 1)) a = 0;
      d[x] = (d[x] & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
    }
  }
  return image;
}

}  // namespace

void TIcon::CopyFrom(TPersistent* Source) {
  if (Source == this) return;
  if (auto* other = dynamic_cast<TIcon*>(Source)) {
    image_ = other->image_;
    Changed(this);
    return;
  }
  TGraphic::CopyFrom(Source);
}

void TIcon::DrawOnCanvas(TCanvas& Canvas, const TRect& R) {
  if (image_.isNull() || Canvas.Handle() == nullptr) return;
  TCanvasPaint paint(Canvas);
  DrawImageScaled(*paint, QRect(R.Left, R.Top, R.Width(), R.Height()),
                  image_.convertToFormat(QImage::Format_ARGB32_Premultiplied), image_.rect(), false);
}

void TIcon::SetHeight(int32_t) { throw EInvalidGraphic("Cannot change the size of an icon"); }
void TIcon::SetWidth(int32_t) { throw EInvalidGraphic("Cannot change the size of an icon"); }

void TIcon::ReadFromStream(TStream& Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  if (size < 6 || size > (int64_t{1} << 30)) Invalid();
  std::vector<uint8_t> data(static_cast<size_t>(size));
  Stream.ReadBuffer(data.data(), size);
  const uint8_t* p = data.data();
  const uint64_t n = data.size();
  if (Le16(p) != 0 || Le16(p + 2) != 1) Invalid();
  const uint32_t count = Le16(p + 4);
  if (count == 0 || 6 + 16ull * count > n) Invalid();
  // The entry of the largest area, then the most bits; a side byte of 0 means 256.
  uint32_t best = 0;
  int64_t bestArea = -1, bestBits = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 6 + 16ull * i;
    const int64_t w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
    const int64_t bits = Le16(e + 6);
    if (w * h > bestArea || (w * h == bestArea && bits > bestBits)) {
      best = i;
      bestArea = w * h;
      bestBits = bits;
    }
  }
  const uint8_t* e = p + 6 + 16ull * best;
  const uint64_t bytes = Le32(e + 8), offset = Le32(e + 12);
  if (offset > n || bytes > n - offset || bytes == 0) Invalid();
  const uint8_t* entry = p + offset;
  QImage image;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes >= 8 && std::memcmp(entry, kPng, 8) == 0) {
    CheckPngEntry(entry, bytes);
    if (!image.loadFromData(entry, static_cast<int>(bytes), "PNG")) Invalid();
    if (image.width() > kMaxIconSide || image.height() > kMaxIconSide) Invalid();
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Qt attaches the PNG's gAMA, sRGB or iCCP as a colour space, which nothing here applies
    // when drawing and the written icon (a plain DIB) cannot carry: the pixels are taken as
    // they are, like those of a DIB entry, so what is saved reads back the same.
    image.setColorSpace(QColorSpace());
  } else {
    image = ReadDibEntry(entry, bytes);
  }
  image_ = image;
  Changed(this);
}

void TIcon::WriteToStream(TStream& Stream) {
  if (image_.isNull()) return;
  const QImage image = image_.convertToFormat(QImage::Format_ARGB32);
  const uint32_t w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
  const uint32_t andRow = ((w + 31) / 32) * 4;
  const uint32_t xorBytes = w * 4 * h, andBytes = andRow * h;
  std::vector<uint8_t> v;
  AppendLe16(v, 0);
  AppendLe16(v, 1);
  AppendLe16(v, 1);
  v.push_back(static_cast<uint8_t>(w < 256 ? w : 0));
  v.push_back(static_cast<uint8_t>(h < 256 ? h : 0));
  v.push_back(0);
  v.push_back(0);
  AppendLe16(v, 1);
  AppendLe16(v, 32);
  AppendLe32(v, 40 + xorBytes + andBytes);
  AppendLe32(v, 22);
  AppendLe32(v, 40);
  AppendLe32(v, w);
  AppendLe32(v, 2 * h);
  AppendLe16(v, 1);
  AppendLe16(v, 32);
  AppendLe32(v, BI_RGB);
  AppendLe32(v, xorBytes + andBytes);
  AppendLe32(v, 0);
  AppendLe32(v, 0);
  AppendLe32(v, 0);
  AppendLe32(v, 0);
  const size_t xorAt = v.size();
  v.resize(xorAt + xorBytes + andBytes, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(h - 1 - y)));
    uint8_t* d = v.data() + xorAt + static_cast<size_t>(y) * w * 4;
    uint8_t* m = v.data() + xorAt + xorBytes + static_cast<size_t>(y) * andRow;
    for (uint32_t x = 0; x < w; ++x) {
      d[4 * x] = static_cast<uint8_t>(qBlue(s[x]));
      d[4 * x + 1] = static_cast<uint8_t>(qGreen(s[x]));
      d[4 * x + 2] = static_cast<uint8_t>(qRed(s[x]));
      d[4 * x + 3] = static_cast<uint8_t>(qAlpha(s[x]));
      if (qAlpha(s[x]) == 0) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  Stream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

void TIcon::ReadFromClipboard(uint16_t, HGDIOBJ, HPALETTE) {
  throw EInvalidGraphic("Clipboard does not support Icons");
}

void TIcon::WriteToClipboard(uint16_t&, HGDIOBJ&, HPALETTE&) {
  throw EInvalidGraphic("Clipboard does not support Icons");
}

}  // namespace platform
