// The JPEG class and its libjpeg adapter: round trips, header values, resolution, the exact
// library messages, damaged input, and streams that cannot take the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RiVerEv.h"
#include "ZiDIruJpeg.h"
#include "test_jpeg_util.h"
#include "test_pictures.h"

namespace {

using testpics::Bytes;
using testpics::LoadBytes;
using testpics::Written;

// A smooth picture (JPEG's error stays small on it) with different red and blue, so that a
// swapped channel order shows.
void FillPicture(TDibGraphic& g, int32_t w, int32_t h, TImageFormat format, uint16_t dpiX = 0,
                 uint16_t dpiY = 0) {
  g.NewImage(w, h, format, nullptr, dpiX, dpiY);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = g.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      // Triangle waves of slope 3 per pixel: smooth at every size.
      const int tx = x % 100, ty = y % 100;
      const uint8_t a = static_cast<uint8_t>(40 + 3 * (tx < 50 ? tx : 100 - tx));
      const uint8_t b = static_cast<uint8_t>(200 - 3 * (ty < 50 ? ty : 100 - ty));
      if (format == ifRgb24) {
        row[3 * x + 0] = a;    // blue
        row[3 * x + 1] = 128;  // green
        row[3 * x + 2] = b;    // red
      } else {
        row[x] = static_cast<uint8_t>((a + b) / 2);
      }
    }
  }
}

// Pseudo-random pixels: they compress badly, so the file is many blocks long.
void FillNoise(TDibGraphic& g, int32_t w, int32_t h) {
  g.NewImage(w, h, ifRgb24, nullptr, 0, 0);
  uint32_t seed = 7;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = g.ScanLine(y);
    for (int32_t i = 0; i < 3 * w; ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

// Where the (first) scan's coded data begins: just after the SOS segment.
size_t ScanDataOffset(const Bytes& b) {
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const size_t length = (size_t{b[i + 2]} << 8) | b[i + 3];
    if (b[i + 1] == 0xDA) return i + 2 + length;
    i += 2 + length;
  }
  return 0;
}

// The message of the exception that Load raises, with a check on its class.
template <typename E>
std::string LoadError(TJpegGraphic& g, const Bytes& bytes) {
  try {
    LoadBytes(g, bytes);
  } catch (const E& e) {
    return e.Message();
  }
  return "(no exception)";
}

// What a written JPEG says about itself, read through the adapter.
struct HeaderInfo {
  JDIMENSION width = 0, height = 0;
  int components = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  int densityUnit = -1, xDensity = -1, yDensity = -1;
  bool progressive = false;
  int sofMarker = 0;  // 0xC0 baseline, 0xC1 extended sequential, 0xC2 progressive
};

int FirstSofMarker(const Bytes& b) {
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const int marker = b[i + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker;
    i += 2 + ((size_t{b[i + 2]} << 8) | b[i + 3]);
  }
  return 0;
}

HeaderInfo ReadHeader(const Bytes& bytes) {
  HeaderInfo h;
  TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZiDIru::JpegErrorManager* err = nullptr;
  jpeg_decompress_struct* cinfo = nullptr;
  ZiDIru::jpeg_glue_create_decompress(err, cinfo);
  try {
    ZiDIru::jpeg_stream_src(cinfo, s);
    ZiDIru::jpeg_read_header(cinfo, TRUE);
    h.width = cinfo->image_width;
    h.height = cinfo->image_height;
    h.components = cinfo->num_components;
    h.colorSpace = cinfo->jpeg_color_space;
    h.densityUnit = cinfo->density_unit;
    h.xDensity = cinfo->X_density;
    h.yDensity = cinfo->Y_density;
    h.progressive = cinfo->progressive_mode != 0;
  } catch (...) {
    ZiDIru::jpeg_glue_destroy_decompress(err, cinfo);
    throw;
  }
  ZiDIru::jpeg_glue_destroy_decompress(err, cinfo);
  h.sofMarker = FirstSofMarker(bytes);
  return h;
}

// The JFIF APP0 segment that libjpeg writes right after SOI: units at 13, densities at 14..17.
void SetJfifDensity(Bytes& b, uint8_t unit, uint16_t x, uint16_t y) {
  ASSERT_GE(b.size(), 20u);
  ASSERT_EQ(b[2], 0xFF);
  ASSERT_EQ(b[3], 0xE0);
  b[13] = unit;
  b[14] = static_cast<uint8_t>(x >> 8);
  b[15] = static_cast<uint8_t>(x);
  b[16] = static_cast<uint8_t>(y >> 8);
  b[17] = static_cast<uint8_t>(y);
}

int32_t ScreenDpi() {
  TDibGraphic g;
  g.NewImage(1, 1, ifGray256, nullptr, 0, 0);
  return g.XDpi();
}

// An 8 x 8 JPEG of one colour (Sample gives the input components, red first) in a JPEG colour
// space of our choice, made through the adapter: the class itself writes only grey and YCbCr.
Bytes RawJpeg(int components, J_COLOR_SPACE in, J_COLOR_SPACE jpegSpace,
              std::vector<JSAMPLE> sample) {
  jpegtest::RawJpegSpec spec;
  spec.components = components;
  spec.in = in;
  spec.jpegSpace = jpegSpace;
  spec.sample = [&sample](size_t i, int) { return sample[i % sample.size()]; };
  return jpegtest::RawJpeg(spec);
}

Bytes FourComponentJpeg(J_COLOR_SPACE jpegSpace) {
  return RawJpeg(4, JCS_CMYK, jpegSpace, {90, 90, 90, 90});
}

// A stream that takes Limit bytes in all and records the size of every write. When full it
// either raises its write error (as the file stream does) or answers a short count.
class LimitedStream : public TStream {
 public:
  LimitedStream(int64_t limit, bool raises) : limit_(limit), raises_(raises) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    writes.push_back(count);
    const int64_t take = std::min(count, limit_ - static_cast<int64_t>(data.size()));
    const auto* p = static_cast<const uint8_t*>(buffer);
    data.insert(data.end(), p, p + take);
    if (take < count && raises_) throw platform::EWriteError();
    return take;
  }
  int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
  Bytes data;
  std::vector<int64_t> writes;

 private:
  int64_t limit_;
  bool raises_;
};

