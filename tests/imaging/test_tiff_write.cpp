// Writing TIFF files: the tags libtiff reads back from what the class writes, the bytes of the
// rows, the ColorMap, the compression rules, streams not at their start, appending, and the
// DateTime text.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

#include "ReRuri.h"
#include "RuZevOd.h"
#include "test_tiff_util.h"
#include "test_pictures.h"

using namespace tifftest;

namespace {

using testpics::Written;

// A stream that takes only Limit bytes, then raises its write error as a full disk does.
class FullStream : public TMemoryStream {
 public:
  // The limit is an absolute position counted from the stream's start, so bytes already stored
  // before a test begins use up part of it.
  explicit FullStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // The check comes before anything is stored, so a refused write leaves the stream as it was. A
    // write that ends exactly on the limit passes: at position 100 with limit 150, 50 bytes fit
    // and 51 raise.
    if (Position() + Count > limit_) throw platform::EWriteError();
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  int64_t limit_;
};

}  // namespace

TEST(TiffWrite, ViewersTrueColourPictureHasEveryTag) {
  TDibGraphic source;
  source.NewImage(640, 480, ifRgb24, nullptr, 96, 96);
  source.SetPixels(0, 0, 0xFF0000);  // stored blue 0, green 0, red 255
  source.SetPixels(1, 0, 0x123456);
  TTiffGraphic g;
  // The source is a plain picture with no compression setting, so the Packbits checked next is the
  // default that CopyFrom picks for true colour.
  g.CopyFrom(&source);
  EXPECT_EQ(g.Compression(), tcPackbits);

  // The writer stamps the file from the clock, so the time is taken on both sides of the write and
  // the stamp must lie between the two.
  std::time_t before = std::time(nullptr);
  Inspect t(Written(g));
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.U32(TIFFTAG_IMAGEWIDTH), 640u);
  EXPECT_EQ(t.U32(TIFFTAG_IMAGELENGTH), 480u);
  EXPECT_EQ(t.U16(TIFFTAG_BITSPERSAMPLE), 8);
  EXPECT_EQ(t.U16(TIFFTAG_SAMPLESPERPIXEL), 3);
  EXPECT_EQ(t.U16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
  EXPECT_EQ(t.U16(TIFFTAG_COMPRESSION), 32773);
  // 16 is the strip height a new TTiffGraphic starts with; 480 rows therefore make 30 strips.
  EXPECT_EQ(t.U32(TIFFTAG_ROWSPERSTRIP), 16u);
  EXPECT_EQ(t.U16(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
  EXPECT_EQ(t.U16(TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
  EXPECT_EQ(t.F(TIFFTAG_XRESOLUTION), 96.0f);
  EXPECT_EQ(t.F(TIFFTAG_YRESOLUTION), 96.0f);
  EXPECT_EQ(t.S(TIFFTAG_SOFTWARE), "Zodozudu Image Library");

  // The local clock at the moment of writing, in the form YYYY:MM:DD HH:MM:SS.
  const std::string dateTime = t.S(TIFFTAG_DATETIME);
  // Ten characters of date, a space and eight of time make 19; the terminating zero is not
  // counted.
  ASSERT_EQ(dateTime.size(), 19u);
  std::vector<std::string> allowed;
  // Each second from before to after is a permitted text, so a write that crosses a second
  // boundary does not fail the test.
  for (std::time_t s = before; s <= after; ++s) {
    std::tm local{};
    localtime_r(&s, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    allowed.push_back(text);
  }
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), dateTime), allowed.end()) << dateTime;

  // libtiff has already undone the Packbits coding here, so these are the samples in file order:
  // 0xFF0000 gives 255, 0, 0 and 0x123456 gives 0x12, 0x34, 0x56.
  const std::vector<uint8_t> top = t.Row(0);
  EXPECT_EQ(top[0], 255);  // red, green, blue in the file
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(top[3], 0x12);
  EXPECT_EQ(top[4], 0x34);
  EXPECT_EQ(top[5], 0x56);
  // The picture's own bytes are not touched by the exchange.
  EXPECT_EQ(g.ScanLine(0)[2], 255);
  // Memory keeps blue first and red at index 2. Had the writer swapped the row in place without
  // swapping it back, these two values would be exchanged.
  EXPECT_EQ(g.ScanLine(0)[0], 0);
}

// The CCITT compressions store white as 0 and the others store it as 1. Each case checks that the
// photometric tag and the bits agree, since a mismatch would show the picture as a negative.
TEST(TiffWrite, BlackAndWhiteByCompression) {
  struct Case {
    TTiffCompression compression;
    uint16_t tag;
    int t4options;  // -1: none
    uint16_t photometric;
    uint8_t whiteBits;  // the first byte of a row of white pixels, as the file holds it
  } cases[] = {
      {tcGroup4, 4, -1, PHOTOMETRIC_MINISWHITE, 0x00},
      {tcGroup3_1D, 3, 0, PHOTOMETRIC_MINISWHITE, 0x00},
      {tcGroup3_2D, 3, 1, PHOTOMETRIC_MINISWHITE, 0x00},
      {tcPackbits, 32773, -1, PHOTOMETRIC_MINISBLACK, 0xFF},
      {tcNone, 1, -1, PHOTOMETRIC_MINISBLACK, 0xFF},
      {tcZLib, 32946, -1, PHOTOMETRIC_MINISBLACK, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TiffCompressionName(c.compression));
    TTiffGraphic g;
    g.NewImage(20, 3, ifBlackWhite, nullptr, 0, 0);
    EXPECT_EQ(g.Compression(), tcGroup4);  // the default for black and white
    // Whole bytes are set, including the unused bits after pixel 20. The test later compares whole
    // bytes that lie within the 20 pixels.
    std::memset(g.ScanLine(0), 0xFF, static_cast<size_t>(g.RowBytes));  // top row white
    g.SetPixels(3, 1, 0xFFFFFF);                                          // one white pixel
    // This has to follow NewImage, which sets the compression back to the format's default.
    g.SetCompression(c.compression);
    Inspect t(Written(g));
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.U16(TIFFTAG_COMPRESSION), c.tag);
    EXPECT_EQ(t.U16(TIFFTAG_PHOTOMETRIC), c.photometric);
    EXPECT_EQ(t.U16(TIFFTAG_BITSPERSAMPLE), 1);
    // Both Group 3 variants carry compression tag 3; bit 0 of the options, set for two-dimensional
    // coding, is what tells them apart.
    if (c.t4options >= 0) {
      EXPECT_EQ(t.U32(TIFFTAG_GROUP3OPTIONS), uint32_t(c.t4options));
    }
    // The declarators are evaluated from left to right, so the rows are decoded in the top-down
    // order that Row expects.
    const std::vector<uint8_t> row0 = t.Row(0), row1 = t.Row(1), row2 = t.Row(2);
    EXPECT_EQ(row0[0], c.whiteBits);
    EXPECT_EQ(row0[1], c.whiteBits);
    // Pixel 3 is bit 0x80 >> 3 = 0x10 of the first byte. Where white is 0 the byte is inverted,
    // giving 0xEF.
    EXPECT_EQ(row1[0], static_cast<uint8_t>(c.whiteBits == 0 ? 0xEF : 0x10));
    EXPECT_EQ(row2[0], static_cast<uint8_t>(~c.whiteBits));
  }
}

// A palette byte v becomes v * 257, which maps 0..255 exactly onto 0..65535: 255 gives 65535, 128
// gives 32896 and 3 gives 771.
TEST(TiffWrite, ColorMapScaledToSixteenBits) {
  LOGPALETTE pal{};
  pal.palVersion = 0x300;
  pal.palNumEntries = 16;
  pal.palPalEntry[0] = PALETTEENTRY{255, 128, 0, 0};
  pal.palPalEntry[15] = PALETTEENTRY{1, 2, 3, 0};
  for (TImageFormat format : {ifColor16, ifColor256}) {
    SCOPED_TRACE(ImageFormatName(format));
    TTiffGraphic g;
    g.NewImage(5, 2, format, &pal, 0, 0);
    // Pixel 1 gets index 15 and pixel 0 stays 0. With 4 bits both share byte 0, the left pixel in
    // the high half, so it reads 0x0F; with 8 bits the 15 is in byte 1.
    g.SetPixelRoutine(g.ScanLine(0), 1, 15);
    Inspect t(Written(g));
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.U16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_PALETTE);
    // The depth also gives the map's length, 1 << bits. For 4 bits that is 16, so the loop over
    // the entries past the palette does not run at all.
    const int bits = format == ifColor16 ? 4 : 8;
    EXPECT_EQ(t.U16(TIFFTAG_BITSPERSAMPLE), bits);
    // These pointers lead into arrays owned by libtiff. They must not be freed and are valid only
    // while t is open.
    uint16_t *r = nullptr, *gr = nullptr, *b = nullptr;
    ASSERT_TRUE(TIFFGetField(t.tif(), TIFFTAG_COLORMAP, &r, &gr, &b));
    EXPECT_EQ(r[0], 65535);
    EXPECT_EQ(gr[0], 32896);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(r[15], 257);
    EXPECT_EQ(gr[15], 514);
    EXPECT_EQ(b[15], 771);
    // A 256-colour map has 256 entries; those past the palette's 16 are 0.
    for (int i = 16; i < (1 << bits); ++i) {
      ASSERT_EQ(r[i], 0) << i;
      ASSERT_EQ(gr[i], 0) << i;
      ASSERT_EQ(b[i], 0) << i;
    }
    const std::vector<uint8_t> row = t.Row(0);
    EXPECT_EQ(row[0], format == ifColor16 ? 0x0F : 0x00);
    if (format == ifColor256) {
      EXPECT_EQ(row[1], 15);
    }
  }
}

