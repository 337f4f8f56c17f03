// bmp.cpp: the BMP codec. Only its table row is in place so far: it describes the format, so that
// file names choose it, and answers "not supported" to every read and write.
#include "bmp.h"

BmcStatus bmp_describe(BmcFormat* format) {
  format->short_name = "Bitmap";
  format->long_name = "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap";
  format->extensions = "BMP VGA BGA RLE DIB RL4 RL8";
  format->flags = 0xFF;
  return BMC_OK;
}

BmcStatus bmp_read_header(const char*, BmcHandle, BmcInfo*, const char*) {
  return BMC_ERR_NOT_SUPPORTED;
}

BmcStatus bmp_read_colormap(BmcHandle, BmcInfo*, BmcRgb*) { return BMC_ERR_NOT_SUPPORTED; }

BmcStatus bmp_read_data(BmcHandle, BmcInfo*, uint8_t*) { return BMC_ERR_NOT_SUPPORTED; }

BmcStatus bmp_write(const char*, BmcHandle, const BmcInfo*, const BmcRgb*, const uint8_t*,
                    const char*) {
  return BMC_ERR_NOT_SUPPORTED;
}

const char* bmp_error_text(BmcStatus) { return nullptr; }