// A stream whose reads fail with the stream's own error.
class FailingReadStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { throw platform::EReadError(); }
  int64_t Write(const void*, int64_t count) override { return count; }
  int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
};

}  // namespace

// ---- round trips ----

struct RoundTripCase {
  const char* name;
  int32_t width, height;
  TImageFormat format;
  uint16_t dpiX, dpiY;
};

class JpegRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(JpegRoundTrip, HeaderExactPixelsWithinJpegError) {
  const RoundTripCase& c = GetParam();
  TJpegGraphic source;
  FillPicture(source, c.width, c.height, c.format, c.dpiX, c.dpiY);
  const std::vector<uint8_t> before(source.Bits, source.Bits + source.Header.biSizeImage);
  const Bytes file = Written(source);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), source.Bits)) << "writing changed the picture";

  const HeaderInfo h = ReadHeader(file);
  const int components = c.format == ifRgb24 ? 3 : 1;
  EXPECT_EQ(h.width, static_cast<JDIMENSION>(c.width));
  EXPECT_EQ(h.height, static_cast<JDIMENSION>(c.height));
  EXPECT_EQ(h.components, components);
  EXPECT_EQ(h.colorSpace, c.format == ifRgb24 ? JCS_YCbCr : JCS_GRAYSCALE);
  EXPECT_EQ(h.densityUnit, 1);
  EXPECT_EQ(h.xDensity, source.XDpi());
  EXPECT_EQ(h.yDensity, source.YDpi());
  EXPECT_FALSE(h.progressive);
  EXPECT_EQ(h.sofMarker, 0xC0) << "the defaults write baseline sequential";

  TJpegGraphic loaded;
  LoadBytes(loaded, file);
  ASSERT_EQ(loaded.ImageFormat, c.format);
  ASSERT_EQ(loaded.Width(), c.width);
  ASSERT_EQ(loaded.Height(), c.height);
  EXPECT_EQ(loaded.XDpi(), source.XDpi());
  EXPECT_EQ(loaded.YDpi(), source.YDpi());
  if (c.format == ifGray256) {
    ASSERT_EQ(loaded.LogPalette.palNumEntries, 256);
    EXPECT_EQ(loaded.LogPalette.palPalEntry[77].peRed, 77);
    EXPECT_EQ(loaded.LogPalette.palPalEntry[77].peBlue, 77);
  }
  const int32_t rowBytes = c.width * components;
  int worst = 0;
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t i = 0; i < rowBytes; ++i)
      worst = std::max(worst, std::abs(int{source.ScanLine(y)[i]} - int{loaded.ScanLine(y)[i]}));
  EXPECT_LE(worst, 12) << "largest sample difference";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegRoundTrip,
    ::testing::Values(RoundTripCase{"Grey", 37, 23, ifGray256, 300, 150},
                      RoundTripCase{"Colour", 37, 23, ifRgb24, 72, 72},
                      RoundTripCase{"ColourOnePixel", 1, 1, ifRgb24, 96, 96},
                      RoundTripCase{"GreyOneRow", 200, 1, ifGray256, 600, 600},
                      RoundTripCase{"ColourTall", 3, 70, ifRgb24, 1, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegClass, TrueColourComesBackBlueGreenRed) {
  TJpegGraphic g;
  g.NewImage(16, 16, ifRgb24, nullptr, 0, 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) g.SetPixels(x, y, MakeRgb(230, 120, 20));
  TJpegGraphic loaded;
  LoadBytes(loaded, Written(g));
  const uint8_t* px = loaded.ScanLine(8) + 3 * 8;
  EXPECT_NEAR(px[0], 20, 4);   // blue
  EXPECT_NEAR(px[1], 120, 4);  // green
  EXPECT_NEAR(px[2], 230, 4);  // red
}

TEST(JpegClass, RgbColourSpaceLoadsAsTrueColour) {
  const Bytes file = RawJpeg(3, JCS_RGB, JCS_RGB, {230, 120, 20});
  ASSERT_EQ(ReadHeader(file).colorSpace, JCS_RGB);
  TJpegGraphic g;
  LoadBytes(g, file);
  ASSERT_EQ(g.ImageFormat, ifRgb24);
  const uint8_t* px = g.ScanLine(3) + 3 * 5;
  EXPECT_NEAR(px[0], 20, 3);   // blue
  EXPECT_NEAR(px[1], 120, 3);  // green
  EXPECT_NEAR(px[2], 230, 3);  // red
}

TEST(JpegClass, ReadsFromTheStreamPosition) {
  TJpegGraphic g;
  FillPicture(g, 9, 5, ifGray256);
  const Bytes jpeg = Written(g);
  Bytes bytes = {'j', 'u', 'n', 'k', '!'};
  bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
  TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(5);
  TJpegGraphic loaded;
  loaded.SingleLoadFromStream(s, 7);  // the image number is not looked at
  EXPECT_EQ(loaded.Width(), 9);
  EXPECT_EQ(loaded.Height(), 5);
}

TEST(JpegClass, RegisteredForJpgAndJpeg) {
  EXPECT_EQ(GraphicClassForFile("shot.jpg"), TJpegGraphic::StaticClass());
  EXPECT_EQ(GraphicClassForFile("SHOT.JPEG"), TJpegGraphic::StaticClass());
  auto g = CreateGraphicForFile("x.Jpg");
  auto* jpeg = dynamic_cast<TJpegGraphic*>(g.get());
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->Quality, 80);
  EXPECT_FALSE(jpeg->Progressive);
  EXPECT_FALSE(jpeg->OptimizeCoding);
}

