// RiVerEv.cpp: TJpegGraphic, the JPEG image class (see RiVerEv.h).
#include "RiVerEv.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ZiDIruJpeg.h"

ZQ_GRAPHIC_CLASS_IMPL(TJpegGraphic, TDibGraphic)

TJpegGraphic::TJpegGraphic() = default;

uint16_t JpegDensityToDpi(uint8_t DensityUnit, uint16_t Density) {
  switch (DensityUnit) {
    case 1:
      return Density;
    case 2: {
      // Density × 2.54 in hundredths, rounded in integers so that an exact half (25 dots per
      // centimetre is 63.5 dpi) goes to the even neighbour without floating-point doubt.
      const uint32_t hundredths = uint32_t{Density} * 254;
      uint32_t dpi = hundredths / 100;
      const uint32_t rest = hundredths % 100;
      if (rest > 50 || (rest == 50 && dpi % 2 != 0)) ++dpi;
      return dpi > 65535 ? 0 : static_cast<uint16_t>(dpi);
    }
    default:
      return 0;
  }
}

namespace {

// libjpeg-turbo converts to and from blue, green, red itself, in the same pass as its colour
// conversion: the picture's own order, so no row needs swapping. A plain libjpeg 6b offers only
// red, green, blue, and the rows are swapped.
#ifdef JCS_EXTENSIONS
constexpr bool kLibraryDoesBgr = true;
constexpr J_COLOR_SPACE kTrueColourSpace = JCS_EXT_BGR;
#else
constexpr bool kLibraryDoesBgr = false;
constexpr J_COLOR_SPACE kTrueColourSpace = JCS_RGB;
#endif

// Destroys the object and frees both blocks of a load or a save, whatever happens.
class DecompressGuard {
 public:
  DecompressGuard() { ZiDIru::jpeg_glue_create_decompress(err, cinfo); }
  ~DecompressGuard() { ZiDIru::jpeg_glue_destroy_decompress(err, cinfo); }
  DecompressGuard(const DecompressGuard&) = delete;
  DecompressGuard& operator=(const DecompressGuard&) = delete;
  ZiDIru::JpegErrorManager* err = nullptr;
  jpeg_decompress_struct* cinfo = nullptr;
};

class CompressGuard {
 public:
  CompressGuard() { ZiDIru::jpeg_glue_create_compress(err, cinfo); }
  ~CompressGuard() { ZiDIru::jpeg_glue_destroy_compress(err, cinfo); }
  CompressGuard(const CompressGuard&) = delete;
  CompressGuard& operator=(const CompressGuard&) = delete;
  ZiDIru::JpegErrorManager* err = nullptr;
  jpeg_compress_struct* cinfo = nullptr;
};

// The picture's resolution as a 16-bit JFIF density. Pictures made through NewImage never
// exceed it; one whose stored resolution does is clamped rather than wrapped around.
UINT16 DensityOf(int32_t Dpi) { return static_cast<UINT16>(std::clamp<int32_t>(Dpi, 0, 65535)); }

}  // namespace

void TJpegGraphic::SingleLoadFromStream(TStream& Stream, int32_t /*N*/) {
  DecompressGuard jpeg;
  j_decompress_ptr cinfo = jpeg.cinfo;
  ZiDIru::jpeg_stream_src(cinfo, Stream);
  // A stream without an image fails inside the call, so the result says nothing more.
  (void)ZiDIru::jpeg_read_header(cinfo, TRUE);

  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  UINT8 densityUnit = 0;
  UINT16 xDensity = 0;
  UINT16 yDensity = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  ZiDIru::jpeg_glue_get_image_info(cinfo, width, height, components, densityUnit, xDensity,
                                   yDensity, colorSpace);
  ZiDIru::jpeg_glue_set_out_color_space(cinfo,
                                        colorSpace == JCS_GRAYSCALE ? JCS_GRAYSCALE : kTrueColourSpace);
  const bool severalScans = ZiDIru::jpeg_glue_buffer_scans(cinfo);
  (void)ZiDIru::jpeg_start_decompress(cinfo);
  // The scans of such a file are read before the picture is re-created, so that an error in
  // them leaves it as it was. Where the data ends, the rows after it stay as NewImage made
  // them: a small file that declares a huge picture costs the time and memory of its data, not
  // of its header.
  const JDIMENSION scanned = severalScans ? ZiDIru::jpeg_glue_read_scans(cinfo) : 0;
  ZiDIru::jpeg_glue_get_image_info(cinfo, width, height, components, densityUnit, xDensity,
                                   yDensity, colorSpace);

  TImageFormat format;
  if (components == 1) {
    format = ifGray256;
  } else if (components == 3) {
    format = ifRgb24;
  } else {
    throw EJpegError("Invalid number of samples, " + std::to_string(components));
  }
  const uint16_t xDpi = JpegDensityToDpi(densityUnit, xDensity);
  const uint16_t yDpi = JpegDensityToDpi(densityUnit, yDensity);

  // The library refuses sides above 65500, so both fit NewImage's 32-bit signed sides.
  NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format, nullptr, xDpi, yDpi);

  // Straight into the picture's rows, top row first; each row holds at least width × components
  // bytes, which is all the library writes.
  const int32_t rows = static_cast<int32_t>(height);
  const int32_t swapBytes = static_cast<int32_t>(width) * 3;
  int32_t withData = severalScans ? static_cast<int32_t>(scanned) : rows;
  for (int32_t y = 0; y < rows; ++y) {
    JSAMPROW row = ScanLine(y);
    (void)ZiDIru::jpeg_read_scanlines(cinfo, &row, 1);
    if (format == ifRgb24 && !kLibraryDoesBgr) SwapRedBlue(row, swapBytes);
    if (withData == rows) withData = static_cast<int32_t>(ZiDIru::jpeg_glue_rows_with_data(cinfo));
    if (y + 1 >= withData && y + 1 < rows) return;  // the library would only insist on the rest
  }
  if (severalScans) ZiDIru::jpeg_glue_finish_scans(cinfo);
  (void)ZiDIru::jpeg_finish_decompress(cinfo);
}

