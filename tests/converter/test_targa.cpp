// The TGA writer: header, pixel encodings, the packet rule, buffer boundaries, failing writes;
// and the two TGA readers.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Writes the picture and returns the whole file; `ok` receives targaWrite's result.
Bytes WriteTga(const Bitmap* b, bool compress, int depth, bool* ok = nullptr) {
  TempDir dir;
  KeloFile* f = nullptr;
  EXPECT_TRUE(fileCreate(&f, (dir / "t.tga").c_str()));
  bool r = targaWrite(b, f, compress, false, depth);
  if (ok) *ok = r;
  else EXPECT_TRUE(r);
  return ReadBytes(dir / "t.tga");
}

Bytes Body(const Bytes& tga) { return Bytes(tga.begin() + 18, tga.end()); }

// A one-row format-3 picture whose pixels are named by letters.
struct Row {
  std::map<char, uint16_t> values{{'A', 0x1234}, {'B', 0xF800}, {'C', 0x07E0}, {'D', 0x001F}};
  Bitmap* Make(const std::string& letters) {
    Bytes px;
    for (char l : letters) {
      px.push_back(uint8_t(values[l]));
      px.push_back(uint8_t(values[l] >> 8));
    }
    return MakeBitmap(3, int(letters.size()), 1, px);
  }
  // "01 A B, 00 C": hex bytes, and letters for the encoded bytes of those pixels.
  Bytes Expect(const std::string& text, int depth) {
    std::istringstream in(text);
    std::string token;
    Bytes out;
    while (in >> token) {
      if (token.back() == ',') token.pop_back();
      if (token.size() == 1) {
        Bitmap* one = Make(token);
        uint8_t buf[4];
        uint8_t* end = targaPutPixel(buf, bitmapGetPixel(one, 0, 0), depth);
        out.insert(out.end(), buf, end);
        bitmapFree(one);
      } else {
        out.push_back(uint8_t(std::stoul(token, nullptr, 16)));
      }
    }
    return out;
  }
};

TEST(TargaWrite, PacketRuleWorkedExamples) {
  struct Case {
    std::string pixels, packets;
  };
  const Case cases[] = {
      {"ABC", "01 A B, 00 C"},
      {"ABBC", "01 A B, 00 B, 00 C"},
      {"AAB", "81 A, 00 B"},
      {"ABCCC", "02 A B C, 80 C, 00 C"},
      {"AAAAA", "83 A, 00 A"},
      {std::string(130, 'A'), "FF A, 80 A, 00 A"},
      {"A", "00 A"},
      {"AB", "00 A, 00 B"},
      {"AA", "80 A, 00 A"},
      {"ABABAB", "04 A B A B A, 00 B"},  // alternating: all but the last pixel in one raw packet
      {"BAAAA", "01 B A, 81 A, 00 A"},   // the run stops one short of the last pixel
      {"ABCDDDDA", "03 A B C D, 82 D, 00 A"},  // the raw packet ends with the first D of a pair
  };
  Row row;
  for (int depth : {24, 32, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pixels + " at " + std::to_string(depth));
      Bitmap* b = row.Make(c.pixels);
      EXPECT_EQ(Body(WriteTga(b, true, depth)), row.Expect(c.packets, depth));
      bitmapFree(b);
    }
  }
}

TEST(TargaWrite, RawPacketsHoldAtMost128Pixels) {
  Bytes px;
  for (int i = 0; i < 130; ++i) {
    px.push_back(uint8_t(i));
    px.push_back(0x40);
  }
  Bitmap* b = MakeBitmap(3, 130, 1, px);
  Bytes body = Body(WriteTga(b, true, 24));
  ASSERT_EQ(body.size(), 1 + 128 * 3 + 4 + 4u);
  EXPECT_EQ(body[0], 0x7F);
  EXPECT_EQ(body[1 + 128 * 3], 0x00);
  EXPECT_EQ(body[1 + 128 * 3 + 4], 0x00);
  bitmapFree(b);
}

TEST(TargaWrite, PacketsRunOnAcrossRowEnds) {
  Bitmap* b = MakeBitmap(6, 2, 2);  // format 6: every pixel opaque black
  EXPECT_EQ(Body(WriteTga(b, true, 24)), (Bytes{0x82, 0, 0, 0, 0x00, 0, 0, 0}));
  bitmapFree(b);
}

