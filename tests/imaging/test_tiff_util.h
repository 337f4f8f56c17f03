// Helpers of the TIFF tests: TIFF files made and inspected in memory with libtiff itself, so that
// the class is checked against the library's own reading of what it wrote, and the reader is fed
// files that the class's writer cannot make (tiles, 16 bits, YCbCr, separate planes...).
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "test_pictures.h"

namespace tifftest {

using testpics::MessageOf;

// A growable byte file for libtiff's client interface.
struct MemFile {
  std::vector<uint8_t> data;
  uint64_t pos = 0;
};

inline tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos >= f->data.size()) return 0;
  uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}
inline tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + n > f->data.size()) f->data.resize(f->pos + n);
  std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->data.size();
  int64_t p = base + static_cast<int64_t>(off);
  if (p < 0) return static_cast<toff_t>(-1);
  f->pos = static_cast<uint64_t>(p);
  return f->pos;
}
inline int MemClose(thandle_t) { return 0; }
inline toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
inline int MemMap(thandle_t, void**, toff_t*) { return 0; }
inline void MemUnmap(thandle_t, void*, toff_t) {}
inline int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

inline TIFF* OpenMem(MemFile& f, const char* mode) {
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(o, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(o, Quiet, nullptr);
  f.pos = 0;
  TIFF* t = TIFFClientOpenExt("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                              MemMap, MemUnmap, o);
  TIFFOpenOptionsFree(o);
  return t;
}

// A TIFF made by libtiff: Write sets the tags and writes the data of each directory (calling
// TIFFWriteDirectory between directories itself).
inline std::vector<uint8_t> MakeTiff(const std::function<void(TIFF*)>& Write) {
  MemFile f;
  TIFF* t = OpenMem(f, "w");
  EXPECT_NE(t, nullptr);
  if (t == nullptr) return {};
  Write(t);
  TIFFClose(t);
  return f.data;
}

// Strip image of Rows rows, each row given as its bytes, written scanline by scanline.
inline void WriteRows(TIFF* t, const std::vector<std::vector<uint8_t>>& rows) {
  for (uint32_t r = 0; r < rows.size(); ++r) {
    std::vector<uint8_t> row = rows[r];
    ASSERT_EQ(TIFFWriteScanline(t, row.data(), r, 0), 1) << "row " << r;
  }
}

inline void SetBasic(TIFF* t, uint32_t w, uint32_t h, int bits, int samples, int photometric,
                     int compression = COMPRESSION_NONE) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// libtiff's reading of a TIFF in memory.
class Inspect {
 public:
  explicit Inspect(std::vector<uint8_t> bytes) {
    file_.data = std::move(bytes);
    tif_ = OpenMem(file_, "r");
  }
  ~Inspect() {
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  Inspect(const Inspect&) = delete;
  Inspect& operator=(const Inspect&) = delete;

  bool ok() const { return tif_ != nullptr; }
  TIFF* tif() { return tif_; }
  bool Has(uint32_t tag) {
    uint64_t big[4] = {};  // room for whatever the tag gives back
    return TIFFGetField(tif_, tag, big, big + 1, big + 2) != 0;
  }
  uint32_t U32(uint32_t tag) {
    uint32_t v = 0;
    EXPECT_TRUE(TIFFGetField(tif_, tag, &v)) << "tag " << tag;
    return v;
  }
  uint16_t U16(uint32_t tag) {
    uint16_t v = 0;
    EXPECT_TRUE(TIFFGetField(tif_, tag, &v)) << "tag " << tag;
    return v;
  }
  float F(uint32_t tag) {
    float v = 0;
    EXPECT_TRUE(TIFFGetField(tif_, tag, &v)) << "tag " << tag;
    return v;
  }
  std::string S(uint32_t tag) {
    const char* v = nullptr;
    EXPECT_TRUE(TIFFGetField(tif_, tag, &v)) << "tag " << tag;
    return v != nullptr ? v : "";
  }
  // Decoded row r (sample 0), read in order from the top.
  std::vector<uint8_t> Row(uint32_t r) {
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif_)));
    EXPECT_EQ(TIFFReadScanline(tif_, row.data(), r, 0), 1) << "row " << r;
    return row;
  }

 private:
  MemFile file_;
  TIFF* tif_ = nullptr;
};

inline std::vector<uint8_t> BytesOf(const TMemoryStream& s) { return s.Bytes(); }

// A deterministic pattern for picture bytes.
inline uint8_t PatternByte(int x, int y, int c) {
  return static_cast<uint8_t>((x * 7 + y * 13 + c * 71 + (x * y) / 3) & 0xFF);
}

// Fills every pixel of the picture with a pattern valid for its format (indexes below the
// palette's size); padding bytes stay zero.
inline void FillPattern(TDibGraphic& g) {
  const int bits = BitsPerPixelOf(g.ImageFormat);
  const uint32_t limit = bits == 24 ? 0x1000000u : (1u << bits);
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) {
      uint32_t v = (static_cast<uint32_t>(PatternByte(x, y, 0)) |
                    (static_cast<uint32_t>(PatternByte(x, y, 1)) << 8) |
                    (static_cast<uint32_t>(PatternByte(x, y, 2)) << 16)) %
                   limit;
      g.SetPixelRoutine(g.ScanLine(y), x, v);
    }
}

// Pixel values (indexes or 0x00RRGGBB) of the whole picture, row by row from the top.
inline std::vector<uint32_t> PixelValues(const TDibGraphic& g) {
  std::vector<uint32_t> v;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) v.push_back(g.GetPixelRoutine(g.ScanLine(y), x));
  return v;
}

}  // namespace tifftest
