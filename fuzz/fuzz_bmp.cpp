// Loads arbitrary bytes as a Windows bitmap through TBitmapGraphic (the codec, then the
// platform's reader for what the codec refuses): every failure must be an exception of the
// library or the platform, never a crash or a read or write outside a buffer. A picture that
// loads is saved by the class's writer and read back, and must come back byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DeRaVori.h"
#include "ImagingUnits.h"
#include "VeDezIv.h"

namespace {

bool Start() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitializeImagingUnits();
  return true;
}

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
  static const bool started = Start();
  (void)started;
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TBitmapGraphic picture;
  try {
    picture.ReadFromStream(stream);
  } catch (const platform::Exception&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (picture.Empty()) return 0;
  // Kept to moderate pictures so that one input stays fast.
  if (int64_t{picture.GetWidth()} * picture.GetHeight() > (int64_t{1} << 22)) return 0;
  TMemoryStream saved;
  picture.WriteToStream(saved);
  saved.SetPosition(0);
  TBitmapGraphic again;
  again.ReadFromStream(saved);
  if (!SamePicture(picture, again)) {
    std::fprintf(stderr, "a saved bitmap read back differently\n");
    std::abort();
  }
  return 0;
}
