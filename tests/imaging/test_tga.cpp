// TTgaGraphic and the codec adapter: registrations, loading into each picture format, a TGA
// inside a larger stream, the adapter's messages, saving each picture format, and files by name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "RiVov.h"
#include "Screen.h"
#include "VeZizOd.h"
#include "test_tga_files.h"
#include "test_pictures.h"

namespace {

using testpics::ReadBytes;
using testpics::Written;

using tgatest::Bytes;
using tgatest::HeaderBytes;
using tgatest::TgaHeaderSpec;

// A 3 x 2 true-colour picture in converter form: run-length, 24 bits, top-left origin, with a
// run that crosses the row end. Top row: A A A; bottom row: A B C.
constexpr uint32_t kA = 0x102030, kB = 0x405060, kC = 0x708090;
Bytes ConverterStyleTga() {
  TgaHeaderSpec spec;
  // Type 10 is run-length true colour, and bit 5 of the descriptor (0x20) says that the top row
  // comes first.
  spec.image_type = 10;
  spec.width = 3;
  spec.height = 2;
  spec.descriptor = 0x20;
  Bytes file = HeaderBytes(spec);
  // 0x83 is a run of (0x83 & 0x7F) + 1 = 4 pixels, the whole top row and the first pixel of the
  // bottom one. 0x01 announces two literal pixels. Colours are stored blue first, so 30 20 10 is
  // 0x102030. Header and packets make 18 + 4 + 7 = 29 bytes.
  tgatest::Append(file, {0x83, 0x30, 0x20, 0x10, 0x01, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70});
  return file;
}

// The exception's class and message, so that a test checks both at once.
std::string MessageOf(const std::function<void()>& f) {
  // Handlers are tried in order, so the general platform::Exception has to come last or it could
  // hide the specific classes. An exception outside these four passes through to the caller.
  try {
    f();
  } catch (const EBmcError& e) {
    return "EBmcError: " + e.Message();
  } catch (const ETgaError& e) {
    return "ETgaError: " + e.Message();
  } catch (const EZodozuduError& e) {
    return "EZodozuduError: " + e.Message();
  } catch (const platform::Exception& e) {
    return "Exception: " + e.Message();
  }
  // A call that succeeds returns this text, which equals none of the expected messages, so a
  // missing error fails the comparison.
  return "no exception";
}

TEST(TgaGraphic, RegistersItsThreeExtensions) {
  // The lookup must ignore case and accept a path with a directory as well as a bare file pattern.
  for (const char* name : {"x.tga", "X.TGA", "shot.Vst", "a/b.afi", "*.AFI"})
    EXPECT_EQ(GraphicClassForFile(name), TTgaGraphic::StaticClass()) << name;
  // The list keeps the order of registration, so the comparison below also catches a reordered,
  // repeated or extra entry.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& f : platform::TPicture::FileFormats())
    if (f.GraphicClass == TTgaGraphic::StaticClass()) seen.emplace_back(f.Extension, f.Description);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"TGA", "Truevision Targa"}, {"VST", "Truevision Vista"}, {"AFI", "Truevision Targa"}};
  EXPECT_EQ(seen, expected);
  auto g = CreateGraphicForFile("picture.Vst");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->ClassName(), "TTgaGraphic");
}

