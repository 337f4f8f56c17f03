// Reading TIFF files: every format and compression the writer makes read back; files made with
// libtiff for the roads the writer never takes (tiles, 16 bits, JPEG, YCbCr, separate planes,
// min-is-white, palettes); the refusals with their messages; pages and streams not at 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "RuZevOd.h"
#include "Screen.h"
#include "test_tiff_util.h"

using namespace tifftest;

namespace {

using testpics::LoadBytes;

std::string LoadMessage(const std::vector<uint8_t>& bytes, TTiffGraphic* into = nullptr) {
  TTiffGraphic local;
  TTiffGraphic& g = into != nullptr ? *into : local;
  return MessageOf([&] { LoadBytes(g, bytes); });
}

// An 8-bit sample image of W x H with Samples samples per pixel: sample c of pixel (x, y) is
// PatternByte(x, y, c).
std::vector<std::vector<uint8_t>> SampleRows(int w, int h, int samples) {
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(size_t(w) * samples));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < samples; ++c) rows[y][size_t(x) * samples + c] = PatternByte(x, y, c);
  return rows;
}

uint32_t PatternColour(int x, int y) {
  return MakeRgb(PatternByte(x, y, 0), PatternByte(x, y, 1), PatternByte(x, y, 2));
}

std::vector<uint8_t> RgbTiff(int w, int h, int compression) {
  return MakeTiff([&](TIFF* t) {
    SetBasic(t, w, h, 8, 3, PHOTOMETRIC_RGB, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    WriteRows(t, SampleRows(w, h, 3));
  });
}

void ExpectPatternColours(const TDibGraphic& g) {
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x)
      ASSERT_EQ(g.Pixels(x, y), PatternColour(x, y)) << "pixel " << x << ", " << y;
}

}  // namespace

// What the writer makes, the reader gives back: every format with every compression it takes.
TEST(TiffRead, EveryFormatAndCompressionRoundTrips) {
  struct Case {
    TImageFormat format;
    TTiffCompression compression;
  } cases[] = {
      {ifBlackWhite, tcNone},    {ifBlackWhite, tcPackbits}, {ifBlackWhite, tcGroup3_1D},
      {ifBlackWhite, tcGroup3_2D}, {ifBlackWhite, tcGroup4}, {ifBlackWhite, tcZLib},
      {ifGray16, tcNone},        {ifGray16, tcPackbits},     {ifGray16, tcZLib},
      {ifColor16, tcNone},       {ifColor16, tcPackbits},    {ifColor16, tcZLib},
      {ifColor256, tcNone},      {ifColor256, tcPackbits},   {ifColor256, tcZLib},
      {ifGray256, tcNone},       {ifGray256, tcPackbits},    {ifGray256, tcZLib},
      {ifGray256, tcJpeg},       {ifRgb24, tcNone},          {ifRgb24, tcPackbits},
      {ifRgb24, tcZLib},         {ifRgb24, tcJpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageFormatName(c.format) + " / " + TiffCompressionName(c.compression));
    TTiffGraphic g;
    g.NewImage(37, 21, c.format, nullptr, 150, 300);
    if (c.compression == tcJpeg) {
      // A smooth picture, so that the lossy round trip can be held to a small error.
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
          g.SetPixels(x, y, MakeRgb(uint8_t(x * 6), uint8_t(y * 10), uint8_t(100 + x + y)));
    } else {
      FillPattern(g);
    }
    g.SetCompression(c.compression);
    g.RowsPerStrip = 5;
    TMemoryStream s;
    g.WriteToStream(s);
    s.Seek(0, TSeekOrigin::soBeginning);

    TTiffGraphic back;
    back.SingleLoadFromStream(s, 1);
    ASSERT_EQ(back.ImageFormat, c.format);
    EXPECT_EQ(back.Width(), 37);
    EXPECT_EQ(back.Height(), 21);
    EXPECT_EQ(back.XDpi(), 150);
    EXPECT_EQ(back.YDpi(), 300);
    EXPECT_EQ(back.Compression(), c.compression);
    EXPECT_EQ(back.RowsPerStrip, c.compression == tcJpeg ? 8 : 5);
    if (c.format != ifRgb24) {
      ASSERT_EQ(back.LogPalette.palNumEntries, g.LogPalette.palNumEntries);
      if (c.format == ifColor16 || c.format == ifColor256) {
        EXPECT_EQ(std::memcmp(back.LogPalette.palPalEntry, g.LogPalette.palPalEntry,
                              4u * g.LogPalette.palNumEntries),
                  0);
      }
    }
    if (c.compression == tcJpeg) {
      double error = 0;
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
          const uint32_t a = g.Pixels(x, y), b = back.Pixels(x, y);
          for (int shift : {0, 8, 16})
            error += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        }
      EXPECT_LT(error / (37 * 21 * 3), 4.0);
    } else {
      EXPECT_EQ(PixelValues(back), PixelValues(g));
    }
  }
}