TEST(TiffWrite, CompressionsEachFormatAccepts) {
  // The order matters: position i here matches letter i of each accepted string, so a change to
  // one needs the same change to the other.
  const TTiffCompression all[] = {tcNone, tcPackbits, tcGroup3_1D, tcGroup3_2D,
                                  tcGroup4, tcZLib, tcJpeg};
  struct Case {
    TImageFormat format;
    const char* accepted;  // one letter per value of `all`: y or n
  } cases[] = {
      {ifBlackWhite, "yyyyyyn"}, {ifGray16, "yynnnyn"}, {ifColor16, "yynnnyn"},
      {ifColor256, "yynnnyn"},   {ifGray256, "yynnnyy"}, {ifRgb24, "yynnnyy"},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(ImageFormatName(c.format) + " / " + TiffCompressionName(all[i]));
      TTiffGraphic g;
      g.NewImage(2, 2, c.format, nullptr, 0, 0);
      // Each pair starts from a fresh picture, so this is the format's default, and a refused
      // SetCompression must leave it in place.
      const TTiffCompression before = g.Compression();
      if (c.accepted[i] == 'y') {
        g.SetCompression(all[i]);
        EXPECT_EQ(g.Compression(), all[i]);
      } else {
        EXPECT_EQ(MessageOf([&] { g.SetCompression(all[i]); }),
                  TiffCompressionName(all[i]) + " compression not supported with " +
                      ImageFormatName(c.format) + " images");
        EXPECT_EQ(g.Compression(), before);
      }
    }
  }
  TTiffGraphic g;
  g.NewImage(2, 2, ifColor256, nullptr, 0, 0);
  // The loop builds its expected text from the same name functions the class offers, so a wrong
  // name could pass there. These literal messages pin the actual wording.
  EXPECT_EQ(MessageOf([&] { g.SetCompression(tcJpeg); }),
            "JPEG compression not supported with 256 color images");
  g.NewImage(2, 2, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(MessageOf([&] { g.SetCompression(tcGroup4); }),
            "CCITT Group 4 compression not supported with True color images");
}