void TJpegGraphic::WriteToStream(TStream& Stream) {
  int components;
  J_COLOR_SPACE colorSpace;
  if (ImageFormat == ifGray256) {
    components = 1;
    colorSpace = JCS_GRAYSCALE;
  } else if (ImageFormat == ifRgb24) {
    components = 3;
    colorSpace = kTrueColourSpace;
  } else {
    throw EJpegError("JPEG image must be gray scale or true color");
  }

  const int32_t width = IsEmptyImage() ? 0 : Width();
  const int32_t height = IsEmptyImage() ? 0 : Height();
  // The library only reads the rows it is given, so when it takes the picture's own order it
  // reads them in place; otherwise each row is swapped in a buffer, never in the picture. Rows go
  // in blocks of the library's own row group (16 rows at the most subsampling it does), so that
  // each call hands it a whole group to convert and downsample.
  constexpr int32_t kRowsPerCall = 16;
  const bool needsBuffer = components == 3 && !kLibraryDoesBgr;
  const size_t rowSize = static_cast<size_t>(width) * static_cast<size_t>(components);
  std::vector<JSAMPLE> buffer(needsBuffer ? rowSize * kRowsPerCall : 0);

  CompressGuard jpeg;
  j_compress_ptr cinfo = jpeg.cinfo;
  ZiDIru::jpeg_stream_dest(cinfo, Stream);
  ZiDIru::jpeg_glue_set_compress_params(cinfo, static_cast<JDIMENSION>(width),
                                        static_cast<JDIMENSION>(height), components, 1,
                                        DensityOf(XDpi()), DensityOf(YDpi()), colorSpace, Quality,
                                        Progressive ? TRUE : FALSE, OptimizeCoding ? TRUE : FALSE);
  ZiDIru::jpeg_start_compress(cinfo, TRUE);
  JSAMPROW rows[kRowsPerCall];
  for (int32_t y = 0; y < height;) {
    const int32_t n = std::min(kRowsPerCall, height - y);
    for (int32_t i = 0; i < n; ++i) {
      rows[i] = ScanLine(y + i);
      if (needsBuffer) {
        JSAMPLE* copy = buffer.data() + rowSize * static_cast<size_t>(i);
        std::copy_n(rows[i], rowSize, copy);
        SwapRedBlue(copy, width * 3);
        rows[i] = copy;
      }
    }
    // The stream destination never suspends, so the library takes every row it is given; were
    // it ever to take none, finishing raises the library's own error for the missing rows.
    const JDIMENSION done = ZiDIru::jpeg_write_scanlines(cinfo, rows, static_cast<JDIMENSION>(n));
    if (done == 0) break;
    y += static_cast<int32_t>(done);
  }
  ZiDIru::jpeg_finish_compress(cinfo);
}

void RiVerEvInitialize() {
  RegisterGraphicFormat("JPG", "JPEG", TJpegGraphic::StaticClass());
  RegisterGraphicFormat("JPEG", "JPEG", TJpegGraphic::StaticClass());
}

void RiVerEvFinalize() {}