TEST(TargaWrite, ColoursDifferingOnlyInAlphaOrLowBitsNeverShareARun) {
  // Format 4: 0x7FFF and 0xFFFF are the same colour at 24 bits, with alpha 0 and 0xFF.
  Bitmap* b = MakeBitmap(4, 3, 1, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ(Body(WriteTga(b, true, 24)), (Bytes{0x01, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0x00, 0xF8, 0xF8, 0xF8}));
  bitmapFree(b);
  // Format 3: 0xF800 and 0xF820 differ only in the green bit that 16 bits drop.
  b = MakeBitmap(3, 2, 1, {0x00, 0xF8, 0x20, 0xF8});
  EXPECT_EQ(Body(WriteTga(b, true, 16)), (Bytes{0x00, 0x00, 0xFC, 0x00, 0x00, 0xFC}));
  bitmapFree(b);
}

TEST(TargaWrite, HeaderForEachDepth) {
  Bitmap* b = MakeBitmap(5, 300, 2);
  struct Case {
    int depth;
    bool compress;
    uint8_t type, descriptor;
  };
  for (const Case& c : {Case{24, true, 10, 0x20}, Case{24, false, 2, 0x20}, Case{32, true, 10, 0x28},
                        Case{16, false, 2, 0x20}, Case{15, true, 10, 0x21}}) {
    SCOPED_TRACE(c.depth);
    Bytes tga = WriteTga(b, c.compress, c.depth);
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(Bytes(tga.begin(), tga.begin() + 18),
              (Bytes{0, 0, c.type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0x02, 0x00, uint8_t(c.depth), c.descriptor}));
  }
  bitmapFree(b);
}

TEST(TargaWrite, SixteenBitWords) {
  // Opaque pure red, green and blue in format 3.
  Bitmap* b = MakeBitmap(3, 3, 1, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00});
  EXPECT_EQ(Body(WriteTga(b, false, 16)), (Bytes{0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80}));
  EXPECT_EQ(Body(WriteTga(b, false, 15)), (Bytes{0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80}));
  bitmapFree(b);
  // Alpha 0 leaves bit 15 clear.
  b = MakeBitmap(4, 1, 1, {0xFF, 0x7F});
  EXPECT_EQ(Body(WriteTga(b, false, 16)), (Bytes{0xFF, 0x7F}));
  bitmapFree(b);
}

TEST(TargaWrite, UncompressedRowsTopFirst) {
  Bytes px(24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) px[size_t(y * 12 + 2 * x)] = uint8_t(y * 5 + x);  // blue = 8 * index
  Bitmap* b = MakeBitmap(3, 5, 2, px);
  ASSERT_EQ(b->stride, 12);
  Bytes body = Body(WriteTga(b, false, 24));
  ASSERT_EQ(body.size(), 30u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(body[size_t(3 * i)], uint8_t(8 * i));
    EXPECT_EQ(body[size_t(3 * i + 1)], 0);
    EXPECT_EQ(body[size_t(3 * i + 2)], 0);
  }
  bitmapFree(b);
}

TEST(TargaWrite, ThirtyTwoBitsKeepAlpha) {
  Bitmap* b = MakeBitmap(5, 1, 1, {0xFF, 0x0F});
  EXPECT_EQ(Body(WriteTga(b, false, 32)), (Bytes{0xF0, 0xF0, 0xF0, 0x00}));
  bitmapFree(b);
}

TEST(TargaWrite, EmptyPictureIsTheHeaderOnly) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{9, 0}}) {
    Bitmap* b = MakeBitmap(3, w, h);
    EXPECT_EQ(WriteTga(b, true, 24).size(), 18u);
    EXPECT_EQ(WriteTga(b, false, 24).size(), 18u);
    bitmapFree(b);
  }
}

TEST(TargaWrite, WidestPicture) {
  Bitmap* b = MakeBitmap(6, 65535, 1);
  Bytes tga = WriteTga(b, true, 32);
  EXPECT_EQ(tga[12], 0xFF);
  EXPECT_EQ(tga[13], 0xFF);
  // 511 full runs of 128, one of 126, then the last pixel.
  EXPECT_EQ(tga.size(), 18 + 512 * 5 + 5u);
  bitmapFree(b);
}

// Pictures larger than the output buffer, read back: nothing lost or doubled at the buffer's
// boundaries, in either mode.
TEST(TargaWrite, LargePicturesRoundTrip) {
  for (int format : {1, 3, 4, 5, 6, 7}) {
    for (int depth : {16, 24, 32}) {
      for (bool compress : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "format " << format << " depth " << depth << " rle " << compress);
        Bitmap* b = MakeBitmap(format, 7001, 3);
        // Runs of varying lengths among noise.
        for (int i = 0; i < b->stride * b->height; ++i)
          if ((i / 97) % 3 == 0) b->pixels[i] = uint8_t(i / 500);
        TempDir dir;
        KeloFile* f = nullptr;
        ASSERT_TRUE(fileCreate(&f, (dir / "t.tga").c_str()));
        ASSERT_TRUE(targaWrite(b, f, compress, false, depth));
        ASSERT_TRUE(fileOpenRead(&f, (dir / "t.tga").c_str()));
        Bitmap* back = nullptr;
        ASSERT_TRUE(targaLoad(&back, f, 6));
        fileClose(f);
        int mismatches = 0;
        for (int y = 0; y < b->height; ++y)
          for (int x = 0; x < b->width; ++x) {
            uint8_t want[4], got[4];
            targaPutPixel(want, bitmapGetPixel(b, x, y), depth);
            const uint8_t* p = back->pixels + y * back->stride + 4 * x;
            // targaLoad stores the decoded colour's bytes; encode them again to compare.
            targaPutPixel(got, Color{p[0], p[1], p[2], p[3]}, depth);
            if (std::memcmp(want, got, depth == 24 ? 3 : depth / 8) != 0) ++mismatches;
          }
        EXPECT_EQ(mismatches, 0);
        bitmapFree(back);
        bitmapFree(b);
      }
    }
  }
}