// ---- writing parameters ----

TEST(JpegWrite, QualityIsClampedByTheLibrary) {
  TJpegGraphic g;
  FillPicture(g, 40, 30, ifRgb24);
  g.Quality = 0;
  const Bytes q0 = Written(g);
  g.Quality = 1;
  const Bytes q1 = Written(g);
  g.Quality = 200;
  const Bytes q200 = Written(g);
  g.Quality = 100;
  const Bytes q100 = Written(g);
  EXPECT_EQ(q0, q1);
  EXPECT_EQ(q200, q100);
  EXPECT_NE(q1, q100);
}

TEST(JpegWrite, ProgressiveAndOptimizedCoding) {
  TJpegGraphic g;
  FillPicture(g, 64, 48, ifRgb24, 200, 200);
  const Bytes plain = Written(g);
  g.Progressive = true;
  const Bytes progressive = Written(g);
  const HeaderInfo h = ReadHeader(progressive);
  EXPECT_TRUE(h.progressive);
  EXPECT_EQ(h.sofMarker, 0xC2);
  g.Progressive = false;
  g.OptimizeCoding = true;
  const Bytes optimized = Written(g);
  EXPECT_EQ(ReadHeader(optimized).sofMarker, 0xC0);
  EXPECT_LT(optimized.size(), plain.size());

  for (const Bytes* file : {&progressive, &optimized}) {
    TJpegGraphic loaded;
    LoadBytes(loaded, *file);
    EXPECT_EQ(loaded.Width(), 64);
    EXPECT_EQ(loaded.Height(), 48);
    EXPECT_EQ(loaded.XDpi(), 200);
  }
}

