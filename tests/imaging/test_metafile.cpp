// The metafile picture class: what it writes, what it reads and how big, what it refuses, and
// that shapes, text and bitmaps land where an independent rendering puts them.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Metafile.h"
#include "Screen.h"
#include "ZiDezEz.h"
#include "test_metafile_files.h"
#include "test_pictures.h"

using testmeta::Body;
using testmeta::Bytes;
using testmeta::Emf;
using testmeta::Get32;
using testmeta::Wmf;
using testpics::LoadBytes;
using testpics::MessageOf;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

Bytes Saved(TDibGraphic& picture) {
  TMetaFileGraphic writer;
  writer.CopyFrom(&picture);
  return testpics::Written(writer);
}

// The mean absolute difference per channel between a loaded picture and a Qt image.
double MeanDifference(const TDibGraphic& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const uint32_t p = a.Pixels(x, y);
      const QRgb q = b.pixel(x, y);
      sum += std::abs(static_cast<int>((p >> 16) & 0xFF) - qRed(q)) +
             std::abs(static_cast<int>((p >> 8) & 0xFF) - qGreen(q)) +
             std::abs(static_cast<int>(p & 0xFF) - qBlue(q));
    }
  return sum / (3.0 * a.Width() * a.Height());
}

bool AllWhite(const TDibGraphic& g) {
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x)
      if (g.Pixels(x, y) != kWhite) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing and the round trip

TEST(Metafile, EveryPictureFormatRoundTripsThroughTheEnhancedMetafileWriter) {
  for (TImageFormat f : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifRgb24}) {
    SCOPED_TRACE(ImageFormatName(f));
    TMetaFileGraphic source;
    testpics::Fill(source, 37, 23, f);
    const Bytes file = testpics::Written(source);
    // The header, one bitmap record carrying the picture's own bitmap, the end; the header's
    // byte and record counts match.
    ASSERT_GT(file.size(), 108u);
    EXPECT_EQ(Get32(file, 0), 1u);
    EXPECT_EQ(Get32(file, 40), platform::kEmfSignature);
    EXPECT_EQ(Get32(file, 48), file.size());
    EXPECT_EQ(Get32(file, 52), 3u);
    const uint32_t headerSize = Get32(file, 4);
    EXPECT_EQ(Get32(file, headerSize), 80u);  // SETDIBITSTODEVICE
    const uint32_t dibSize = Get32(file, headerSize + 4);
    EXPECT_EQ(Get32(file, headerSize + dibSize), 14u);
    EXPECT_EQ(headerSize + dibSize + 20, file.size());
    EXPECT_EQ(Get32(file, headerSize + 76 + 14) & 0xFFFF, static_cast<uint32_t>(BitsPerPixelOf(f)));

    TMetaFileGraphic back;
    LoadBytes(back, file);
    ASSERT_EQ(back.Width(), 37);
    ASSERT_EQ(back.Height(), 23);
    EXPECT_EQ(back.ImageFormat, ifRgb24);
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) wrong += back.Pixels(x, y) != source.Pixels(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Metafile, LargeAndOddSizesKeepTheirSizeThroughTheWriter) {
  for (auto [w, h] : {std::pair{1, 1}, {1920, 1080}, {1366, 768}, {3, 2000}}) {
    TDibGraphic source;
    source.NewImage(w, h, ifRgb24, nullptr, 0, 0);
    TMetaFileGraphic back;
    LoadBytes(back, Saved(source));
    EXPECT_EQ(back.Width(), w);
    EXPECT_EQ(back.Height(), h);
  }
}