TEST(TgaGraphic, LoadsTheConvertersOutputTopRowAtTheTop) {
  TTgaGraphic g;
  ReadBytes(g, ConverterStyleTga());
  ASSERT_EQ(g.ImageFormat, ifRgb24);
  ASSERT_EQ(g.Width(), 3);
  ASSERT_EQ(g.Height(), 2);
  // The fourth pixel of the run is the A at the start of the second row; a decoder that ends runs
  // at the row end would misplace everything after it.
  const uint32_t expected[2][3] = {{kA, kA, kA}, {kA, kB, kC}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(g.Pixels(x, y), expected[y][x]) << x << "," << y;
  // A TGA carries no resolution: the screen's.
  EXPECT_EQ(g.XDpi(), platform::ScreenLogicalDpiX());
  EXPECT_EQ(g.YDpi(), platform::ScreenLogicalDpiY());
}

TEST(TgaGraphic, ColourMappedAndGreyFilesLoadAs256Colours) {
  // Type 1 is colour-mapped and 3 is grey, both uncompressed; only the first needs the map fields
  // in the header.
  for (uint8_t type : {1, 3}) {
    TgaHeaderSpec spec;
    spec.image_type = type;
    spec.depth = 8;
    spec.width = 2;
    if (type == 1) {
      spec.colormap_type = 1;
      spec.entry_size = 24;
      // The map holds entries 1 and 2 only. Its first three bytes are entry 1, the next three
      // entry 2, so pixel value 2 finds 06 05 04, which is 0x040506 since blue comes first.
      // Ignoring the first entry's offset would put that colour at index 1.
      spec.first_entry = 1;
      spec.map_length = 2;
    }
    Bytes file = HeaderBytes(spec);
    if (type == 1) tgatest::Append(file, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04});
    tgatest::Append(file, {2, 200});
    TTgaGraphic g;
    ReadBytes(g, file);
    // A grey file also arrives as ifColor256 and not as ifGray256; its greyness lies in the
    // palette, where entry i is (i, i, i).
    ASSERT_EQ(g.ImageFormat, ifColor256) << int(type);
    EXPECT_EQ(g.LogPalette.palVersion, 0x300);
    EXPECT_EQ(g.LogPalette.palNumEntries, 256);
    EXPECT_EQ(g.PaletteIndex(0, 0), 2);
    EXPECT_EQ(g.PaletteIndex(1, 0), 200);
    if (type == 1) {
      EXPECT_EQ(g.Pixels(0, 0), 0x040506u);
      EXPECT_EQ(g.Pixels(1, 0), 0u);  // entries the map does not hold are black
    } else {
      for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = g.LogPalette.palPalEntry[i];
        ASSERT_TRUE(e.peRed == i && e.peGreen == i && e.peBlue == i && e.peFlags == 0) << i;
      }
    }
  }
}

TEST(TgaGraphic, ATgaInsideALargerStreamLoadsLikeTheFileAlone) {
  const Bytes file = ConverterStyleTga();
  // The filler ahead of the file makes any offset counted from the start of the stream land on
  // 0xEE bytes and not on the header.
  Bytes bigger(100, 0xEE);
  tgatest::Append(bigger, file);
  TMemoryStream s(bigger.data(), static_cast<int64_t>(bigger.size()));
  s.SetPosition(100);
  TTgaGraphic inside, alone;
  inside.ImageToLoad = 2;  // a TGA holds one image, which is always loaded
  inside.ReadFromStream(s);
  ReadBytes(alone, file);
  ASSERT_EQ(inside.Width(), alone.Width());
  ASSERT_EQ(inside.Height(), alone.Height());
  EXPECT_EQ(std::memcmp(inside.Bits, alone.Bits, alone.RowBytes * alone.Height()), 0);

  // A stream positioned at or past its end holds no TGA.
  s.SetPosition(static_cast<int64_t>(bigger.size()) + 5);
  TTgaGraphic none;
  EXPECT_EQ(MessageOf([&] { none.ReadFromStream(s); }), "EBmcError: bmc_read_header failed.");
}

TEST(TgaGraphic, FailuresArriveAsEBmcErrorWithTheAdaptersMessages) {
  TgaHeaderSpec bad_type;
  bad_type.image_type = 4;
  TgaHeaderSpec short_map;
  short_map.image_type = 1;
  short_map.depth = 8;
  short_map.colormap_type = 1;
  short_map.entry_size = 24;
  short_map.map_length = 4;
  // Four entries of three bytes need 12 bytes, but only 5 follow the header, so the failure comes
  // while the map is read, before any pixel.
  Bytes map_cut = HeaderBytes(short_map);
  map_cut.insert(map_cut.end(), 5, 0);
  Bytes rle_cut = ConverterStyleTga();
  rle_cut.resize(rle_cut.size() - 7);  // ends before the second packet's header

  struct FailCase {
    const char* what;
    Bytes file;
    const char* message;
  };
  const FailCase cases[] = {
      {"empty", {}, "bmc_read_header failed."},
      {"image type 4", HeaderBytes(bad_type), "bmc_read_header failed."},
      {"colour map cut short", map_cut, "bmc_read_header failed."},
      {"pixels cut short", rle_cut, "bmc_read_data failed."},
  };
  for (const FailCase& c : cases) {
    TTgaGraphic g;
    // A good picture is loaded first, so that the checks after the failure can tell whether it was
    // kept or replaced.
    ReadBytes(g, ConverterStyleTga());
    EXPECT_EQ(MessageOf([&] { ReadBytes(g, c.file); }), std::string("EBmcError: ") + c.message)
        << c.what;
    // The message tells which stage failed, and with it what the picture holds afterwards: a
    // header failure comes before the new image is made, a data failure after it.
    if (std::string(c.message) == "bmc_read_data failed.") {
      // The new image stays, with the rows read so far: the top row's run arrived.
      EXPECT_EQ(g.Width(), 3);
      EXPECT_EQ(g.Pixels(0, 0), kA);
    } else {
      // Refused before the new image: the old picture is untouched.
      EXPECT_EQ(g.Width(), 3) << c.what;
      EXPECT_EQ(g.Pixels(2, 1), kC) << c.what;
    }
  }
}

