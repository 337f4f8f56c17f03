// Loads arbitrary bytes as a TIFF through TTiffGraphic, every directory of it: every failure must
// be the class's exception (or the platform's), never a crash, a leak or a read or write outside
// a buffer. What loads is written again with the compression the file gave.
#include <tiffio.h>

#include <cstdint>

#include "RuZevOd.h"
#include "fuzz_common.h"

namespace {

// Pages whose claimed size would take long to read in full are left out: a fax page of a few
// bytes may claim 2^28 rows, which libtiff decodes one white row after the other. The limits
// of the library for such sizes are checked by the tests.
bool WorthLoading(const uint8_t* data, size_t size, int32_t page) {
  TMemoryStream stream(data, static_cast<int64_t>(size));
  ZiDIru::TiffHandle handle = ZiDIru::TiffOpenStream(stream, tomRead);
  if (!handle) return true;  // the load raises its error at once
  ::TIFFSetDirectory(handle.get(), static_cast<tdir_t>(page - 1));
  uint32_t width = 0, height = 0;
  ::TIFFGetField(handle.get(), TIFFTAG_IMAGEWIDTH, &width);
  ::TIFFGetField(handle.get(), TIFFTAG_IMAGELENGTH, &height);
  return uint64_t{width} * height <= (uint64_t{1} << 24) && height <= (1u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();
  TMemoryStream stream(data, static_cast<int64_t>(size));
  int32_t count = 0;
  try {
    count = TTiffGraphic().ImageCount(stream);
  } catch (const platform::Exception&) {
    count = 1;  // the first directory is still worth a load: it raises the reader's error
  }
  for (int32_t n = 1; n <= count; ++n) {
    if (!WorthLoading(data, size, n)) continue;
    TTiffGraphic picture;
    stream.Seek(0, TSeekOrigin::soBeginning);
    fuzz::Loads([&] { picture.SingleLoadFromStream(stream, n); });
    fuzz::WriteWhatWasRead(picture, int64_t{1} << 18);
  }
  return 0;
}