TEST(Metafile, WmfAndEmfSavesBothWriteTheEnhancedMetafile) {
  TMetaFileGraphic picture;
  testpics::Fill(picture, 8, 5, ifColor16);
  const std::string dir = testing::TempDir();
  picture.SaveToFile(dir + "/shot.wmf");
  picture.SaveToFile(dir + "/shot.emf");
  auto read = [](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  const Bytes wmf = read(dir + "/shot.wmf"), emf = read(dir + "/shot.emf");
  ASSERT_GT(wmf.size(), 100u);
  EXPECT_EQ(Get32(wmf, 0), 1u);
  EXPECT_EQ(Get32(wmf, 40), platform::kEmfSignature);
  EXPECT_EQ(wmf, emf);
}

TEST(Metafile, ALoadedMetafileHasTheDisplaysResolution) {
  TDibGraphic source;
  source.NewImage(4, 4, ifRgb24, nullptr, 300, 150);
  TMetaFileGraphic back;
  LoadBytes(back, Saved(source));
  EXPECT_EQ(back.XDpi(), platform::ScreenLogicalDpiX());
  EXPECT_EQ(back.YDpi(), platform::ScreenLogicalDpiY());
}

// ---------------------------------------------------------------------------------------------
// Sizes

TEST(Metafile, SizesFollowTheReferenceDeviceAndTheUnitsPerInch) {
  // Recorded against a 1200-dpi device: a frame of 1 x 0.5 inch is 1200 x 600 pixels.
  Emf fine(1200, 600, 8, 4800, 102);  // 4800 pixels over 101.6 mm: close to 1200 dpi
  platform::TMetafile m;
  TMemoryStream s1;
  const Bytes f1 = fine.Finish();
  s1.WriteBuffer(f1.data(), static_cast<int64_t>(f1.size()));
  s1.SetPosition(0);
  m.LoadFromStream(s1);
  EXPECT_TRUE(m.Enhanced());
  EXPECT_NEAR(m.Width(), 1200, 1);
  EXPECT_NEAR(m.Height(), 600, 1);

  // A placeable file of 2 x 1 inch at 1440 units per inch: twice and once the display's dpi.
  const Bytes f2 = Wmf(2880, 1440, 1440).Finish();
  TMemoryStream s2(f2.data(), static_cast<int64_t>(f2.size()));
  m.LoadFromStream(s2);
  EXPECT_FALSE(m.Enhanced());
  EXPECT_EQ(m.Width(), 2 * platform::ScreenLogicalDpiX());
  EXPECT_EQ(m.Height(), platform::ScreenLogicalDpiY());
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST(Metafile, WhatIsNoMetafileIsRefusedAndThePictureKeepsWhatItHeld) {
  const Bytes good = Emf(10, 10).Finish();
  Bytes shortEmf(good.begin(), good.begin() + 100);  // exactly 100 bytes: never enhanced
  Bytes badSignature = good;
  badSignature[40] = 'X';
  Bytes zeroMillimetres = good;
  testmeta::PutAt32(zeroMillimetres, 80, 0);
  Bytes zeroDevice = good;
  testmeta::PutAt32(zeroDevice, 76, 0);
  Bytes headerPastTheEnd = good;
  testmeta::PutAt32(headerPastTheEnd, 4, 4096);
  Bytes badChecksum = Wmf(100, 100, 1440).Finish();
  badChecksum[20] ^= 1;
  Bytes zeroInch = Wmf(100, 100, 0).Finish();
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"100 bytes", shortEmf},
      {"signature", badSignature},
      {"zero millimetres", zeroMillimetres},
      {"zero device pixels", zeroDevice},
      {"header past the end", headerPastTheEnd},
      {"WMF checksum", badChecksum},
      {"WMF zero units per inch", zeroInch},
      {"bitmap", Bytes{'B', 'M', 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMetaFileGraphic picture;
    testpics::Fill(picture, 3, 2, ifRgb24);
    const uint32_t before = picture.Pixels(1, 1);
    EXPECT_EQ(MessageOf([&] { LoadBytes(picture, c.file); }), "Metafile is not valid");
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Pixels(1, 1), before);
  }
}

TEST(Metafile, EmptyNegativeAndAbsurdFramesAreRefusedByTheImage) {
  Emf negative(10, 10);
  testmeta::PutAt32(negative.b, 32, static_cast<uint32_t>(-500));
  Emf huge(10, 10);
  testmeta::PutAt32(huge.b, 32, 0x7FFFFFFF);
  testmeta::PutAt32(huge.b, 36, 0x7FFFFFFF);
  const Bytes cases[] = {Emf(0, 10).Finish(), negative.Finish(), huge.Finish(),
                         Wmf(0, 100, 1440).Finish(), Wmf(-20000, 30000, 1).Finish()};
  for (const Bytes& file : cases) {
    TMetaFileGraphic picture;
    EXPECT_EQ(MessageOf([&] { LoadBytes(picture, file); }), "CreateDibSection failed");
    EXPECT_TRUE(picture.Empty());
  }
}

TEST(Metafile, DamagedRecordsStopPlayingWithoutReadingPastTheEnd) {
  auto withRecord = [](uint32_t type, uint32_t size, const Bytes& body) {
    Emf e(20, 10);
    testmeta::Put32(e.b, type);
    testmeta::Put32(e.b, size);
    testmeta::Append(e.b, body);
    Bytes f = e.b;  // no end record: the damaged one is last
    testmeta::PutAt32(f, 48, static_cast<uint32_t>(f.size()));
    return f;
  };
  Bytes dib = testmeta::StretchDibBody(0, 0, 20, 10, 20, 10, 0xFF0000);
  Bytes truncatedDib = Emf(20, 10).Raw(81, dib).Finish();
  truncatedDib.erase(truncatedDib.end() - 200, truncatedDib.end());
  Bytes dibPastItsRecord = dib;
  testmeta::PutAt32(dibPastItsRecord, 60 - 8, 0x7FFFFFF0);  // cbBitsSrc
  Bytes hugeBitmap = dib;
  testmeta::PutAt32(hugeBitmap, 80 - 8 + 4, 0x7FFFFFFF);  // biWidth
  Bytes badHeaderSize = dib;
  testmeta::PutAt32(badHeaderSize, 80 - 8, 0x10000);  // biSize
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"size 0", withRecord(43, 0, Body({0, 0, 5, 5}))},
      {"size not a multiple of 4", withRecord(43, 26, Body({0, 0, 5, 5, 0}))},
      {"size past the end", withRecord(43, 4000, Body({0, 0, 5, 5}))},
      {"count that wraps in 32 bits", Emf(20, 10).Rec(3, {0, 0, 5, 5, 0x20000001, 1, 1}).Finish()},
      {"poly-polygon counts beyond the total",
       Emf(20, 10).Rec(8, {0, 0, 5, 5, 2, 3, 0x7FFFFFFF, 0x7FFFFFFF, 1, 1, 2, 2, 3, 3}).Finish()},
      {"object index beyond the table", Emf(20, 10, 2).Rec(39, {5000, 0, 0xFF, 0}).Rec(37, {5000}).Finish()},
      {"truncated bitmap", truncatedDib},
      {"bitmap bytes past the record", Emf(20, 10).Raw(81, dibPastItsRecord).Finish()},
      {"bitmap too wide for its rows", Emf(20, 10).Raw(81, hugeBitmap).Finish()},
      {"bitmap header size", Emf(20, 10).Raw(81, badHeaderSize).Finish()},
      {"text past the record", Emf(20, 10).Raw(84, Body({0, 0, 5, 5, 1, 0, 0, 2, 2, 0x7FFFFFFF, 76,
                                                          0, 0, 0, 0, 0, 0})).Finish()},
      {"restore without save", Emf(20, 10).Rec(34, {-5}).Rec(34, {7}).Finish()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMetaFileGraphic picture;
    EXPECT_EQ(MessageOf([&] { LoadBytes(picture, c.file); }), "(no exception)");
    EXPECT_EQ(picture.Width(), 20);
    EXPECT_TRUE(AllWhite(picture));
  }
}