TEST(TgaGraphic, SavesTrueColourAndEightBitPicturesAndLoadsThemBack) {
  TTgaGraphic rgb;
  ReadBytes(rgb, ConverterStyleTga());
  const Bytes saved = Written(rgb);
  ASSERT_GE(saved.size(), 18u);
  EXPECT_EQ(saved[2], 2);     // uncompressed true colour
  EXPECT_EQ(saved[16], 24);
  EXPECT_EQ(saved[17], 0);    // bottom row first
  // The file is an 18-byte header and two rows of 3 x 3 bytes, with no row padding and nothing
  // after the pixels.
  EXPECT_EQ(saved.size(), 18u + 2 * 9);
  TTgaGraphic back;
  ReadBytes(back, saved);
  ASSERT_EQ(back.ImageFormat, ifRgb24);
  // The source had its top row first and the saved file has its bottom row first, so equal bits
  // show that both origins lead to the same layout in memory.
  EXPECT_EQ(std::memcmp(back.Bits, rgb.Bits, rgb.RowBytes * 2), 0);

  // A grey picture becomes a colour-mapped file whose map is its grey palette.
  TDibGraphic source;
  source.NewImage(5, 3, ifGray256, nullptr, 0, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) source.SetPaletteIndex(x, y, 40 * y + x);
  TTgaGraphic grey;
  grey.CopyFrom(&source);
  ASSERT_EQ(grey.ImageFormat, ifGray256);
  const Bytes grey_file = Written(grey);
  EXPECT_EQ(grey_file[1], 1);
  EXPECT_EQ(grey_file[2], 1);
  EXPECT_EQ(grey_file[7], 24);
  // The map follows the 18-byte header with three bytes per entry, so entry 77 starts at byte 249.
  // In a grey map its bytes all equal the index.
  EXPECT_EQ(grey_file[18 + 3 * 77], 77);
  TTgaGraphic grey_back;
  ReadBytes(grey_back, grey_file);
  // The format does not survive the round trip: the file says colour-mapped, so the grey picture
  // returns as ifColor256 with the same indexes and a grey palette.
  ASSERT_EQ(grey_back.ImageFormat, ifColor256);
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = grey_back.LogPalette.palPalEntry[i];
    ASSERT_TRUE(e.peRed == i && e.peGreen == i && e.peBlue == i) << i;
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(grey_back.PaletteIndex(x, y), 40 * y + x);
}

TEST(TgaGraphic, OneAndFourBitPicturesAreRefusedBeforeWriting) {
  for (TImageFormat f : {ifBlackWhite, ifGray16, ifColor16}) {
    TDibGraphic source;
    source.NewImage(4, 4, f, nullptr, 0, 0);
    TTgaGraphic g;
    // The copy takes over the source's format without converting it, which is how a TGA graphic
    // comes to hold a picture that it cannot save.
    g.CopyFrom(&source);
    TMemoryStream s;
    EXPECT_EQ(MessageOf([&] { g.WriteToStream(s); }),
              "ETgaError: TARGA image must be true color or 8 bit with palette")
        << int(f);
    // The format has to be checked before the header is written, or a refused save would leave a
    // broken file behind.
    EXPECT_EQ(s.Size(), 0);
  }
}

TEST(TgaGraphic, AStreamThatCannotTakeThePictureFailsTheSave) {
  TTgaGraphic g;
  ReadBytes(g, ConverterStyleTga());
  // The complete file has 18 + 18 = 36 bytes, so each limit falls short of it: at the very start,
  // right after the header, and 12 bytes into the pixels.
  for (int64_t limit : {0, 18, 30}) {
    tgatest::LimitedStream s(limit);
    EXPECT_EQ(MessageOf([&] { g.WriteToStream(s); }), "EBmcError: bmc_write failed.") << limit;
  }
}