TEST(JpegWrite, OnlyGreyAndTrueColour) {
  for (TImageFormat f : {ifBlackWhite, ifGray16, ifColor16, ifColor256}) {
    TJpegGraphic g;
    g.NewImage(8, 8, f, nullptr, 0, 0);
    TMemoryStream s;
    try {
      g.WriteToStream(s);
      ADD_FAILURE() << "format " << int{f} << " was written";
    } catch (const EJpegError& e) {
      EXPECT_EQ(e.Message(), "JPEG image must be gray scale or true color");
    }
    EXPECT_EQ(s.Size(), 0) << "format " << int{f};
  }
}

TEST(JpegWrite, SidesAboveTheLibraryLimit) {
  TJpegGraphic g;
  g.NewImage(65501, 1, ifGray256, nullptr, 0, 0);
  TMemoryStream s;
  try {
    g.WriteToStream(s);
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Maximum supported image dimension is %u pixels");
    EXPECT_EQ(dynamic_cast<const EJpegError*>(&e), nullptr);
  }
  EXPECT_EQ(s.Size(), 0);
}

// ---- resolution ----

struct DensityCase {
  uint8_t unit;
  uint16_t x, y;
  int32_t dpiX, dpiY;  // -1: the screen's
};

TEST(JpegResolution, DensityUnitsMapToDpi) {
  const int32_t screen = ScreenDpi();
  const DensityCase cases[] = {
      {1, 300, 200, 300, 200},
      {2, 28, 28, 71, 71},    // 71.12
      {2, 25, 75, 64, 190},   // 63.5 and 190.5: halves to the even neighbour
      {2, 25801, 1, 65535, 3},
      {2, 25802, 25802, -1, -1},  // 65537.08 does not fit: the screen's
      {0, 300, 300, -1, -1},      // aspect ratio only
      {3, 300, 300, -1, -1},
      {1, 0, 0, -1, -1},
  };
  TJpegGraphic source;
  FillPicture(source, 8, 8, ifGray256, 72, 72);
  const Bytes file = Written(source);
  for (const DensityCase& c : cases) {
    Bytes patched = file;
    SetJfifDensity(patched, c.unit, c.x, c.y);
    TJpegGraphic g;
    LoadBytes(g, patched);
    const std::string where = "unit " + std::to_string(c.unit) + " x " + std::to_string(c.x);
    EXPECT_EQ(g.XDpi(), c.dpiX < 0 ? screen : c.dpiX) << where;
    EXPECT_EQ(g.YDpi(), c.dpiY < 0 ? screen : c.dpiY) << where;
  }
}

