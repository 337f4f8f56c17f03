// pcx.cpp: the PCX codec. Only its table row is in place so far: it describes the format, so that
// file names choose it, and answers "not supported" to every read and write.
#include "pcx.h"

BmcStatus pcx_describe(BmcFormat* format) {
  format->short_name = "PCX";
  format->long_name = "ZSoft PC Paintbrush Image format";
  format->extensions = "PCX PCC";
  format->flags = 0xFF;
  return BMC_OK;
}

BmcStatus pcx_read_header(const char*, BmcHandle, BmcInfo*, const char*) {
  return BMC_ERR_NOT_SUPPORTED;
}

BmcStatus pcx_read_colormap(BmcHandle, BmcInfo*, BmcRgb*) { return BMC_ERR_NOT_SUPPORTED; }

BmcStatus pcx_read_data(BmcHandle, BmcInfo*, uint8_t*) { return BMC_ERR_NOT_SUPPORTED; }

BmcStatus pcx_write(const char*, BmcHandle, const BmcInfo*, const BmcRgb*, const uint8_t*,
                    const char*) {
  return BMC_ERR_NOT_SUPPORTED;
}

const char* pcx_error_text(BmcStatus) { return nullptr; }
