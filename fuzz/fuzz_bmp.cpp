// Loads arbitrary bytes as a Windows bitmap through TBitmapGraphic (the codec, then the
// platform's reader for what the codec refuses): every failure must be an exception of the
// library or the platform, never a crash or a read or write outside a buffer. A picture that
// loads is saved by the class's writer and read back, and must come back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "VeDezIv.h"
#include "fuzz_common.h"

namespace {

bool SamePicture(const TDibGraphic& a, const TDibGraphic& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.RowBytes != b.RowBytes ||
      a.Header.biBitCount != b.Header.biBitCount || a.XDpi() != b.XDpi() || a.YDpi() != b.YDpi())
    return false;
  // The writer stores the rows as they are, padding included, and the codec reads them whole.
  if (std::memcmp(a.Bits, b.Bits, static_cast<size_t>(a.RowBytes) * a.Height()) != 0) return false;
  return a.ImageFormat == ifRgb24 ||
         std::memcmp(a.LogPalette.palPalEntry, b.LogPalette.palPalEntry,
                     4 * a.LogPalette.palNumEntries) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();
  // Pictures of many megapixels load correctly but slowly; the size checks themselves are the
  // library's and are reached by smaller headers too. (Width and height of a long header, of
  // the first member of an array, or of a core header.)
  auto side = [&](size_t at, int bytes) -> int64_t {
    if (at + bytes > size) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t{data[at + i]} << (8 * i);
    if (bytes == 2) return v;
    return std::llabs(static_cast<int64_t>(static_cast<int32_t>(v)));  // top-down rows count too
  };
  const size_t base = size >= 2 && data[0] == 'B' && data[1] == 'A' ? 14 : 0;
  const bool core = side(base + 14, 2) == 12 && side(base + 16, 2) == 0;
  const int bytes = core ? 2 : 4;
  if (side(base + 18, bytes) * side(base + 18 + bytes, bytes) > (int64_t{1} << 20)) return 0;
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TBitmapGraphic picture;
  if (!fuzz::Loads([&] { picture.ReadFromStream(stream); })) return 0;
  if (picture.Empty()) return 0;
  // Kept to moderate pictures so that one input stays fast.
  if (!fuzz::AtMostPixels(picture, int64_t{1} << 20)) return 0;
  fuzz::CheckReadBack(picture, "bitmap", SamePicture);
  return 0;
}