TEST(JpegResolution, NoJfifMarkerGivesTheScreens) {
  TJpegGraphic source;
  FillPicture(source, 8, 8, ifGray256, 300, 300);
  Bytes file = Written(source);
  ASSERT_EQ(file[3], 0xE0);
  file.erase(file.begin() + 2, file.begin() + 20);  // the whole APP0 segment
  TJpegGraphic g;
  LoadBytes(g, file);
  EXPECT_EQ(g.XDpi(), ScreenDpi());
  EXPECT_EQ(g.YDpi(), ScreenDpi());
}

TEST(JpegResolution, RewrittenInDotsPerInch) {
  TJpegGraphic source;
  FillPicture(source, 8, 8, ifRgb24, 72, 72);
  Bytes file = Written(source);
  SetJfifDensity(file, 2, 25, 28);
  TJpegGraphic g;
  LoadBytes(g, file);
  const HeaderInfo h = ReadHeader(Written(g));
  EXPECT_EQ(h.densityUnit, 1);
  EXPECT_EQ(h.xDensity, 64);
  EXPECT_EQ(h.yDensity, 71);
}

// ---- reading errors and damaged files ----

TEST(JpegRead, LibraryErrorsCarryTheTemplateAndKeepThePicture) {
  TJpegGraphic seed;
  FillPicture(seed, 16, 16, ifRgb24);
  const Bytes good = Written(seed);
  Bytes cutInHeader(good.begin(), good.begin() + 2);  // SOI, then the stream ends

  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"not a JPEG", {'B', 'M', 0x36, 0, 0, 0, 0, 0}, "Not a JPEG file: starts with 0x%02x 0x%02x"},
      {"empty", {}, "Empty input file"},
      {"CMYK", FourComponentJpeg(JCS_CMYK), "Unsupported color conversion request"},
      {"YCCK", FourComponentJpeg(JCS_YCCK), "Unsupported color conversion request"},
      {"SOI only", cutInHeader, "JPEG datastream contains no image"},
  };
  for (const Case& c : cases) {
    TJpegGraphic g;
    FillPicture(g, 5, 3, ifGray256, 150, 150);
    const std::vector<uint8_t> before(g.Bits, g.Bits + g.Header.biSizeImage);
    EXPECT_EQ(LoadError<platform::Exception>(g, c.bytes), c.message) << c.name;
    EXPECT_EQ(g.ImageFormat, ifGray256) << c.name;
    ASSERT_EQ(g.Width(), 5) << c.name;
    EXPECT_EQ(g.XDpi(), 150) << c.name;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g.Bits)) << c.name;
  }
}

TEST(JpegRead, NothingLeftAtThePositionIsAnEmptyFile) {
  TJpegGraphic seed;
  FillPicture(seed, 4, 4, ifGray256);
  TMemoryStream s;
  seed.WriteToStream(s);  // leaves the position at the end
  TJpegGraphic g;
  try {
    g.SingleLoadFromStream(s, 1);
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Empty input file");
  }
}

TEST(JpegRead, TheStreamsOwnReadErrorPassesThrough) {
  FailingReadStream s;
  TJpegGraphic g;
  EXPECT_THROW(g.SingleLoadFromStream(s, 1), platform::EReadError);
}