TEST(Metafile, AWrittenBitmapThatCannotBeDrawnLeavesThePictureWhite) {
  // The writer's one bitmap record covers the whole frame; damaged, it draws nothing, and the
  // picture must be white, not the zeros of a new image.
  TDibGraphic source;
  testpics::Fill(source, 6, 4, ifRgb24);
  for (const size_t field : {size_t{0}, size_t{4}}) {  // biSize, biWidth of the record's bitmap
    Bytes file = Saved(source);
    testmeta::PutAt32(file, Get32(file, 4) + 76 + field, 0x10000);
    TMetaFileGraphic picture;
    LoadBytes(picture, file);
    ASSERT_EQ(picture.Width(), 6);
    EXPECT_TRUE(AllWhite(picture));
  }
}

// ---------------------------------------------------------------------------------------------
// Playing

TEST(Metafile, AMetafileThatDrawsPartOfItsFrameIsWhiteElsewhere) {
  const Bytes emf = Emf(40, 30).Raw(81, testmeta::StretchDibBody(10, 5, 8, 6, 2, 3, 0x00FF00)).Finish();
  TMetaFileGraphic picture;
  LoadBytes(picture, emf);
  ASSERT_EQ(picture.Width(), 40);
  ASSERT_EQ(picture.Height(), 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 18 && y >= 5 && y < 11;
      ASSERT_EQ(picture.Pixels(x, y), inside ? 0x00FF00u : kWhite) << x << "," << y;
    }
}

