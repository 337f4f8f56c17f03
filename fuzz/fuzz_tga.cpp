// Loads arbitrary bytes as a TGA through TTgaGraphic: every failure must be the adapter's
// exception (or the platform's), never a crash or a read or write outside a buffer. A picture
// that loads is saved again and read back, and must come back pixel for pixel.
#include <cstdint>

#include "VeZizOd.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TTgaGraphic picture;
  if (!fuzz::Loads([&] { picture.ReadFromStream(stream); })) return 0;
  // Kept to moderate pictures so that one input stays fast.
  if (!fuzz::AtMostPixels(picture, int64_t{1} << 22)) return 0;
  fuzz::CheckReadBack(picture, "TGA", fuzz::SamePixels);
  return 0;
}