TEST(TiffWrite, NamesOfTheCompressions) {
  // The index is the enumeration's numeric value, so this pins the order of the values as well as
  // their names.
  const char* names[] = {"None",          "Packbits", "CCITT Group 3, 1D", "CCITT Group 3, 2D",
                         "CCITT Group 4", "ZLib",     "JPEG"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(TiffCompressionName(static_cast<TTiffCompression>(i)), names[i]);
  // 7 is one past the last compression; a value outside the list gives an empty name instead of an
  // error.
  EXPECT_EQ(TiffCompressionName(static_cast<TTiffCompression>(7)), "");
}

TEST(TiffWrite, NewImageAndCopySetTheDefaults) {
  // Before any NewImage there is no format to choose a default for, so the compression is tcNone.
  TTiffGraphic fresh;
  EXPECT_EQ(fresh.Compression(), tcNone);
  EXPECT_EQ(fresh.RowsPerStrip, 16);

  TTiffGraphic g;
  g.NewImage(4, 4, ifGray256, nullptr, 0, 0);
  g.SetCompression(tcZLib);
  // Even with the same size and format, a second NewImage drops the chosen ZLib and returns to
  // Packbits.
  g.NewImage(4, 4, ifGray256, nullptr, 0, 0);
  EXPECT_EQ(g.Compression(), tcPackbits);

  for (TImageFormat format : {ifRgb24, ifBlackWhite}) {
    TTiffGraphic source;
    source.NewImage(3, 3, format, nullptr, 0, 0);
    source.SetCompression(tcZLib);
    source.RowsPerStrip = 32;
    TTiffGraphic copy;
    copy.CopyFrom(&source);
    // The source's ZLib is not carried over: the copy gets the default for its format, while the
    // strip height of 32 does come along.
    EXPECT_EQ(copy.Compression(), format == ifBlackWhite ? tcGroup4 : tcPackbits);
    EXPECT_EQ(copy.RowsPerStrip, 32);
  }
  // A plain picture as the source leaves RowsPerStrip alone.
  TDibGraphic plain;
  plain.NewImage(3, 3, ifRgb24, nullptr, 0, 0);
  TTiffGraphic copy;
  copy.RowsPerStrip = 5;
  copy.CopyFrom(&plain);
  EXPECT_EQ(copy.RowsPerStrip, 5);
}

TEST(TiffWrite, StripHeight) {
  // JPEG strips come out 8 rows high whatever the setting says, a positive setting is used as it
  // stands, and 0 or a negative one leaves the choice to libtiff.
  struct Case {
    TImageFormat format;
    TTiffCompression compression;
    int32_t rows;
    uint32_t expected;  // 0: libtiff's own choice (no tag: one strip, or a height below 100)
  } cases[] = {
      {ifRgb24, tcJpeg, 16, 8}, {ifGray256, tcJpeg, 0, 8}, {ifRgb24, tcPackbits, 3, 3},
      {ifRgb24, tcNone, 0, 0},  {ifRgb24, tcZLib, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << TiffCompressionName(c.compression) << " " << c.rows);
    TTiffGraphic g;
    // The picture is wide on purpose: an RGB row takes 6000 bytes, so libtiff's own choice of
    // strip height stays well below the 100 rows.
    g.NewImage(2000, 100, c.format, nullptr, 0, 0);
    g.SetCompression(c.compression);
    g.RowsPerStrip = c.rows;
    Inspect t(Written(g));
    ASSERT_TRUE(t.ok());
    if (c.expected != 0) {
      EXPECT_EQ(t.U32(TIFFTAG_ROWSPERSTRIP), c.expected);
    } else if (t.Has(TIFFTAG_ROWSPERSTRIP)) {
      const uint32_t rows = t.U32(TIFFTAG_ROWSPERSTRIP);
      EXPECT_GT(rows, 0u);
      EXPECT_LT(rows, 100u);
    }
    // JPEG is lossy, so an exact comparison of pixels is made for the other compressions only.
    if (c.compression != tcJpeg) {
      TMemoryStream s;
      g.WriteToStream(s);
      // Writing leaves the position behind the file, so the stream is rewound before reading.
      // Images are counted from 1.
      s.Seek(0, TSeekOrigin::soBeginning);
      TTiffGraphic back;
      back.SingleLoadFromStream(s, 1);
      EXPECT_EQ(PixelValues(back), PixelValues(g));
    }
    // The 8 used for JPEG goes into the file alone; a setting of 16 still reads 16 afterwards.
    EXPECT_EQ(g.RowsPerStrip, c.rows);  // the setting itself is not changed
  }
}

TEST(TiffWrite, ResolutionIsTheLowSixteenBitsOfTheDpi) {
  TTiffGraphic g;
  g.NewImage(2, 2, ifGray16, nullptr, 300, 72);
  Inspect t(Written(g));
  EXPECT_EQ(t.F(TIFFTAG_XRESOLUTION), 300.0f);
  EXPECT_EQ(t.F(TIFFTAG_YRESOLUTION), 72.0f);
  EXPECT_EQ(t.U16(TIFFTAG_BITSPERSAMPLE), 4);
  EXPECT_EQ(t.U16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISBLACK);
  // 70000 dpi as stored pixels per metre: XDpi reads 70000, the tag gets 70000 - 65536.
  g.Header.biXPelsPerMeter = static_cast<int32_t>(70000 * kPelsPerMeterPerDpi + 0.5);
  // This confirms that the header really holds 70000 dpi after rounding; otherwise the 4464
  // expected below would prove nothing about the cut to 16 bits.
  ASSERT_EQ(g.XDpi(), 70000);
  Inspect u(Written(g));
  EXPECT_EQ(u.F(TIFFTAG_XRESOLUTION), 4464.0f);
}

TEST(TiffWrite, AtPosition100TheTiffBeginsAtByte100) {
  TTiffGraphic g;
  g.NewImage(9, 7, ifColor256, nullptr, 0, 0);
  FillPattern(g);
  TMemoryStream s;
  std::vector<uint8_t> prefix(100);
  for (int i = 0; i < 100; ++i) prefix[i] = static_cast<uint8_t>(i * 3 + 1);
  s.WriteBuffer(prefix.data(), 100);
  g.WriteToStream(s);
  const std::vector<uint8_t>& all = s.Bytes();
  // A classic TIFF header takes 8 bytes, so anything useful must reach past byte 108.
  ASSERT_GT(all.size(), 108u);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), all.begin()));
  // The same file as one written on its own (the DateTime may differ by a second).
  Inspect t(std::vector<uint8_t>(all.begin() + 100, all.end()));
  ASSERT_TRUE(t.ok());
  // Offsets in a TIFF count from the file's first byte. The part cut out at byte 100 can be read
  // on its own only if the writer counted from there and not from the stream's start.
  EXPECT_EQ(t.U32(TIFFTAG_IMAGEWIDTH), 9u);
  for (uint32_t r = 0; r < 7; ++r) {
    const std::vector<uint8_t> row = t.Row(r);
    // The comparison runs over the 9 bytes of the file's row, so padding at the end of the row in
    // memory plays no part.
    EXPECT_TRUE(std::equal(row.begin(), row.end(), g.ScanLine(static_cast<int32_t>(r)))) << r;
  }
}