TEST(Metafile, DibRecordsOfThePlaceableFormatAreDrawn) {
  Bytes bmi, bits;
  testmeta::SolidDib(2, 2, 0x0000FF, &bmi, &bits);
  Bytes body;
  // STRETCHDIB: rop, usage, source size and origin, destination size and origin, the DIB.
  for (int v : {0x0020, 0x00CC, 0, 2, 2, 0, 0, 50, 50, 25, 25}) testmeta::Put16(body, v);
  testmeta::Append(body, bmi);
  testmeta::Append(body, bits);
  // 100 x 100 units at 96 units per inch: the display's dpi gives 100 x 100 pixels times dpi/96.
  const Bytes wmf = Wmf(100, 100, 96).Raw(0x0F43, body).Finish();
  TMetaFileGraphic picture;
  LoadBytes(picture, wmf);
  const double k = platform::ScreenLogicalDpiX() / 96.0;
  ASSERT_EQ(picture.Width(), static_cast<int>(std::lround(100 * k)));
  EXPECT_EQ(picture.Pixels(static_cast<int>(50 * k), static_cast<int>(50 * k)), 0x0000FFu);
  EXPECT_EQ(picture.Pixels(static_cast<int>(10 * k), static_cast<int>(10 * k)), kWhite);
  EXPECT_EQ(picture.Pixels(static_cast<int>(90 * k), static_cast<int>(90 * k)), kWhite);
}

