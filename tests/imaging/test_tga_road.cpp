// The road of every screenshot: the built converter turns QSH files of every pixel format into
// TGA files at 16, 24 and 32 bits, compressed and not, and the image class that the registry
// picks for "x.tga" loads each one with exactly the converter's colours, top row at the top.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "VeZizOd.h"
#include "converter/converter_fixtures.h"

namespace {

namespace cv = qsh2tga::testing;

struct Size {
  int width, height;
};

// A picture with long runs (that cross row ends and exceed 128 pixels) and noise between them.
qsh2tga::Bitmap* RoadPicture(int format, Size size) {
  qsh2tga::Bitmap* b = cv::MakeBitmap(format, size.width, size.height);
  if (!b) return nullptr;
  const size_t bytes = static_cast<size_t>(b->stride) * b->height;
  for (size_t i = 0; i < bytes; ++i) {
    if (i < bytes / 4 || (i > bytes / 2 && i < bytes / 2 + static_cast<size_t>(b->stride) * 3))
      b->pixels[i] = 0x5A;
  }
  return b;
}

// The colour the TGA must hold for pixel (x, y) at a depth, as 0x00RRGGBB.
uint32_t Expected(const qsh2tga::Bitmap* b, int x, int y, int depth) {
  const qsh2tga::Color c = qsh2tga::bitmapGetPixel(b, x, y);
  const uint8_t keep = depth == 16 ? 0xF8 : 0xFF;  // 16-bit files hold five bits per channel
  return MakeRgb(c.red & keep, c.green & keep, c.blue & keep);
}

// Empty when the picture matches, else where it first differs.
std::string FirstDifference(const TDibGraphic& g, const qsh2tga::Bitmap* b, int depth) {
  if (g.ImageFormat != ifRgb24) return "not a true-colour picture";
  if (g.Width() != b->width || g.Height() != b->height) return "wrong size";
  for (int y = 0; y < b->height; ++y) {
    for (int x = 0; x < b->width; ++x) {
      const uint32_t want = Expected(b, x, y, depth), got = g.Pixels(x, y);
      if (got != want) {
        std::ostringstream s;
        s << "pixel (" << x << ", " << y << "): 0x" << std::hex << got << " instead of 0x" << want;
        return s.str();
      }
    }
  }
  return "";
}

TEST(TgaRoad, ConverterOutputLoadsPixelForPixel) {
  ASSERT_STRNE(ZQ_CONVERTER_EXE, "") << "the converter is part of the build";
  cv::TempDir dir;
  struct Picture {
    int format;
    Size size;
  };
  std::vector<Picture> pictures;
  for (int format = 0; format <= 7; ++format) pictures.push_back({format, {37, 23}});
  // Larger than the 16,384-byte read-ahead, with runs of more than 128 pixels.
  pictures.push_back({3, {301, 157}});
  pictures.push_back({5, {1, 9}});

  struct Variant {
    std::vector<std::string> options;
    int depth;
  };
  const Variant variants[] = {{{}, 24},          {{"-nocompress"}, 24}, {{"-16bit"}, 16},
                              {{"-16bit", "-nocompress"}, 16}, {{"-32bit"}, 32},
                              {{"-32bit", "-nocompress"}, 32}};
  int n = 0;
  for (const Picture& p : pictures) {
    std::unique_ptr<qsh2tga::Bitmap, void (*)(qsh2tga::Bitmap*)> b(RoadPicture(p.format, p.size),
                                                                    qsh2tga::bitmapFree);
    ASSERT_NE(b, nullptr);
    const std::string qsh = dir / ("shot" + std::to_string(n) + ".qsh");
    ASSERT_TRUE(cv::SaveQsh(qsh, b.get()));
    for (const Variant& v : variants) {
      const std::string out = dir / ("out" + std::to_string(n++));
      std::vector<std::string> args = v.options;
      args.push_back(qsh);
      args.push_back(out);
      SCOPED_TRACE("format " + std::to_string(p.format) + ", " + std::to_string(p.size.width) +
                   " x " + std::to_string(p.size.height) + ", " +
                   ::testing::PrintToString(v.options));
      ASSERT_EQ(cv::RunConverter(dir, args).status, 0);
      auto g = CreateGraphicForFile("x.tga");
      ASSERT_NE(g, nullptr);
      EXPECT_STREQ(g->ClassName(), "TTgaGraphic");
      g->LoadFromFile(out + ".tga");
      EXPECT_EQ(FirstDifference(*g, b.get(), v.depth), "");
    }
  }
}

}  // namespace
