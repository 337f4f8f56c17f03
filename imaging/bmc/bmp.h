// bmp.h: the BMP codec (OS/2 and Windows bitmaps), entry 0 of the codec library's format table.
#pragma once

#include "bmc.h"

BmcStatus bmp_describe(BmcFormat* format);
BmcStatus bmp_read_header(const char* file_name, BmcHandle handle, BmcInfo* info,
                          const char* options);
BmcStatus bmp_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette);
BmcStatus bmp_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data);
BmcStatus bmp_write(const char* file_name, BmcHandle handle, const BmcInfo* info,
                    const BmcRgb* palette, const uint8_t* data, const char* options);
const char* bmp_error_text(BmcStatus status);
