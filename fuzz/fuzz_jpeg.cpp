// Loads arbitrary bytes as a JPEG through TJpegGraphic: every outcome must be a picture or one
// of the library's exceptions, never a crash, a leak or an access outside a buffer.
#include <cstddef>
#include <cstdint>

#include "RiVerEv.h"
#include "ZiDIruJpeg.h"
#include "fuzz_common.h"

namespace {

// Pictures of many megapixels cost their picture block however little data follows the header;
// the size checks themselves are the library's and are reached by smaller headers too.
bool WorthLoading(const uint8_t* data, size_t size) {
  TMemoryStream stream(data, static_cast<int64_t>(size));
  ZiDIru::JpegErrorManager* err = nullptr;
  jpeg_decompress_struct* cinfo = nullptr;
  ZiDIru::jpeg_glue_create_decompress(err, cinfo);
  bool worth = true;  // a header that fails is worth a load: it raises the reader's error
  try {
    ZiDIru::jpeg_stream_src(cinfo, stream);
    ZiDIru::jpeg_read_header(cinfo, TRUE);
    worth = uint64_t{cinfo->image_width} * cinfo->image_height <= (uint64_t{1} << 22);
  } catch (const platform::Exception&) {
  }
  ZiDIru::jpeg_glue_destroy_decompress(err, cinfo);
  return worth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();  // no Qt application: the screen resolution falls back to 96
  if (!WorthLoading(data, size)) return 0;
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TJpegGraphic picture;
  try {
    picture.SingleLoadFromStream(stream, 1);
  } catch (const platform::Exception&) {
    // The library's message, EJpegError, or NewImage refusing a huge picture.
  }
  return 0;
}