TEST(TgaGraphic, FilesByNameWithEveryExtension) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("tga_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TTgaGraphic original;
  ReadBytes(original, ConverterStyleTga());
  for (const char* name : {"a.tga", "b.VST", "c.Afi"}) {
    const std::string path = (dir / name).string();
    // Writer and reader are both made from the file name alone, so every extension has to lead to
    // a working class in both directions.
    auto writer = CreateGraphicForFile(path);
    writer->CopyFrom(&original);
    writer->SaveToFile(path);
    auto reader = CreateGraphicForFile(path);
    reader->LoadFromFile(path);
    ASSERT_EQ(reader->Width(), 3) << name;
    EXPECT_EQ(std::memcmp(reader->Bits, original.Bits, original.RowBytes * 2), 0) << name;
  }
  fs::remove_all(dir);
}

// ---- the adapter itself ------------------------------------------------------------------------

// A stream that fails the test when it is touched at all.
class UntouchableStream : public platform::TStream {
 public:
  int64_t Read(void*, int64_t) override { return touched(); }
  int64_t Write(const void*, int64_t) override { return touched(); }
  // Seeking counts as touching too, so code that moves the stream before it has checked its
  // arguments is caught.
  int64_t Seek(int64_t, TSeekOrigin) override { return touched(); }

 private:
  // The failure is recorded without throwing, and 0 is returned so that the caller can carry on to
  // its own error, which is then checked as well.
  int64_t touched() {
    ADD_FAILURE() << "the stream was touched";
    return 0;
  }
};

TEST(CodecAdapter, UnknownExtensionsFailBeforeTheStreamIsTouched) {
  UntouchableStream s;
  TTgaGraphic g;
  EXPECT_EQ(MessageOf([&] { BmcLoadFromStream(s, g, "File.jpg", ""); }),
            "EBmcError: bmc_guess_filetype failed.");
  EXPECT_EQ(MessageOf([&] { BmcSaveToStream(s, g, "File"); }),
            "EBmcError: bmc_guess_filetype failed.");
  // Here the extension is known but the format is one past the last, and this too must be refused
  // before the stream is used. The error arrives as an EBmcError, the class the adapter uses for
  // its other failures.
  g.ImageFormat = static_cast<TImageFormat>(6);
  EXPECT_EQ(MessageOf([&] { BmcSaveToStream(s, g, "File.tga"); }),
            "EBmcError: Internal error: Invalid image format");
}

TEST(CodecAdapter, PaletteConversions) {
  BmcRgb bmc[256];
  // The channels differ by one so that a swap is visible; the casts wrap, so entry 255 is (255, 0,
  // 1).
  for (int i = 0; i < 256; ++i) bmc[i] = BmcRgb{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
  LOGPALETTE record;
  // Filling the record with 0xCC shows any field that the conversion leaves unwritten, such as the
  // flags or the entries past the count.
  std::memset(&record, 0xCC, sizeof record);
  BmcPaletteToLogPalette(bmc, 16, record);
  EXPECT_EQ(record.palVersion, 0x300);
  EXPECT_EQ(record.palNumEntries, 16);
  EXPECT_EQ(record.palPalEntry[15].peRed, 15);
  EXPECT_EQ(record.palPalEntry[15].peGreen, 16);
  EXPECT_EQ(record.palPalEntry[15].peBlue, 17);
  EXPECT_EQ(record.palPalEntry[15].peFlags, 0);
  for (int i = 16; i < 256; ++i) {
    const PALETTEENTRY& e = record.palPalEntry[i];
    ASSERT_TRUE(e.peRed == 0 && e.peGreen == 0 && e.peBlue == 0 && e.peFlags == 0) << i;
  }

  std::memset(bmc, 0xCC, sizeof bmc);
  // The record still holds colours in entries 2 to 15, so a zero in entry 2 of the result shows
  // that the count decides what is copied and that the rest is cleared.
  record.palNumEntries = 2;
  LogPaletteToBmcPalette(record, bmc);
  EXPECT_EQ(bmc[1].red, 1);
  EXPECT_EQ(bmc[1].blue, 3);
  EXPECT_EQ(bmc[2].red, 0);
  EXPECT_EQ(bmc[255].green, 0);
  // The count must be capped before the copy, or entries 256 to 299 would be read and written past
  // the end of both arrays.
  record.palNumEntries = 300;  // more than a record holds: only 256 are read
  LogPaletteToBmcPalette(record, bmc);
  EXPECT_EQ(bmc[255].red, 0);
}

}  // namespace
