// VeDezIv.cpp: TBitmapGraphic, the Windows bitmap picture class.
#include "VeDezIv.h"

#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "RiVov.h"

ZQ_GRAPHIC_CLASS_IMPL(TBitmapGraphic, TDibGraphic)

namespace {

constexpr int64_t kResolutionOffset = 38;  // biXPelsPerMeter, then biYPelsPerMeter
constexpr uint32_t kFileHeaderSize = 14;

// A signed little-endian 32-bit value; bytes the stream does not hold count as 0.
int32_t ReadLong(TStream& Stream) {
  uint8_t b[4] = {};
  Stream.Read(b, 4);
  return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                              (uint32_t{b[3]} << 24));
}

// Pels per metre to dots per inch: rounded to the nearest integer, halves to even, then taken
// as an unsigned 16-bit number.
uint16_t DpiOf(int32_t PelsPerMeter) {
  const double dpi = std::nearbyint(PelsPerMeter * 0.0254);
  return static_cast<uint16_t>(static_cast<int64_t>(dpi));
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

TBitmapGraphic::TBitmapGraphic() = default;

void TBitmapGraphic::SingleLoadFromStream(TStream& Stream, int32_t) {
  TCodecInput input(Stream);
  TStream* work = &input.Stream();
  work->SetPosition(kResolutionOffset);
  const int32_t xPels = ReadLong(*work);
  const int32_t yPels = ReadLong(*work);
  work->SetPosition(0);
  bool loaded = false;
  try {
    BmcLoadFromStream(*work, *this, "File.bmp", "inv");
    loaded = true;
  } catch (...) {
    // Whatever the codec refuses, the platform's reader may still know.
  }
  if (!loaded) LoadBmpWithFramework(*work);
  SetXDpi(DpiOf(xPels));
  SetYDpi(DpiOf(yPels));
}

void TBitmapGraphic::LoadBmpWithFramework(TStream& Stream) {
  Stream.SetPosition(0);
  platform::TBitmap bitmap;
  bitmap.ReadFromStream(Stream);
  CopyFrom(&bitmap);
}

void TBitmapGraphic::WriteToStream(TStream& Stream) {
  const uint32_t table = ImageFormat == ifRgb24 ? 0u : 4u * LogPalette.palNumEntries;
  // Never more pixel bytes than the block holds, whatever the header says.
  uint32_t image = Header.biSizeImage;
  const uint64_t block = Bits ? static_cast<uint64_t>(RowBytes) * static_cast<uint32_t>(Height()) : 0;
  if (image > block) image = static_cast<uint32_t>(block);

  uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
  Put32(fileHeader + 2, 54 + table + image);
  Put32(fileHeader + 10, 54 + table);
  Stream.WriteBuffer(fileHeader, sizeof fileHeader);
  static_assert(sizeof(BITMAPINFOHEADER) == 40);
  Stream.WriteBuffer(&Header, sizeof Header);
  if (table > 0) Stream.WriteBuffer(ColorTable, table);
  if (image > 0) Stream.WriteBuffer(Bits, image);
}