TEST(TargaWrite, RefusesBadArgumentsWithoutWriting) {
  TempDir dir;
  Bitmap* b = MakeBitmap(3, 2, 2);
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileCreate(&f, (dir / "t.tga").c_str()));
  for (int depth : {0, 8, 17, 33}) EXPECT_FALSE(targaWrite(b, f, true, false, depth));
  EXPECT_FALSE(targaWrite(nullptr, f, true, false, 24));
  EXPECT_FALSE(targaWrite(b, nullptr, true, false, 24));
  Bitmap* noPalette = nullptr;
  ASSERT_TRUE(bitmapCreate(&noPalette, 1, 2, 2));
  EXPECT_FALSE(targaWrite(noPalette, f, true, false, 24));
  bitmapFree(noPalette);
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(fileGetCurrentPosition(f), 0u);
  EXPECT_TRUE(fileClose(f));
  bitmapFree(b);
}

TEST(TargaWrite, AFailingWriteIsReported) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Large enough to fail on a write, and small enough to fail only when the stream is flushed.
  for (auto [w, h] : {std::pair{1000, 300}, std::pair{1, 1}}) {
    for (bool compress : {true, false}) {
      Bitmap* b = MakeBitmap(3, w, h);
      KeloFile* f = nullptr;
      ASSERT_TRUE(fileCreate(&f, "/dev/full"));
      EXPECT_FALSE(targaWrite(b, f, compress, false, 24)) << w << " " << compress;
      EXPECT_EQ(FileRegistry::UsedSlots(), 0);  // closed and gone
      bitmapFree(b);
    }
  }
}

// A TGA made by hand: bottom-up rows, an image ID and a colour map to skip.
TEST(TargaLoad, ReadsBottomUpFilesAndSkipsIdAndColourMap) {
  Bytes file{3, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x00, 'i', 'd', 'x', 1, 2, 3, 4, 5, 6};
  // Bottom row first: (0,1) (1,1), then (0,0) (1,0).
  for (uint8_t v : {10, 20, 30, 40}) file.insert(file.end(), {v, uint8_t(v + 1), uint8_t(v + 2)});
  TempDir dir;
  WriteBytes(dir / "h.tga", file);
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileOpenRead(&f, (dir / "h.tga").c_str()));
  Bitmap* b = nullptr;
  ASSERT_TRUE(targaLoad(&b, f, 6));
  fileClose(f);
  ASSERT_EQ(b->width, 2);
  EXPECT_EQ(b->pixels[0], 30);               // (0,0): the third pixel of the file
  EXPECT_EQ(b->pixels[b->stride + 4], 20);   // (1,1): the second
  EXPECT_EQ(b->pixels[3], 0xFF);             // 24 bits are opaque
  bitmapFree(b);
}

TEST(TargaLoad, RefusesWhatItCannotRead) {
  const Bytes header{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 24, 0x20};
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes colourMapped = header;
  colourMapped[2] = 1;
  Bytes eightBit = header;
  eightBit[16] = 8;
  const Case cases[] = {
      {"short header", Bytes(header.begin(), header.begin() + 17)},
      {"colour-mapped", colourMapped},
      {"8 bits", eightBit},
      {"packets end early", Cat({header, {0x81, 1, 2, 3}})},
      {"run without its pixel", Cat({header, {0x82, 1, 2}})},
      // A header of 32000 x 32000 whose file holds a few packets: refused before the picture
      // (gigabytes) is made for it.
      {"far more pixels than the file holds",
       [&] {
         Bytes big = Cat({header, {0xFF, 1, 2, 3, 0xFF, 4, 5, 6}});
         big[12] = big[14] = 0x00, big[13] = big[15] = 0x7D;
         return big;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "bad.tga", c.bytes);
    KeloFile* f = nullptr;
    ASSERT_TRUE(fileOpenRead(&f, (dir / "bad.tga").c_str()));
    Bitmap* b = nullptr;
    EXPECT_FALSE(targaLoad(&b, f, 5));
    EXPECT_EQ(b, nullptr);
    fileClose(f);
  }
}

TEST(TargaLoad, SixteenBitReaderInvertsBit15) {
  Bitmap* src = MakeBitmap(4, 3, 1, {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80});
  TempDir dir;
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileCreate(&f, (dir / "w.tga").c_str()));
  ASSERT_TRUE(targaWrite(src, f, true, false, 16));
  ASSERT_TRUE(fileOpenRead(&f, (dir / "w.tga").c_str()));
  Bitmap* b = nullptr;
  ASSERT_TRUE(targaLoad16(&b, f));
  fileClose(f);
  EXPECT_EQ(b->format, 4);
  // The words as written (bit 15 from alpha) with bit 15 flipped.
  EXPECT_EQ(Bytes(b->pixels, b->pixels + 6), (Bytes{0x34, 0x92, 0xFF, 0x7F, 0x00, 0x00}));
  bitmapFree(b);
  bitmapFree(src);
}

}  // namespace
}  // namespace qsh2tga::testing