TEST(Metafile, BitmapsOfEveryKindAreDecoded) {
  // STRETCHDIBITS of Bmi and Bits (source Sw x Sh) into (0, 0, 4 * Sw, 4 * Sh).
  auto stretch = [](const Bytes& bmi, const Bytes& bits, int sw, int sh) {
    Bytes body = Body({0, 0, 0, 0, 0, 0, 0, 0, sw, sh, 80, static_cast<int64_t>(bmi.size()),
                       80 + static_cast<int64_t>(bmi.size()), static_cast<int64_t>(bits.size()), 0,
                       0x00CC0020, 4 * sw, 4 * sh});
    testmeta::Append(body, bmi);
    testmeta::Append(body, bits);
    return Emf(8, 8).Raw(81, body).Finish();
  };
  auto header = [](int w, int h, int bitCount, uint32_t compression, uint32_t colours) {
    return Body({40, w, h, 1 | (static_cast<int64_t>(bitCount) << 16), compression, 0, 0, 0, colours, 0});
  };
  // 8-bit run-length rows, bottom-up: red below, green above.
  Bytes rle = header(2, 2, 8, 1, 3);
  testmeta::Append(rle, Body({0x000000, 0xFF0000, 0x00FF00}));  // black, red, green
  const Bytes rleBits = {2, 1, 0, 0, 2, 2, 0, 1};
  // 16-bit 5-6-5 bit fields: pure green.
  Bytes fields = header(1, 1, 16, 3, 0);
  testmeta::Append(fields, Body({0xF800, 0x07E0, 0x001F}));
  const Bytes fieldsBits = {0xE0, 0x07, 0, 0};
  // A core header (12 bytes) of 24 bits: blue.
  Bytes core;
  testmeta::Put32(core, 12);
  for (int v : {1, 1, 1, 24}) testmeta::Put16(core, static_cast<uint32_t>(v));
  const Bytes coreBits = {0xFF, 0, 0, 0};
  // Top-down 4-bit rows with two colours: red above, blue below.
  Bytes topDown = header(1, -2, 4, 0, 2);
  testmeta::Append(topDown, Body({0x0000FF, 0xFF0000}));  // blue, red
  const Bytes topDownBits = {0x10, 0, 0, 0, 0x00, 0, 0, 0};
  const struct {
    const char* what;
    Bytes file;
    uint32_t top, bottom;
  } cases[] = {
      {"RLE8", stretch(rle, rleBits, 2, 2), 0x00FF00, 0xFF0000},
      {"bit fields", stretch(fields, fieldsBits, 1, 1), 0x00FF00, 0x00FF00},
      {"core header", stretch(core, coreBits, 1, 1), 0x0000FF, 0x0000FF},
      {"top-down", stretch(topDown, topDownBits, 1, 2), 0xFF0000, 0x0000FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMetaFileGraphic picture;
    LoadBytes(picture, c.file);
    EXPECT_EQ(picture.Pixels(0, 0), c.top);
    EXPECT_EQ(picture.Pixels(0, 3 + 4 * (c.bottom != c.top)), c.bottom);
  }
}

TEST(Metafile, PlaceableRegionsClipAndFill) {
  // A region of one scan (0, 0)-(50, 50), selected as the clip, then a black rectangle over the
  // whole box; after the clip is reset, the region filled with a red brush elsewhere.
  Wmf w(100, 100, static_cast<uint16_t>(platform::ScreenLogicalDpiX()));
  w.Rec(0x06FF, {0, 6, 0, 0, 34, 1, 2, 0, 0, 50, 50, 2, 0, 50, 0, 50, 2})  // region 0
      .Rec(0x02FC, {0, 0, 0, 0})                                          // brush 1: black
      .Rec(0x012D, {1})
      .Rec(0x012C, {0})
      .Rec(0x041B, {100, 100, 0, 0})
      .Rec(0x012C, {7})                                                   // no region: reset
      .Rec(0x0220, {50, 50})                                              // no clip to offset
      .Rec(0x02FC, {0, 0x00FF, 0, 0})                                     // brush 2: red
      .Rec(0x0228, {0, 2});
  TMetaFileGraphic picture;
  LoadBytes(picture, w.Finish());
  ASSERT_EQ(picture.Width(), 100);
  EXPECT_EQ(picture.Pixels(25, 25), 0xFF0000u);  // filled red last
  EXPECT_EQ(picture.Pixels(75, 25), kWhite);     // outside the clip
  EXPECT_EQ(picture.Pixels(75, 75), kWhite);
}

namespace {

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(ZQ_TEST_DATA_DIR) + "/metafile/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The drawing make_fixtures.c describes, drawn with Qt at Scale pixels per ten units, with or
// without its text and bitmap.
QImage IndependentFixture(double scale, bool withText, bool withBitmap) {
  QImage image(static_cast<int>(std::lround(200 * scale)), static_cast<int>(std::lround(120 * scale)),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.scale(scale / 10, scale / 10);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 200));
  p.drawRect(QRectF(100, 100, 800, 500));
  p.setBrush(QColor(220, 30, 30));
  p.setPen(QPen(QColor(0, 120, 0), 40));
  p.drawEllipse(QRectF(1000, 100, 900, 600));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 200, 0));
  p.drawPolygon(QPolygonF({QPointF(1100, 1150), QPointF(1400, 800), QPointF(1700, 1150)}));
  p.setPen(QPen(Qt::black, 20));
  p.drawPolyline(QPolygonF({QPointF(1000, 1180), QPointF(1400, 1000), QPointF(1950, 1180)}));
  if (withBitmap) {
    QImage bitmap(2, 2, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(255, 0, 0));
    bitmap.setPixel(1, 0, qRgb(0, 255, 0));
    bitmap.setPixel(0, 1, qRgb(0, 0, 200));
    bitmap.setPixel(1, 1, qRgb(255, 255, 255));
    p.drawImage(QRectF(1700, 800, 250, 250), bitmap);
  }
  if (!withText) return image;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(static_cast<int>(std::lround(22 * scale)));
  font.setBold(true);
  p.resetTransform();
  p.setFont(font);
  p.setPen(QColor(80, 0, 120));
  const QFontMetricsF m(font);
  const QString text = QStringLiteral("Metafile");
  for (int i = 0; i < text.size(); ++i)
    p.drawText(QPointF((10 + 15 * i) * scale, 80 * scale + m.ascent()), text.mid(i, 1));
  return image;
}

}  // namespace

TEST(Metafile, AnEnhancedDrawingMatchesAnIndependentRendering) {
  TMetaFileGraphic picture;
  LoadBytes(picture, testmeta::ShapesEmf());
  ASSERT_EQ(picture.Width(), 200);
  ASSERT_EQ(picture.Height(), 120);
  EXPECT_LT(MeanDifference(picture, IndependentFixture(1.0, false, false)), 3.0);
  EXPECT_FALSE(AllWhite(picture));
}

