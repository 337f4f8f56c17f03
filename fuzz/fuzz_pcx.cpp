// Loads arbitrary bytes as a PCX through TPcxGraphic: every failure must be the adapter's
// exception (or the platform's), never a crash or a read or write outside a buffer. A picture
// that loads is saved again and read back, and must come back pixel for pixel with its palette
// and resolution.
#include <cstdint>
#include <cstring>

#include "RiDivEd.h"
#include "RiVov.h"
#include "fuzz_common.h"

namespace {

bool SamePicture(const TDibGraphic& a, const TDibGraphic& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.RowBytes != b.RowBytes ||
      a.ImageFormat != b.ImageFormat || a.XDpi() != b.XDpi() || a.YDpi() != b.YDpi())
    return false;
  // Only the pixels of each row: padding bytes are nobody's business.
  const int64_t bits = int64_t{a.Width()} * a.Header.biBitCount;
  const int64_t whole = bits / 8;
  const int rest = static_cast<int>(bits % 8);
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(whole)) != 0) return false;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    if (rest && ((a.ScanLine(y)[whole] ^ b.ScanLine(y)[whole]) & mask)) return false;
  }
  return a.ImageFormat == ifRgb24 ||
         std::memcmp(a.LogPalette.palPalEntry, b.LogPalette.palPalEntry, 256 * 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();
  // Pictures of many megapixels load correctly but slowly (the rest of a short file fills with
  // 0xFF); the size checks themselves are the library's and are reached by smaller headers too.
  if (size >= 12) {
    const int64_t w = int64_t{data[8] | (data[9] << 8)} - (data[4] | (data[5] << 8)) + 1;
    const int64_t h = int64_t{data[10] | (data[11] << 8)} - (data[6] | (data[7] << 8)) + 1;
    if (w * h > (int64_t{1} << 20)) return 0;
  }
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TPcxGraphic picture;
  if (!fuzz::Loads([&] { picture.ReadFromStream(stream); })) return 0;
  try {
    fuzz::CheckReadBack(picture, "PCX", SamePicture);
  } catch (const EBmcError& e) {
    // The reader takes widths up to 65536 that the writer's bytes per line cannot hold.
    if (e.Message() != "The picture is too large to be saved as PCX.") throw;
  }
  return 0;
}
