// Loads arbitrary bytes as a PNG through TPngGraphic: every failure must be the class's
// exception (or the platform's), never a crash, a leak or a read or write outside a buffer.
#include <cstdint>

#include "ZeVerIr.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libpng's warnings would open boxes: answer them without showing anything.
  fuzz::StartOnce(fuzz::Boxes::Answered);
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TPngGraphic picture;
  fuzz::Loads([&] { picture.ReadFromStream(stream); });
  // libpng refuses some pictures a file can give, such as indexes beyond the palette.
  fuzz::WriteWhatWasRead(picture, int64_t{1} << 20);
  return 0;
}