TEST(Metafile, APlaceableDrawingMatchesAnIndependentRendering) {
  TMetaFileGraphic picture;
  LoadBytes(picture, testmeta::ShapesWmf(platform::ScreenLogicalDpiX()));
  ASSERT_EQ(picture.Width(), 200);
  ASSERT_EQ(picture.Height(), 120);
  EXPECT_LT(MeanDifference(picture, IndependentFixture(1.0, false, false)), 3.0);
}

TEST(Metafile, TextIsDrawnInTheTextColourAtItsReferencePoint) {
  TMetaFileGraphic picture;
  LoadBytes(picture, testmeta::TextEmf());
  // Red ink inside the text's box (top-aligned at 20, 10; 4 letters 30 apart, 40 high), none
  // outside it.
  int inside = 0, outside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t p = picture.Pixels(x, y);
      const bool red = ((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 100;
      if (!red) continue;
      (x >= 18 && x < 145 && y >= 8 && y < 52 ? inside : outside)++;
    }
  EXPECT_GT(inside, 300);
  EXPECT_EQ(outside, 0);
}

TEST(Metafile, ClippingAndSavedStatesLimitWhatIsFilled) {
  TMetaFileGraphic picture;
  LoadBytes(picture, testmeta::ClipEmf());
  EXPECT_EQ(picture.Pixels(10, 10), kWhite);   // excluded
  EXPECT_EQ(picture.Pixels(40, 40), 0u);       // inside the clip
  EXPECT_EQ(picture.Pixels(10, 40), 0u);
  EXPECT_EQ(picture.Pixels(70, 70), kWhite);   // outside the clip
  EXPECT_EQ(picture.Pixels(95, 95), 0u);       // after the restore
}

TEST(Metafile, PathsAreFilledAndEmfPlusCommentsSkipped) {
  TMetaFileGraphic picture;
  LoadBytes(picture, testmeta::PathEmf());
  EXPECT_EQ(picture.Pixels(80, 30), 0x00FF00u);  // inside the triangle
  EXPECT_EQ(picture.Pixels(20, 80), kWhite);     // outside it
}

TEST(Metafile, AnEnhancedMetafileOfAnotherProgramMatchesAnIndependentRendering) {
  TMetaFileGraphic picture;
  LoadBytes(picture, Fixture("shapes.emf"));
  ASSERT_EQ(picture.Width(), 200);
  ASSERT_EQ(picture.Height(), 120);
  EXPECT_LT(MeanDifference(picture, IndependentFixture(1.0, true, true)), 3.0);
  EXPECT_EQ(picture.Pixels(175, 85), 0xFF0000u);  // the bitmap's upper-left pixel
  EXPECT_EQ(picture.Pixels(190, 100), kWhite);    // and its lower-right
}

TEST(Metafile, APlaceableMetafileOfAnotherProgramMatchesAnIndependentRendering) {
  TMetaFileGraphic picture;
  LoadBytes(picture, Fixture("shapes.wmf"));
  const double scale = platform::ScreenLogicalDpiX() / 96.0;
  const QImage expected = IndependentFixture(scale, true, false);
  ASSERT_EQ(picture.Width(), expected.width());
  ASSERT_EQ(picture.Height(), expected.height());
  EXPECT_LT(MeanDifference(picture, expected), 3.0);
}

namespace {

// The mean absolute difference per channel between a picture, averaged over blocks of Shrink x
// Shrink pixels, and a reference of that reduced size.
double ShrunkDifference(const TDibGraphic& a, const QImage& reference, int shrink) {
  const int w = a.Width() / shrink, h = a.Height() / shrink, n = shrink * shrink;
  if (w != reference.width() || h != reference.height()) return 255;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int channel[3] = {0, 0, 0};
      for (int j = 0; j < shrink; ++j)
        for (int i = 0; i < shrink; ++i) {
          const uint32_t p = a.Pixels(x * shrink + i, y * shrink + j);
          for (int c = 0; c < 3; ++c) channel[c] += static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
        }
      const QRgb q = reference.pixel(x, y);
      const int expected[3] = {qRed(q), qGreen(q), qBlue(q)};
      for (int c = 0; c < 3; ++c) sum += std::abs((channel[c] + n / 2) / n - expected[c]);
    }
  return sum / (3.0 * w * h);
}

}  // namespace

