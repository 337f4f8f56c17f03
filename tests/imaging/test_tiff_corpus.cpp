// Writes the seed files of the TIFF fuzz target (fuzz/corpus/fuzz_tiff/) when
// ZQ_TIFF_CORPUS_DIR names a folder: small files of every road, made with the class's writer and
// with libtiff. Without the variable there is nothing to do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "RuZevOd.h"
#include "test_tiff_util.h"

using namespace tifftest;

namespace {

// Binary mode keeps 0x0A bytes from being translated on platforms that do so. A missing folder
// makes the open fail, and the stream state then fails the assertion; that leaves Save alone, and
// the caller goes on to the next seed.
void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

std::vector<uint8_t> Ours(TImageFormat format, TTiffCompression compression, int w, int h) {
  TTiffGraphic g;
  g.NewImage(w, h, format, nullptr, 72, 72);
  FillPattern(g);
  // Set after NewImage, since a new black-and-white picture otherwise stands at tcGroup4.
  g.SetCompression(compression);
  // Short strips give a seed several of them: 9 rows become strips of 4, 4 and 1 where the codec
  // allows that height.
  g.RowsPerStrip = 4;
  TMemoryStream s;
  g.WriteToStream(s);
  return s.Bytes();
}

std::vector<uint8_t> Samples(int w, int h, int bits, int samples, int photometric,
                             int compression, const std::function<void(TIFF*)>& extra = {}) {
  return MakeTiff([&](TIFF* t) {
    SetBasic(t, w, h, bits, samples, photometric, compression);
    // The extra tags go in before the row size is asked for, because they can change it:
    // JPEGCOLORMODE_RGB makes libtiff expect full RGB rows instead of subsampled ones. An empty
    // function is skipped, as calling it would throw.
    if (extra) extra(t);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    for (int y = 0; y < h; ++y) {
      // The pattern runs over bytes, not pixels, so one loop serves each depth: 8 pixels of 2 bits
      // are 2 bytes, 6 pixels of 16 bits are 12.
      for (size_t i = 0; i < row.size(); ++i) row[i] = PatternByte(int(i), y, 0);
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
  });
}

}  // namespace

TEST(TiffCorpus, WriteSeeds) {
  const char* dir = std::getenv("ZQ_TIFF_CORPUS_DIR");
  // GTEST_SKIP also returns from the test, so dir is not null below.
  if (dir == nullptr) GTEST_SKIP() << "set ZQ_TIFF_CORPUS_DIR to write the fuzz seeds";
  Save(dir, "rgb_packbits.tif", Ours(ifRgb24, tcPackbits, 12, 9));
  Save(dir, "rgb_none.tif", Ours(ifRgb24, tcNone, 7, 5));
  Save(dir, "rgb_zlib.tif", Ours(ifRgb24, tcZLib, 12, 9));
  Save(dir, "rgb_jpeg.tif", Ours(ifRgb24, tcJpeg, 16, 16));
  Save(dir, "grey_jpeg.tif", Ours(ifGray256, tcJpeg, 16, 8));
  Save(dir, "bw_g4.tif", Ours(ifBlackWhite, tcGroup4, 40, 10));
  Save(dir, "bw_g3_1d.tif", Ours(ifBlackWhite, tcGroup3_1D, 40, 10));
  Save(dir, "bw_g3_2d.tif", Ours(ifBlackWhite, tcGroup3_2D, 40, 10));
  // Widths that do not fill their last byte: 21 pixels of 1 bit use 21 of 24 bits, and 9 pixels of
  // 4 bits below use 9 of 10 half bytes.
  Save(dir, "bw_packbits.tif", Ours(ifBlackWhite, tcPackbits, 21, 6));
  Save(dir, "grey16_packbits.tif", Ours(ifGray16, tcPackbits, 9, 6));
  Save(dir, "colour16_zlib.tif", Ours(ifColor16, tcZLib, 9, 6));
  Save(dir, "colour256_none.tif", Ours(ifColor256, tcNone, 9, 6));
  {
    TMemoryStream s;
    // One page of each kind in a single stream, so following the links also changes the pixel
    // format.
    for (TImageFormat f : {ifRgb24, ifGray256, ifBlackWhite}) {
      TTiffGraphic g;
      g.NewImage(6, 4, f, nullptr, 0, 0);
      FillPattern(g);
      g.AppendToStream(s);
    }
    Save(dir, "three_pages.tif", s.Bytes());
  }
  Save(dir, "tiled_rgb.tif", MakeTiff([](TIFF* t) {
         SetBasic(t, 16, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS);
         TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
         TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
         std::vector<uint8_t> tile(16 * 16 * 3);
         // A tile row is 16 pixels of 3 bytes, 48 in all: byte 50 is column 2 of row 1.
         for (size_t i = 0; i < tile.size(); ++i) tile[i] = PatternByte(int(i % 48), int(i / 48), 1);
         ASSERT_GT(TIFFWriteTile(t, tile.data(), 0, 0, 0, 0), 0);
       }));
  Save(dir, "tiled_grey_none.tif", MakeTiff([](TIFF* t) {
         SetBasic(t, 16, 16, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE);
         TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
         TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
         std::vector<uint8_t> tile(256);
         // The tile holds each grey level from 0 to 255 once, so the min-is-white inversion meets
         // them all.
         for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i);
         ASSERT_GT(TIFFWriteTile(t, tile.data(), 0, 0, 0, 0), 0);
       }));
  Save(dir, "grey16bit.tif", Samples(6, 4, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
  Save(dir, "grey_minwhite.tif", Samples(6, 4, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS));
  // The reader refuses 2-bit grey, LZW and Adobe Deflate with a message; these three seeds lead
  // into those refusals.
  Save(dir, "grey2bit.tif", Samples(8, 4, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
  Save(dir, "grey_lzw.tif", Samples(8, 4, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW));
  Save(dir, "grey_adobe_deflate.tif",
       Samples(8, 4, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE));
  Save(dir, "cmyk.tif", Samples(4, 4, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE));
  Save(dir, "rgba_packbits.tif", Samples(5, 4, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, [](TIFF* t) {
         // RGB accounts for three samples, so the fourth has to be declared. libtiff takes a count
         // and a pointer for this tag.
         uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
         TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
       }));
  Save(dir, "ycbcr_jpeg.tif", Samples(16, 16, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, [](TIFF* t) {
         TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
         TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
         // With 2 x 2 subsampling a JPEG block group covers 16 x 16 pixels, so the strip height
         // must be a multiple of 16.
         TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
       }));
  Save(dir, "planes_zlib.tif", MakeTiff([](TIFF* t) {
         SetBasic(t, 6, 4, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_DEFLATE);
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
         std::vector<uint8_t> row(6);
         // Plane by plane, because each plane has strips of its own and a compressed strip must be
         // written in sequence, without leaving it for another plane halfway.
         for (uint16_t c = 0; c < 3; ++c)
           for (int y = 0; y < 4; ++y) {
             for (int x = 0; x < 6; ++x) row[x] = PatternByte(x, y, c);
             ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, c), 1);
           }
       }));
  Save(dir, "palette1bit.tif", MakeTiff([](TIFF* t) {
         SetBasic(t, 10, 2, 1, 1, PHOTOMETRIC_PALETTE);
         // One bit per sample means two entries per channel: index 0 is blue, index 1 is red.
         uint16_t r[2] = {0, 65535}, g[2] = {0, 0}, b[2] = {65535, 0};
         TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
         // Ten pixels take two bytes, with the top two bits of the second in use: 0xA5, 0xC0 reads
         // 1010010111.
         WriteRows(t, {{0xA5, 0xC0}, {0x5A, 0x40}});
       }));
}
