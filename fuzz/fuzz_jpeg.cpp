// Loads arbitrary bytes as a JPEG through TJpegGraphic: every outcome must be a picture or one
// of the library's exceptions, never a crash, a leak or an access outside a buffer.
#include <cstddef>
#include <cstdint>

#include "RiVerEv.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();  // no Qt application: the screen resolution falls back to 96
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TJpegGraphic picture;
  try {
    picture.SingleLoadFromStream(stream, 1);
  } catch (const platform::Exception&) {
    // The library's message, EJpegError, or NewImage refusing a huge picture.
  }
  return 0;
}