// Exports of a vector editor and of an office suite (tests/data/metafile/README.md says how they
// were made), each beside an independent rendering. The vector editor's EMF is recorded against
// a 1200-dpi device and compared at an eighth of its size; the others pixel for pixel. What
// remains is antialiasing (the player fills edge to edge, the references blend every edge) and,
// for the office suite, its own rendering's offset of about half a pixel and its smoothing of an
// enlarged bitmap, which the metafile asks to be enlarged pixel by pixel: a picture played
// correctly differs by 0.1 to 2 levels from the vector editor's renderings and by 7.7 (EMF) and
// 8.3 (WMF) from the office suite's; a white picture by 36 to 57.
TEST(Metafile, RealExportsMatchAnIndependentRendering) {
  if (platform::ScreenLogicalDpiX() != 96) GTEST_SKIP() << "the references are drawn at 96 dpi";
  const struct {
    const char* file;
    int32_t width, height;
    const char* reference;
    int shrink;
    double tolerance;
  } cases[] = {
      {"inkscape_shapes.emf", 3779, 2503, "inkscape_shapes_emf.png", 8, 1.0},
      {"inkscape_part.emf", 2504, 1889, "inkscape_part_emf.png", 8, 1.0},
      {"inkscape_shapes.wmf", 300, 200, "inkscape_shapes_wmf.png", 1, 3.0},
      {"inkscape_part.wmf", 200, 150, "inkscape_part_wmf.png", 1, 1.0},
      {"libreoffice_drawing.emf", 302, 189, "libreoffice_drawing.png", 1, 10.0},
      {"libreoffice_drawing.wmf", 302, 189, "libreoffice_drawing.png", 1, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMetaFileGraphic picture;
    LoadBytes(picture, Fixture(c.file));
    ASSERT_EQ(picture.Width(), c.width);
    ASSERT_EQ(picture.Height(), c.height);
    const QImage reference =
        QImage(QString::fromStdString(std::string(ZQ_TEST_DATA_DIR) + "/metafile/" + c.reference))
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull());
    EXPECT_LT(ShrunkDifference(picture, reference, c.shrink), c.tolerance);
  }
}

