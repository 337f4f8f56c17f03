// pcx.h: the PCX codec (ZSoft PC Paintbrush images), entry 1 of the codec library's format table.
#pragma once

#include "bmc.h"

BmcStatus pcx_describe(BmcFormat* format);
BmcStatus pcx_read_header(const char* file_name, BmcHandle handle, BmcInfo* info,
                          const char* options);
BmcStatus pcx_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette);
BmcStatus pcx_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data);
BmcStatus pcx_write(const char* file_name, BmcHandle handle, const BmcInfo* info,
                    const BmcRgb* palette, const uint8_t* data, const char* options);
const char* pcx_error_text(BmcStatus status);
