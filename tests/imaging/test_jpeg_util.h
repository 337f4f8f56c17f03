// JPEG files made straight through the library's adapter, with settings the class itself never
// writes (RGB or four-component colour spaces, restart markers, arithmetic coding), for the
// reader's tests and the fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "DeRaVori.h"
#include "ZiDIruJpeg.h"

namespace jpegtest {

struct RawJpegSpec {
  int width = 8;
  int height = 8;
  int components = 3;
  J_COLOR_SPACE in = JCS_RGB;         // what the rows hold
  J_COLOR_SPACE jpegSpace = JCS_RGB;  // what the file stores
  UINT8 densityUnit = 1;              // 1: dots per inch, 2: per centimetre
  UINT16 xDensity = 72, yDensity = 72;
  int quality = 90;
  std::optional<int> restartRows;  // left at the library's default when not given
  std::optional<bool> arithmetic;
  // Sample I (from 0, across the row's components) of row Y.
  std::function<JSAMPLE(size_t i, int y)> sample;
};

inline std::vector<uint8_t> RawJpeg(const RawJpegSpec& spec) {
  TMemoryStream s;
  ZiDIru::JpegErrorManager* err = nullptr;
  jpeg_compress_struct* cinfo = nullptr;
  ZiDIru::jpeg_glue_create_compress(err, cinfo);
  ZiDIru::jpeg_stream_dest(cinfo, s);
  ZiDIru::jpeg_glue_set_compress_params(cinfo, spec.width, spec.height, spec.components,
                                        spec.densityUnit, spec.xDensity, spec.yDensity, spec.in,
                                        spec.quality, FALSE, FALSE);
  jpeg_set_colorspace(cinfo, spec.jpegSpace);
  if (spec.restartRows) cinfo->restart_in_rows = *spec.restartRows;
  if (spec.arithmetic) cinfo->arith_code = *spec.arithmetic ? TRUE : FALSE;
  ZiDIru::jpeg_start_compress(cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(spec.width) * spec.components);
  JSAMPROW rows[1] = {row.data()};
  for (int y = 0; y < spec.height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = spec.sample(i, y);
    ZiDIru::jpeg_write_scanlines(cinfo, rows, 1);
  }
  ZiDIru::jpeg_finish_compress(cinfo);
  ZiDIru::jpeg_glue_destroy_compress(err, cinfo);
  return s.Bytes();
}

}  // namespace jpegtest