TEST(TiffRead, Group4BlackIsIndexZero) {
  TTiffGraphic g;
  g.NewImage(50, 9, ifBlackWhite, nullptr, 0, 0);
  FillPattern(g);
  ASSERT_EQ(g.Compression(), tcGroup4);
  TMemoryStream s;
  g.WriteToStream(s);
  s.Seek(0, TSeekOrigin::soBeginning);
  TTiffGraphic back;
  back.SingleLoadFromStream(s, 1);
  EXPECT_EQ(back.ImageFormat, ifBlackWhite);
  EXPECT_EQ(back.Pixels(0, 0) == 0, g.GetPixelRoutine(g.ScanLine(0), 0) == 0);
  EXPECT_EQ(back.LogPalette.palPalEntry[0].peRed, 0);  // black at index 0
  EXPECT_EQ(back.LogPalette.palPalEntry[1].peRed, 255);
  EXPECT_EQ(PixelValues(back), PixelValues(g));
}

TEST(TiffRead, ColorMapEightOrSixteenBitValues) {
  auto paletteTiff = [](uint16_t scale) {
    return MakeTiff([&](TIFF* t) {
      SetBasic(t, 4, 1, 8, 1, PHOTOMETRIC_PALETTE);
      std::vector<uint16_t> r(256), g(256), b(256);
      for (int i = 0; i < 256; ++i) {
        r[i] = uint16_t(i * scale);
        g[i] = uint16_t((255 - i) * scale);
        b[i] = uint16_t((i / 2) * scale);
      }
      if (scale != 1) {
        r[1] = 65535;
        g[1] = 32896;
        b[1] = 0;
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
      WriteRows(t, {{0, 1, 2, 255}});
    });
  };
  TTiffGraphic eight;
  LoadBytes(eight, paletteTiff(1));
  EXPECT_EQ(eight.ImageFormat, ifColor256);
  EXPECT_EQ(eight.LogPalette.palNumEntries, 256);
  EXPECT_EQ(eight.Compression(), tcNone);
  EXPECT_EQ(eight.LogPalette.palPalEntry[200].peRed, 200);
  EXPECT_EQ(eight.LogPalette.palPalEntry[200].peGreen, 55);
  EXPECT_EQ(eight.LogPalette.palPalEntry[200].peBlue, 100);
  EXPECT_EQ(eight.PaletteIndex(3, 0), 255);

  TTiffGraphic sixteen;
  LoadBytes(sixteen, paletteTiff(257));
  EXPECT_EQ(sixteen.LogPalette.palPalEntry[1].peRed, 255);
  EXPECT_EQ(sixteen.LogPalette.palPalEntry[1].peGreen, 128);
  EXPECT_EQ(sixteen.LogPalette.palPalEntry[1].peBlue, 0);
  EXPECT_EQ(sixteen.LogPalette.palPalEntry[200].peRed, 200);
  EXPECT_EQ(sixteen.LogPalette.palPalEntry[200].peBlue, 100);
  EXPECT_EQ(sixteen.PaletteIndex(2, 0), 2);
}

// Min-is-white data is stored inverted; the palette stays the default one.
TEST(TiffRead, MinIsWhiteIsInverted) {
  struct Case {
    int bits;
    TImageFormat format;
    std::vector<uint8_t> row;       // as the file holds it
    std::vector<uint32_t> indexes;  // as the picture gets them
  } cases[] = {
      {8, ifGray256, {0, 1, 200, 255}, {255, 254, 55, 0}},
      {4, ifGray16, {0x0F, 0xA3}, {15, 0, 5, 12}},
      {1, ifBlackWhite, {0xA0}, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    auto bytes = MakeTiff([&](TIFF* t) {
      SetBasic(t, 4, 2, c.bits, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS);
      WriteRows(t, {c.row, c.row});
    });
    TTiffGraphic g;
    LoadBytes(g, bytes);
    ASSERT_EQ(g.ImageFormat, c.format);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(g.PaletteIndex(x, 0), c.indexes[x]) << x;
      EXPECT_EQ(g.PaletteIndex(x, 1), c.indexes[x]) << x;
    }
    EXPECT_EQ(g.LogPalette.palPalEntry[0].peRed, 0);
  }
}

TEST(TiffRead, ResolutionUnits) {
  struct Case {
    int unit;  // 0: no resolution tags at all
    float x, y;
    int32_t xdpi, ydpi;
  } cases[] = {
      {RESUNIT_CENTIMETER, 118.11f, 39.37f, 300, 100},
      {RESUNIT_INCH, 72.5f, 73.5f, 72, 74},  // halves to the even neighbour
      {RESUNIT_NONE, 10.0f, 10.0f, 25, 25},
      {RESUNIT_INCH, 65536.0f + 300.0f, 96.0f, 300, 96},  // the low 16 bits
      {0, 0, 0, platform::ScreenLogicalDpiX(), platform::ScreenLogicalDpiY()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << c.x);
    auto bytes = MakeTiff([&](TIFF* t) {
      SetBasic(t, 2, 1, 8, 1, PHOTOMETRIC_MINISBLACK);
      if (c.unit != 0) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, c.unit);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, c.x);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, c.y);
      }
      WriteRows(t, {{1, 2}});
    });
    TTiffGraphic g;
    LoadBytes(g, bytes);
    EXPECT_EQ(g.XDpi(), c.xdpi);
    EXPECT_EQ(g.YDpi(), c.ydpi);
  }
}