TEST(JpegRead, CutInsideTheScanLoadsWithWarningsOnly) {
  TJpegGraphic seed;
  FillNoise(seed, 96, 96);
  const Bytes good = Written(seed);
  const size_t scan = ScanDataOffset(good);
  ASSERT_GT(scan, 0u);
  const Bytes cut(good.begin(), good.begin() + static_cast<long>(scan + (good.size() - scan) / 2));

  TJpegGraphic g;
  ASSERT_NO_THROW(LoadBytes(g, cut));
  EXPECT_EQ(g.Width(), 96);
  EXPECT_EQ(g.Height(), 96);
  // The top rows were in the data that was kept: they decode as from the whole file.
  TJpegGraphic whole;
  LoadBytes(whole, good);
  EXPECT_TRUE(std::equal(g.ScanLine(0), g.ScanLine(0) + 96 * 3, whole.ScanLine(0)));
  EXPECT_FALSE(std::equal(g.ScanLine(95), g.ScanLine(95) + 96 * 3, whole.ScanLine(95)));

  // The same load step by step through the adapter, to see the warning count.
  TMemoryStream s(cut.data(), static_cast<int64_t>(cut.size()));
  ZiDIru::JpegErrorManager* err = nullptr;
  jpeg_decompress_struct* cinfo = nullptr;
  ZiDIru::jpeg_glue_create_decompress(err, cinfo);
  ZiDIru::jpeg_stream_src(cinfo, s);
  ZiDIru::jpeg_read_header(cinfo, TRUE);
  ZiDIru::jpeg_start_decompress(cinfo);
  std::vector<JSAMPLE> row(96 * 3);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo->output_scanline < cinfo->output_height) ZiDIru::jpeg_read_scanlines(cinfo, rows, 1);
  ZiDIru::jpeg_finish_decompress(cinfo);
  EXPECT_GE(err->num_warnings, 1);
  ZiDIru::jpeg_glue_destroy_decompress(err, cinfo);
}

TEST(JpegRead, RowsAfterTheCodedDataStayAsNewImageMadeThem) {
  // A 64 x 64 grey file whose header is made to say 4000 x 16000: its data ends within the first
  // rows, and the rows after them are left as NewImage made them (zero), not decoded as filler.
  // Progressive files are read scan by scan, and their first scan ends there too.
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    TJpegGraphic small;
    FillPicture(small, 64, 64, ifGray256);
    small.Progressive = progressive;
    Bytes file = Written(small);
    const uint8_t sofMarker = progressive ? 0xC2 : 0xC0;
    size_t sof = 2;
    while (sof + 9 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == sofMarker)) ++sof;
    ASSERT_LT(sof + 9, file.size());
    file[sof + 5] = 16000 >> 8, file[sof + 6] = 16000 & 0xFF;  // height
    file[sof + 7] = 4000 >> 8, file[sof + 8] = 4000 & 0xFF;    // width
    TJpegGraphic g;
    LoadBytes(g, file);
    ASSERT_EQ(g.Height(), 16000);
    EXPECT_NE(g.ScanLine(0)[0], 0);
    for (int32_t y : {1000, 15999})
      EXPECT_TRUE(std::all_of(g.ScanLine(y), g.ScanLine(y) + 4000, [](uint8_t v) { return v == 0; }))
          << y;
  }

  // A progressive file cut inside its last scan: the first scan reached every row, so all are
  // decoded.
  TJpegGraphic noise;
  FillNoise(noise, 96, 96);
  noise.Progressive = true;
  const Bytes whole = Written(noise);
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < whole.size(); ++i)
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA) lastScan = i;
  ASSERT_GT(lastScan, 0u);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<long>((lastScan + whole.size()) / 2));
  TJpegGraphic g;
  LoadBytes(g, cut);
  EXPECT_FALSE(std::all_of(g.ScanLine(95), g.ScanLine(95) + 96 * 3, [](uint8_t v) { return v == 0; }));

  // A whole file of blocks that take only a few bits each (one column, optimised tables) keeps
  // every row, though its last bytes are read long before its last rows are decoded.
  TJpegGraphic flat;
  flat.NewImage(8, 4096, ifGray256, nullptr, 0, 0);
  for (int32_t y = 0; y < 4096; ++y) std::fill_n(flat.ScanLine(y), 8, uint8_t{77});
  flat.OptimizeCoding = true;
  TJpegGraphic back;
  LoadBytes(back, Written(flat));
  for (int32_t y = 0; y < 4096; ++y) ASSERT_EQ(back.ScanLine(y)[7], 77) << y;
}