TEST(Metafile, RecordsOfManyKindsDrawWhereTheyShould) {
  auto f = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return static_cast<int64_t>(u);
  };
  const int64_t one = f(1.0f), zero = f(0.0f);
  // GRADIENTFILL vertices: x, y, then red, green, blue, alpha as 16-bit values (two per word).
  Emf gradient(100, 20);
  gradient.Rec(118, {0, 0, 100, 20, 2, 1, 0, 0, 0, 0, 0, 100, 20, 0xFF00FF00, 0x0000FF00, 0, 1});
  Emf pie(100, 100);
  pie.Rec(39, {1, 0, 0xFF0000, 0}).Rec(37, {1}).Rec(37, {0x80000008}).Rec(47, {0, 0, 100, 100, 100, 50, 50, 0});
  Emf patBlt(50, 50);  // BITBLT without a bitmap: the pattern (the brush), then blackness
  patBlt.Rec(39, {1, 0, 0x0000FF, 0}).Rec(37, {1})
      .Rec(76, {0, 0, 0, 0, 0, 0, 50, 50, 0x00F00021, 0, 0, one, zero, zero, one, zero, zero, 0, 0, 0, 0, 0, 0})
      .Rec(76, {0, 0, 0, 0, 0, 0, 10, 10, 0x00000042, 0, 0, one, zero, zero, one, zero, zero, 0, 0, 0, 0, 0, 0});
  Emf world(40, 40);  // a world transform that doubles
  world.Rec(39, {1, 0, 0x00FF00, 0}).Rec(37, {1}).Rec(37, {0x80000008})
      .Rec(35, {f(2.0f), zero, zero, f(2.0f), zero, zero}).Rec(43, {0, 0, 10, 10});
  Emf hatch(64, 64);  // a cross hatch, transparent between its lines
  hatch.Rec(18, {1}).Rec(39, {1, 2, 0x000000, 4}).Rec(37, {1}).Rec(37, {0x80000008}).Rec(43, {0, 0, 64, 64});
  Emf widePen(100, 100);  // 40000 logical units at a thousandth of a pixel: 40 pixels wide
  widePen.Rec(17, {8}).Rec(9, {100000, 100000}).Rec(11, {100, 100})
      .Rec(38, {1, 0, 40000, 0, 0x0000FF}).Rec(37, {1}).Rec(27, {0, 50000}).Rec(54, {100000, 50000});
  const struct {
    const char* what;
    Bytes file;
    std::vector<std::pair<QPoint, uint32_t>> pixels;  // kWhite + 1: "neither white nor black"
  } cases[] = {
      {"gradient", gradient.Finish(), {}},
      {"pie", pie.Finish(), {{{75, 25}, 0x0000FFu}, {{25, 75}, kWhite}, {{25, 25}, kWhite}}},
      {"pattern and black blits", patBlt.Finish(), {{{30, 30}, 0xFF0000u}, {{5, 5}, 0u}}},
      {"world transform", world.Finish(), {{{15, 15}, 0x00FF00u}, {{25, 25}, kWhite}}},
      {"wide pen", widePen.Finish(), {{{50, 33}, 0xFF0000u}, {{50, 67}, 0xFF0000u}, {{50, 25}, kWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMetaFileGraphic picture;
    LoadBytes(picture, c.file);
    for (const auto& [at, colour] : c.pixels) EXPECT_EQ(picture.Pixels(at.x(), at.y()), colour) << at.x() << "," << at.y();
  }
  TMetaFileGraphic g;
  LoadBytes(g, gradient.Finish());
  EXPECT_LT(g.Pixels(10, 10) & 0xFF, 60u);   // dark at the left
  EXPECT_GT(g.Pixels(90, 10) & 0xFF, 190u);  // light at the right
  LoadBytes(g, hatch.Finish());
  int black = 0, white = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) (g.Pixels(x, y) == 0 ? black : white) += g.Pixels(x, y) == 0 || g.Pixels(x, y) == kWhite;
  EXPECT_GT(black, 64 * 64 / 8);
  EXPECT_GT(white, 64 * 64 / 2);

  // MASKBLT: a red 2 x 1 bitmap through a mask that lets only its first pixel through.
  Bytes bmi, bits;
  testmeta::SolidDib(2, 1, 0xFF0000, &bmi, &bits);
  Bytes mask = Body({40, 2, 1, 0x00010001, 0, 0, 0, 0, 2, 0, 0x000000, 0xFFFFFF, 0x80});
  Bytes masked = Body({0, 0, 1, 0, 0, 0, 2, 1, 0x00CC0020, 0, 0, one, zero, zero, one, zero, zero,
                       0, 0, 128, 40, 168, 8, 0, 0, 0, 176, 48, 224, 4});
  testmeta::Append(masked, bmi);
  testmeta::Append(masked, bits);
  testmeta::Append(masked, mask);
  LoadBytes(g, Emf(10, 10).Raw(78, masked).Finish());
  EXPECT_EQ(g.Pixels(0, 0), 0xFF0000u);
  EXPECT_EQ(g.Pixels(1, 0), kWhite);

  // Text given as glyph numbers (ETO_GLYPH_INDEX), and the small text-out record.
  Bytes font = Body({1, -40, 0, 0, 0, 400, 0, 0});
  for (QChar c : QStringLiteral("DejaVu Sans")) testmeta::Put16(font, c.unicode());
  font.resize(32 + 64, 0);
  Bytes glyphs = Body({0, 0, 0, 0, 1, 0, 0, 10, 10, 3, 76, 0x10, 0, 0, 0, 0, 0});
  for (int glyph : {40, 41, 42, 0}) testmeta::Put16(glyphs, static_cast<uint32_t>(glyph));
  Bytes small = Body({10, 60, 3, 0x300, 1, 0, 0});
  for (char c : std::string("HHH")) small.push_back(static_cast<uint8_t>(c));
  Emf text(100, 100);
  text.Raw(82, font).Rec(37, {1}).Raw(84, glyphs).Raw(108, small);
  LoadBytes(g, text.Finish());
  int top = 0, bottom = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) (y < 55 ? top : bottom) += g.Pixels(x, y) != kWhite;
  EXPECT_GT(top, 50);
  EXPECT_GT(bottom, 50);
}