TEST(TiffRead, RefusedDirectoriesAndTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(TIFF*)> write;
    std::string message;
    bool pictureMade;  // the refusal comes after NewImage
  } cases[] = {
      {"LZW",
       [](TIFF* t) {
         SetBasic(t, 3, 2, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
         WriteRows(t, {{1, 2, 3}, {4, 5, 6}});
       },
       "LZW compression not supported", false},
      {"2-bit grey",
       [](TIFF* t) {
         SetBasic(t, 3, 2, 2, 1, PHOTOMETRIC_MINISBLACK);
         WriteRows(t, {{0x1B}, {0xE4}});
       },
       "ETiffError Unsupported bit count: 2", false},
      {"grey with an extra sample",
       [](TIFF* t) {
         SetBasic(t, 3, 2, 8, 2, PHOTOMETRIC_MINISBLACK);
         uint16_t extra = EXTRASAMPLE_UNASSALPHA;
         TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
         WriteRows(t, SampleRows(3, 2, 2));
       },
       "ETiffError Unsupported bit count: 16", false},
      {"Adobe Deflate",
       [](TIFF* t) {
         SetBasic(t, 3, 2, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
         WriteRows(t, {{1, 2, 3}, {4, 5, 6}});
       },
       "Unsupported compression tag, 8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTiffGraphic g;
    g.NewImage(5, 5, ifColor16, nullptr, 0, 0);
    EXPECT_EQ(LoadMessage(MakeTiff(c.write), &g), c.message);
    if (c.pictureMade) {
      EXPECT_EQ(g.Width(), 3);
      EXPECT_EQ(g.Height(), 2);
    } else {
      EXPECT_EQ(g.Width(), 5);  // the picture is unchanged
      EXPECT_EQ(g.ImageFormat, ifColor16);
    }
  }
}

TEST(TiffRead, NotATiff) {
  EXPECT_EQ(LoadMessage({}), "ETiffError TIFFOpen");
  EXPECT_EQ(LoadMessage({'I', 'I', 42, 0, 1, 2}), "ETiffError TIFFOpen");
  const std::string text = "plain text, not an image";
  EXPECT_EQ(LoadMessage(std::vector<uint8_t>(text.begin(), text.end())), "ETiffError TIFFOpen");
  TTiffGraphic g;
  TMemoryStream empty;
  EXPECT_EQ(MessageOf([&] { g.ImageCount(empty); }), "ETiffError TIFFOpen");
}

TEST(TiffRead, ThreePagesAndPageTwo) {
  TMemoryStream s;
  for (int page = 0; page < 3; ++page) {
    TTiffGraphic g;
    g.NewImage(10 + page, 4 + page, page == 1 ? ifGray256 : ifRgb24, nullptr, 0, 0);
    FillPattern(g);
    g.AppendToStream(s);
  }
  s.Seek(0, TSeekOrigin::soBeginning);
  TTiffGraphic g;
  EXPECT_EQ(g.ImageCount(s), 3);
  g.SingleLoadFromStream(s, 2);
  EXPECT_EQ(g.Width(), 11);
  EXPECT_EQ(g.Height(), 5);
  EXPECT_EQ(g.ImageFormat, ifGray256);
  TTiffGraphic expected;
  expected.NewImage(11, 5, ifGray256, nullptr, 0, 0);
  FillPattern(expected);
  EXPECT_EQ(PixelValues(g), PixelValues(expected));

  // The same file at position 100 of a larger stream: counted and loaded alike, and counting
  // leaves the stream where it stood for the load that follows.
  TMemoryStream embedded;
  embedded.WriteBuffer(std::vector<uint8_t>(100, 0xEE).data(), 100);
  embedded.WriteBuffer(s.Memory(), s.Size());
  embedded.Seek(100, TSeekOrigin::soBeginning);
  TTiffGraphic h;
  EXPECT_EQ(h.ImageCount(embedded), 3);
  EXPECT_EQ(embedded.Position(), 100);
  h.SingleLoadFromStream(embedded, 2);
  EXPECT_EQ(PixelValues(h), PixelValues(expected));
  embedded.Seek(100, TSeekOrigin::soBeginning);
  h.SingleLoadFromStream(embedded, 3);
  EXPECT_EQ(h.Width(), 12);
}

// The stream loading of the image model: every page as a frame through the registry's class.
TEST(TiffRead, AllPagesAsFrames) {
  TMemoryStream s;
  for (int page = 0; page < 3; ++page) {
    TTiffGraphic g;
    g.NewImage(3 + page, 3, ifRgb24, nullptr, 0, 0);
    g.AppendToStream(s);
  }
  s.Seek(0, TSeekOrigin::soBeginning);
  TTiffGraphic g;
  g.SetLoadAllImages(true);
  g.ReadFromStream(s);
  ASSERT_EQ(g.FrameCount(), 3);
  EXPECT_EQ(g.GetFrame(3)->Width(), 5);
  EXPECT_EQ(GraphicClassForFile("x.tif"), TTiffGraphic::StaticClass());
  EXPECT_EQ(GraphicClassForFile("X.TIFF"), TTiffGraphic::StaticClass());
  // TIF and TIFF are the first image-unit registrations, in that order.
  ASSERT_NE(GraphicClassList, nullptr);
  ASSERT_GE(GraphicClassList->size(), 2u);
  EXPECT_EQ((*GraphicClassList)[0].Key, "TIF");
  EXPECT_EQ((*GraphicClassList)[1].Key, "TIFF");
  bool described = false;
  for (const auto& f : platform::TPicture::FileFormats())
    if (f.Extension == "TIF" && f.GraphicClass == TTiffGraphic::StaticClass())
      described = f.Description == "TIFF file";
  EXPECT_TRUE(described);
  std::unique_ptr<TDibGraphic> made = CreateGraphicForFile("x.tif");
  auto* tiff = dynamic_cast<TTiffGraphic*>(made.get());
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(tiff->RowsPerStrip, 16);
  EXPECT_EQ(tiff->Compression(), tcNone);
}

TEST(TiffRead, StripHeightFromTheFile) {
  struct Case {
    const char* name;
    int64_t rows;  // -1: no RowsPerStrip tag
    int32_t expected;
  } cases[] = {{"no tag", -1, 16}, {"2^32 - 1", 0xFFFFFFFFLL, -1}, {"3 rows", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = MakeTiff([&](TIFF* t) {
      SetBasic(t, 6, 7, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rows < 0 ? 7u : uint32_t(c.rows));
      WriteRows(t, SampleRows(6, 7, 3));
    });
    if (c.rows < 0) {
      // libtiff always writes the tag: rename it in the directory to a tag nobody reads.
      Inspect probe(bytes);
      const uint64_t ifd = TIFFCurrentDirOffset(probe.tif());
      const uint16_t count = uint16_t(bytes[ifd] | (bytes[ifd + 1] << 8));
      bool renamed = false;
      for (uint16_t i = 0; i < count; ++i) {
        uint8_t* entry = &bytes[ifd + 2 + 12u * i];
        if ((entry[0] | (entry[1] << 8)) == TIFFTAG_ROWSPERSTRIP) {
          entry[0] = 0xE8;  // 65000
          entry[1] = 0xFD;
          renamed = true;
        }
      }
      ASSERT_TRUE(renamed);
    }
    TTiffGraphic g;
    LoadBytes(g, bytes);
    EXPECT_EQ(g.RowsPerStrip, c.expected);
    EXPECT_EQ(g.Compression(), tcPackbits);
    ExpectPatternColours(g);
  }
}

// Files that take libtiff's RGBA conversion: tiles, 16 bits, JPEG, YCbCr, separate planes, CMYK.
TEST(TiffRead, RgbaRoad) {
  const int w = 40, h = 24;
  struct Case {
    const char* name;
    std::function<void(TIFF*)> write;
    TImageFormat format;
    int tolerance;  // 0: exact pattern colours
  } cases[] = {
      {"tiled RGB",
       [&](TIFF* t) {
         SetBasic(t, w, h, 8, 3, PHOTOMETRIC_RGB);
         TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
         TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
         auto rows = SampleRows(w, h, 3);
         std::vector<uint8_t> tile(16 * 16 * 3);
         for (int ty = 0; ty < h; ty += 16)
           for (int tx = 0; tx < w; tx += 16) {
             std::fill(tile.begin(), tile.end(), 0);
             for (int y = ty; y < std::min(h, ty + 16); ++y)
               for (int x = tx; x < std::min(w, tx + 16); ++x)
                 for (int c = 0; c < 3; ++c)
                   tile[((y - ty) * 16 + (x - tx)) * 3 + c] = rows[y][x * 3 + c];
             ASSERT_GT(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
           }
       },
       ifRgb24, 0},
      {"separate planes",
       [&](TIFF* t) {
         SetBasic(t, w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_DEFLATE);
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
         auto rows = SampleRows(w, h, 3);
         for (uint16_t c = 0; c < 3; ++c)
           for (int y = 0; y < h; ++y) {
             std::vector<uint8_t> plane(w);
             for (int x = 0; x < w; ++x) plane[x] = rows[y][x * 3 + c];
             ASSERT_EQ(TIFFWriteScanline(t, plane.data(), y, c), 1);
           }
       },
       ifRgb24, 0},
      {"16-bit RGB",
       [&](TIFF* t) {
         SetBasic(t, w, h, 16, 3, PHOTOMETRIC_RGB);
         auto rows = SampleRows(w, h, 3);
         for (int y = 0; y < h; ++y) {
           std::vector<uint16_t> row(w * 3);
           for (int i = 0; i < w * 3; ++i) row[i] = uint16_t(rows[y][i] * 257);
           ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
         }
       },
       ifRgb24, 0},
      {"JPEG YCbCr 2 x 2",
       [&](TIFF* t) {
         SetBasic(t, w, h, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
         TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
         TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
         TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
         TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
         for (int y = 0; y < h; ++y) {
           std::vector<uint8_t> row(w * 3);
           for (int x = 0; x < w; ++x) {
             row[x * 3] = uint8_t(x * 6);
             row[x * 3 + 1] = uint8_t(y * 10);
             row[x * 3 + 2] = uint8_t(100 + x + y);
           }
           ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
         }
       },
       ifRgb24, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTiffGraphic g;
    LoadBytes(g, MakeTiff(c.write));
    ASSERT_EQ(g.ImageFormat, c.format);
    ASSERT_EQ(g.Width(), w);
    ASSERT_EQ(g.Height(), h);
    if (c.tolerance == 0) {
      ExpectPatternColours(g);
    } else {
      EXPECT_EQ(g.Compression(), tcJpeg);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t p = g.Pixels(x, y);
          ASSERT_NEAR(int(p >> 16), x * 6, c.tolerance) << x << "," << y;
          ASSERT_NEAR(int((p >> 8) & 0xFF), y * 10, c.tolerance) << x << "," << y;
          ASSERT_NEAR(int(p & 0xFF), 100 + x + y, c.tolerance) << x << "," << y;
        }
    }
  }
}

TEST(TiffRead, SixteenBitGreyAndTiledGreyKeepTheirLook) {
  auto grey16 = MakeTiff([](TIFF* t) {
    SetBasic(t, 3, 1, 16, 1, PHOTOMETRIC_MINISBLACK);
    uint16_t row[3] = {0, 0x8000, 0xFFFF};
    ASSERT_EQ(TIFFWriteScanline(t, row, 0, 0), 1);
  });
  TTiffGraphic g;
  LoadBytes(g, grey16);
  EXPECT_EQ(g.ImageFormat, ifRgb24);
  EXPECT_EQ(g.Pixels(0, 0), 0x000000u);
  EXPECT_EQ(g.Pixels(1, 0), 0x808080u);
  EXPECT_EQ(g.Pixels(2, 0), 0xFFFFFFu);

  // Min-is-white on the RGBA road: libtiff's conversion has already turned it round.
  auto tiledWhite = MakeTiff([](TIFF* t) {
    SetBasic(t, 16, 16, 8, 1, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(256);
    for (int i = 0; i < 256; ++i) tile[i] = uint8_t(i);
    ASSERT_GT(TIFFWriteTile(t, tile.data(), 0, 0, 0, 0), 0);
  });
  TTiffGraphic h;
  LoadBytes(h, tiledWhite);
  EXPECT_EQ(h.ImageFormat, ifGray256);
  EXPECT_EQ(h.PaletteIndex(0, 0), 255);
  EXPECT_EQ(h.PaletteIndex(5, 1), 255 - 21);
}

// A separated (CMYK) image becomes colour through libtiff's conversion.
TEST(TiffRead, CmykBecomesTrueColour) {
  auto bytes = MakeTiff([](TIFF* t) {
    SetBasic(t, 2, 1, 8, 4, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    uint8_t row[8] = {0, 0, 0, 0, 255, 0, 255, 0};  // white, then green
    ASSERT_EQ(TIFFWriteScanline(t, row, 0, 0), 1);
  });
  TTiffGraphic g;
  LoadBytes(g, bytes);
  EXPECT_EQ(g.ImageFormat, ifRgb24);
  EXPECT_EQ(g.Pixels(0, 0), 0xFFFFFFu);
  EXPECT_EQ(g.Pixels(1, 0), 0x00FF00u);
}

// libtiff's conversion failing is an error, not a blank picture.
TEST(TiffRead, DamagedJpegRaisesInsteadOfLoadingBlank) {
  auto bytes = MakeTiff([](TIFF* t) {
    SetBasic(t, 16, 16, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    WriteRows(t, SampleRows(16, 16, 3));
  });
  {
    Inspect probe(bytes);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(probe.tif(), TIFFTAG_STRIPOFFSETS, &offsets));
    std::memset(&bytes[offsets[0]], 0, 8);  // the strip no longer begins a JPEG stream
  }
  EXPECT_EQ(LoadMessage(bytes), "ETiffError TIFFReadRGBAImage");
}

TEST(TiffRead, PaletteShapes) {
  // Two colours held as 16: each index bit becomes a pixel's index.
  auto oneBit = MakeTiff([](TIFF* t) {
    SetBasic(t, 10, 1, 1, 1, PHOTOMETRIC_PALETTE);
    uint16_t r[2] = {0, 65535}, g[2] = {0, 0}, b[2] = {65535, 0};
    TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
    WriteRows(t, {{0xA5, 0xC0}});
  });
  TTiffGraphic g;
  LoadBytes(g, oneBit);
  EXPECT_EQ(g.ImageFormat, ifColor16);
  EXPECT_EQ(g.LogPalette.palNumEntries, 2);
  const uint32_t expected[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(g.PaletteIndex(x, 0), expected[x]) << x;
  EXPECT_EQ(g.Pixels(0, 0), 0xFF0000u);

  // More than 8 bits per sample: the first 256 entries of the map; libtiff's conversion then
  // refuses such a palette image, which is reported.
  auto sixteenBit = MakeTiff([](TIFF* t) {
    SetBasic(t, 2, 1, 16, 1, PHOTOMETRIC_PALETTE);
    std::vector<uint16_t> r(65536), gr(65536), b(65536);
    for (int i = 0; i < 65536; ++i) r[i] = gr[i] = b[i] = uint16_t(i);
    r[7] = 65535;
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), gr.data(), b.data());
    uint16_t row[2] = {7, 300};
    ASSERT_EQ(TIFFWriteScanline(t, row, 0, 0), 1);
  });
  TTiffGraphic h;
  EXPECT_EQ(LoadMessage(sixteenBit, &h), "ETiffError TIFFReadRGBAImage");
  EXPECT_EQ(h.ImageFormat, ifColor256);
  EXPECT_EQ(h.LogPalette.palNumEntries, 256);
  EXPECT_EQ(h.LogPalette.palPalEntry[7].peRed, 255);
  EXPECT_EQ(h.LogPalette.palPalEntry[255].peGreen, 0);  // 255 of 65535
}

// Directories whose shapes the picture cannot hold as they are: nothing is written outside the
// picture, and each gets a defined answer.
TEST(TiffRead, HostileShapesStayInsideThePicture) {
  // Five 8-bit samples: a decoded row is longer than the picture's row.
  auto five = MakeTiff([](TIFF* t) {
    SetBasic(t, 7, 3, 8, 5, PHOTOMETRIC_RGB);
    uint16_t extra[2] = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, extra);
    WriteRows(t, SampleRows(7, 3, 5));
  });
  TTiffGraphic g;
  LoadBytes(g, five);
  EXPECT_EQ(g.ImageFormat, ifRgb24);
  EXPECT_EQ(g.Width(), 7);
  // The picture's rows hold the first RowBytes bytes of the decoded rows.
  const auto rows = SampleRows(7, 3, 5);
  EXPECT_TRUE(std::equal(g.ScanLine(1), g.ScanLine(1) + g.RowBytes, rows[1].begin()));

  // A raster of more than 1 GiB for a picture that fits: refused before anything is read.
  auto huge = MakeTiff([](TIFF* t) {
    SetBasic(t, 20000, 15000, 8, 1, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(256, 9);
    ASSERT_GT(TIFFWriteTile(t, tile.data(), 0, 0, 0, 0), 0);
  });
  EXPECT_EQ(LoadMessage(huge), "ETiffError Out of memory");

  // A picture above the model's limits is refused by NewImage itself.
  auto wide = MakeTiff([](TIFF* t) {
    SetBasic(t, 70000, 70000, 8, 3, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> row(70000 * 3, 1);
    ASSERT_EQ(TIFFWriteScanline(t, row.data(), 0, 0), 1);
  });
  EXPECT_EQ(LoadMessage(wide), "CreateDibSection failed");
}

TEST(TiffRead, StripsOfThreeAndFourSamples) {
  auto rgba = MakeTiff([](TIFF* t) {
    SetBasic(t, 9, 5, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS);
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    WriteRows(t, SampleRows(9, 5, 4));
  });
  TTiffGraphic g;
  LoadBytes(g, rgba);
  EXPECT_EQ(g.ImageFormat, ifRgb24);
  ExpectPatternColours(g);  // the fourth sample is skipped
  // Every width up to a few shuffle steps of four and of eight pixels, so that the last pixels
  // of a row are each covered.
  for (int w = 1; w <= 30; ++w) {
    for (int samples : {3, 4}) {
      SCOPED_TRACE(testing::Message() << w << " pixels of " << samples << " samples");
      TTiffGraphic n;
      LoadBytes(n, MakeTiff([&](TIFF* t) {
             SetBasic(t, w, 2, 8, samples, PHOTOMETRIC_RGB);
             if (samples == 4) {
               uint16_t extra = EXTRASAMPLE_UNASSALPHA;
               TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
             }
             WriteRows(t, SampleRows(w, 2, samples));
           }));
      ExpectPatternColours(n);
      // The padding after the last pixel is left as it was.
      for (int i = 3 * w; i < n.RowBytes; ++i) ASSERT_EQ(n.ScanLine(0)[i], 0) << i;
    }
  }
  // Rows as long as the picture's decode in place: strips of odd and even heights, a short last
  // strip, one strip for the whole picture.
  for (uint32_t band : {1u, 2u, 3u, 4u, 7u}) {
    SCOPED_TRACE(testing::Message() << band << " rows a strip");
    TTiffGraphic p;
    LoadBytes(p, MakeTiff([&](TIFF* t) {
           SetBasic(t, 12, 7, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS);
           TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, band);
           WriteRows(t, SampleRows(12, 7, 3));
         }));
    ExpectPatternColours(p);
  }
  TTiffGraphic h;
  LoadBytes(h, RgbTiff(33, 10, COMPRESSION_DEFLATE));
  EXPECT_EQ(h.Compression(), tcZLib);
  EXPECT_EQ(h.RowsPerStrip, 4);
  ExpectPatternColours(h);
}

// Uncompressed tiles read from a file: libtiff 4.5 converts them only from a TIFF it can map,
// so the reader takes a file through memory.
TEST(TiffRead, UncompressedTilesFromAFile) {
  auto bytes = MakeTiff([](TIFF* t) {
    SetBasic(t, 20, 18, 8, 3, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(16 * 16 * 3);
    for (int ty = 0; ty < 18; ty += 16)
      for (int tx = 0; tx < 20; tx += 16) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) tile[(y * 16 + x) * 3 + c] = PatternByte(tx + x, ty + y, c);
        ASSERT_GT(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
      }
  });
  const std::string path = testing::TempDir() + "tiff_tiles_" + std::to_string(getpid()) + ".tif";
  {
    TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SaveToFile(path);
  }
  TTiffGraphic g;
  g.LoadFromFile(path);
  std::remove(path.c_str());
  ASSERT_EQ(g.Width(), 20);
  ExpectPatternColours(g);
}

// A TIFF in a file is read in place (the file mapped), also from the middle of a file stream:
// the load is the same as from memory, the file stream ends at its end as after a copy, and a
// file whose rest holds no TIFF is refused as one in memory is.
TEST(TiffRead, FromAFileStreamAtItsStartAndAtAnOffset) {
  TTiffGraphic page;
  page.NewImage(37, 9, ifRgb24, nullptr, 0, 0);
  FillPattern(page);
  TMemoryStream tiff;
  page.WriteToStream(tiff);
  const std::string path = testing::TempDir() + "tiff_file_" + std::to_string(getpid()) + ".tif";
  for (int64_t offset : {0, 100}) {
    {
      platform::TFileStream out(path, platform::fmCreate);
      out.WriteBuffer(std::vector<uint8_t>(static_cast<size_t>(offset), 0xEE).data(), offset);
      out.WriteBuffer(tiff.Memory(), tiff.Size());
    }
    platform::TFileStream in(path, platform::fmOpenRead);
    in.Seek(offset, TSeekOrigin::soBeginning);
    TTiffGraphic g;
    g.SingleLoadFromStream(in, 1);
    EXPECT_EQ(PixelValues(g), PixelValues(page)) << offset;
    EXPECT_EQ(in.Position(), offset + tiff.Size()) << offset;
    in.Seek(0, TSeekOrigin::soEnd);
    EXPECT_EQ(MessageOf([&] { g.SingleLoadFromStream(in, 1); }), "ETiffError TIFFOpen");
  }
  std::remove(path.c_str());
}

// A fax strip that cannot be read leaves its rows zero (white once inverted); the next strip is
// read as usual.
TEST(TiffRead, UnreadableFaxStripStaysWhite) {
  TTiffGraphic g;
  g.NewImage(24, 16, ifBlackWhite, nullptr, 0, 0);
  FillPattern(g);
  g.RowsPerStrip = 8;
  TMemoryStream s;
  g.WriteToStream(s);
  std::vector<uint8_t> bytes = s.Bytes();
  {
    Inspect probe(bytes);
    ASSERT_EQ(TIFFNumberOfStrips(probe.tif()), 2u);
    // Point the first strip's offset past the end of the file.
    const uint64_t ifd = TIFFCurrentDirOffset(probe.tif());
    const uint16_t count = uint16_t(bytes[ifd] | (bytes[ifd + 1] << 8));
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t* entry = &bytes[ifd + 2 + 12u * i];
      if ((entry[0] | (entry[1] << 8)) != TIFFTAG_STRIPOFFSETS) continue;
      const uint32_t array = uint32_t(entry[8] | entry[9] << 8 | entry[10] << 16 | entry[11] << 24);
      const uint32_t past = uint32_t(bytes.size() + 4096);
      for (int k = 0; k < 4; ++k) bytes[array + k] = uint8_t(past >> (8 * k));
    }
  }
  TTiffGraphic back;
  LoadBytes(back, bytes);
  ASSERT_EQ(back.ImageFormat, ifBlackWhite);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint32_t expected = y < 8 ? 1 : g.GetPixelRoutine(g.ScanLine(y), x);
      ASSERT_EQ(back.GetPixelRoutine(back.ScanLine(y), x), expected) << x << ", " << y;
    }
}