// ---- writing into streams ----

TEST(JpegWrite, WholeBlocksThenTheRest) {
  TJpegGraphic g;
  FillNoise(g, 300, 200);
  LimitedStream s(INT64_MAX, true);
  g.WriteToStream(s);
  ASSERT_GE(s.writes.size(), 2u);
  for (size_t i = 0; i + 1 < s.writes.size(); ++i) EXPECT_EQ(s.writes[i], 4096) << "write " << i;
  EXPECT_GT(s.writes.back(), 0);
  EXPECT_LE(s.writes.back(), 4096);
  EXPECT_EQ(s.data.size(), 4096 * (s.writes.size() - 1) + static_cast<size_t>(s.writes.back()));
  TJpegGraphic loaded;
  LoadBytes(loaded, s.data);
  EXPECT_EQ(loaded.Width(), 300);
}

TEST(JpegWrite, AStreamThatCannotTakeTheData) {
  TJpegGraphic g;
  FillNoise(g, 300, 200);

  // The stream raises its own write error: that error, unchanged.
  LimitedStream raising(5000, true);
  EXPECT_THROW(g.WriteToStream(raising), platform::EWriteError);
  EXPECT_EQ(raising.data.size(), 5000u);
  EXPECT_EQ(raising.writes.front(), 4096);

  // A stream that only answers a short count: the library's write error.
  LimitedStream quiet(5000, false);
  try {
    g.WriteToStream(quiet);
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Output file write error --- out of disk space?");
  }

  // Both failures leave the picture as it was and a later save works.
  TMemoryStream s;
  g.WriteToStream(s);
  EXPECT_GT(s.Size(), 0);
}

// ---- the error manager ----

TEST(JpegErrorManager, FillsAndFormatsTemplates) {
  ZiDIru::JpegErrorManager mgr;
  ZiDIru::jpeg_std_error(&mgr);
  EXPECT_EQ(mgr.trace_level, 0);
  EXPECT_EQ(mgr.num_warnings, 0);
  EXPECT_EQ(mgr.msg_code, 0);
  jpeg_error_mgr library;
  ::jpeg_std_error(&library);  // the installed release's table, which may be longer than 6b's
  EXPECT_EQ(mgr.jpeg_message_table, library.jpeg_message_table);
  EXPECT_EQ(mgr.last_jpeg_message, library.last_jpeg_message);
  EXPECT_EQ(mgr.addon_message_table, nullptr);

  jpeg_decompress_struct cinfo{};
  cinfo.err = &mgr;
  auto* common = reinterpret_cast<j_common_ptr>(&cinfo);
  char buffer[JMSG_LENGTH_MAX];

  mgr.msg_code = JERR_NO_SOI;
  mgr.msg_parm.i[0] = 0x42;
  mgr.format_message(common, buffer);
  EXPECT_STREQ(buffer, "Not a JPEG file: starts with 0x%02x 0x%02x");

  mgr.msg_code = 9999;
  mgr.format_message(common, buffer);
  EXPECT_STREQ(buffer, "Bogus message code %d");
  EXPECT_EQ(mgr.msg_parm.i[0], 9999);

  // Warnings are counted and return; a reset clears the count and the code.
  mgr.msg_code = JWRN_JPEG_EOF;
  mgr.emit_message(common, -1);
  mgr.emit_message(common, -1);
  EXPECT_EQ(mgr.num_warnings, 2);
  mgr.emit_message(common, 3);  // above the trace level: nothing
  mgr.reset_error_mgr(common);
  EXPECT_EQ(mgr.num_warnings, 0);
  EXPECT_EQ(mgr.msg_code, 0);
}