TEST(TiffWrite, AppendTwiceGivesTwoImages) {
  TMemoryStream s;
  TTiffGraphic a, b;
  a.NewImage(4, 3, ifRgb24, nullptr, 0, 0);
  b.NewImage(6, 5, ifBlackWhite, nullptr, 0, 0);
  // Appending to an empty stream is allowed and starts a new file; the second call adds a
  // directory to it.
  a.AppendToStream(s);
  b.AppendToStream(s);
  s.Seek(0, TSeekOrigin::soBeginning);
  TTiffGraphic reader;
  EXPECT_EQ(reader.ImageCount(s), 2);
  Inspect t(s.Bytes());
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.U32(TIFFTAG_IMAGEWIDTH), 4u);
  // TIFFReadDirectory moves on to the next image and returns 0 if there is none, so the checks
  // below concern b.
  ASSERT_TRUE(TIFFReadDirectory(t.tif()));
  EXPECT_EQ(t.U32(TIFFTAG_IMAGEWIDTH), 6u);
  EXPECT_EQ(t.U16(TIFFTAG_COMPRESSION), 4);
}

TEST(TiffWrite, AppendToSomethingElseIsRefused) {
  const char text[] = "not a TIFF file at all";
  // The stream is not empty and does not begin with a TIFF header, so there is no file to extend
  // and the opening fails.
  TMemoryStream s(text, sizeof text);
  TTiffGraphic g;
  g.NewImage(2, 2, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(MessageOf([&] { g.AppendToStream(s); }), "ETiffError TIFFOpen");
}

// A full disk is never a success: the stream's write error reaches the caller, whether it
// strikes on a row, on the header or on the last strip and directory.
TEST(TiffWrite, FullStreamRaisesItsWriteError) {
  TTiffGraphic g;
  g.NewImage(64, 64, ifRgb24, nullptr, 0, 0);
  FillPattern(g);
  // Without compression the pixels alone take 64 * 64 * 3 = 12288 bytes, so the limits below fall
  // inside the file. The size is also the same on each write, since the DateTime text has a fixed
  // length.
  g.SetCompression(tcNone);
  const int64_t size = static_cast<int64_t>(Written(g).size());
  // 0 refuses the first byte, 4 falls inside the 8-byte header, and size - 20 lets nearly
  // everything through before the failure.
  for (int64_t limit : {int64_t{0}, int64_t{4}, int64_t{100}, size / 2, size - 20}) {
    SCOPED_TRACE(limit);
    FullStream s(limit);
    EXPECT_EQ(MessageOf([&] { g.WriteToStream(s); }), "Stream write error");
  }
  // A limit equal to the file's size must succeed, which shows that the failures above come from
  // the limit alone.
  FullStream roomy(size);
  g.WriteToStream(roomy);
  EXPECT_EQ(roomy.Size(), size);
  // On the road through memory the copy into the caller's stream fails the same way.
  FullStream behind(150);
  // These 100 bytes fit below the limit of 150 and move the position off 0; the 50 that remain
  // cannot hold the picture.
  behind.WriteBuffer(std::vector<uint8_t>(100, 7).data(), 100);
  EXPECT_EQ(MessageOf([&] { g.WriteToStream(behind); }), "Stream write error");
}

TEST(TiffDateTime, PatternsGiveFixedDigitsAndColons) {
  std::tm t{};
  // The tm fields count years from 1900 and months from 0, so month 1 is February and prints as
  // 02.
  t.tm_year = 2001 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // A locale with other separators, where one is installed, changes nothing.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The text is copied because later setlocale calls may overwrite the buffer that old points to.
  const std::string saved = old != nullptr ? old : "C";
  for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    // A null result means the locale is not installed and the current one stays in force, so it is
    // skipped rather than failed.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    // Minutes are nn and months are mm. The one-digit values show the padding with zeros.
    EXPECT_EQ(FormatDateWith("yyyy:mm:dd", t) + " " + FormatTimeWith("hh:nn:ss", t),
              "2001:02:03 09:05:07");
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
  t.tm_hour = 23;
  t.tm_mon = 11;
  t.tm_mday = 31;
  EXPECT_EQ(FormatTimeWith("hh:nn:ss", t), "23:05:07");
  // Order and separators come from the pattern: dots stay dots, and month 11 prints as 12.
  EXPECT_EQ(FormatDateWith("dd.mm.yyyy", t), "31.12.2001");
}
