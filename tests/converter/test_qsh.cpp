// QSH files: the chunk reader's rules and bitmapLoad's checks, on files made with bitmapSave and
// on valid files with one named change.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Builds QSH files byte by byte and checks what the loader accepts, what it refuses and what the
// writer produces. A file is a BMAP container holding a BMHD chunk with the picture's measures, a
// CMAP palette for the formats that need one, and DATA with the rows. Bmhd, Chunk and Bmap
// assemble such files, so that a test can leave out, reorder or damage one part and keep the rest
// valid. The last tests drive the chunk reader and writer directly, without a bitmap. The 44 below
// is 12 + 14 + 2 for BMHD with padding and 12 + 4 for DATA.
const Bytes kWorkedExample{
    0x50, 0x41, 0x4D, 0x42, 0, 0, 0, 0, 0x2C, 0, 0, 0,                                   // BMAP, 44
    0x44, 0x48, 0x4D, 0x42, 0, 0, 0, 0, 0x0E, 0, 0, 0,                                   // BMHD, 14
    0x03, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x00, 0x20, 0x20,                 // 2 x 1, format 3
    0x41, 0x54, 0x41, 0x44, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00,           // DATA
};

// The fields take 1 + 4 + 4 + 4 + 1 = 14 bytes, and two blanks pad them to 16. As first chunk of a
// BMAP this puts the format at offset 24, width at 25, height at 29, rowBytes at 33 and the
// compression byte at 37; a DATA chunk behind it starts at 40 with its length at 48.
Bytes Bmhd(int format, int32_t w, int32_t h, int32_t rowBytes, uint8_t compressed = 0) {
  Bytes d{uint8_t(format)};
  Put32(d, uint32_t(w));
  Put32(d, uint32_t(h));
  Put32(d, uint32_t(rowBytes));
  d.push_back(compressed);
  return Cat({ChunkHeader(KIFF_BMHD, 0, 14), d, {0x20, 0x20}});
}

// The header states the length without padding: three bytes of data give length 3 but occupy four.
Bytes Chunk(uint32_t id, const Bytes& data) {
  Bytes padded = data;
  while (padded.size() % 4) padded.push_back(0x20);
  return Cat({ChunkHeader(id, 0, int32_t(data.size())), padded});
}

// A container's length does include the headers and the padding of the chunks inside it.
Bytes Bmap(const Bytes& inside) { return Cat({ChunkHeader(KIFF_BMAP, 0, int32_t(inside.size())), inside}); }

// 16 entries of four bytes; entry n is 12n, 12n + 3, 12n + 6, 12n + 9, so a wrong entry or a
// swapped byte changes the colour.
Bytes PaletteBytes() {
  Bytes p;
  for (int i = 0; i < 64; ++i) p.push_back(uint8_t(i * 3));
  return p;
}

TEST(QshLoad, TheWorkedExample) {
  Bitmap* b = LoadQshBytes(kWorkedExample);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->format, 3);
  EXPECT_EQ(b->width, 2);
  EXPECT_EQ(b->height, 1);
  EXPECT_EQ(b->stride, 4);
  // The bytes 00 F8 are the little-endian value 0xF800, whose top five bits fill the third
  // component. They are shifted up without filling the low bits, so the maximum is 0xF8 and not
  // 0xFF.
  EXPECT_EQ(bitmapGetPixel(b, 0, 0), (Color{0, 0, 0xF8, 0xFF}));
  EXPECT_EQ(bitmapGetPixel(b, 1, 0), (Color{0xF8, 0, 0, 0xFF}));
  bitmapFree(b);
}

TEST(QshSave, WritesTheWorkedExample) {
  Bitmap* b = MakeBitmap(3, 2, 1, {0x00, 0xF8, 0x1F, 0x00});
  EXPECT_EQ(QshBytes(b), kWorkedExample);
  bitmapFree(b);
}

TEST(QshSave, RoundTripOfEveryFormat) {
  // Formats 0 to 2 carry a palette, the others must come back without one.
  for (int format = 0; format <= 7; ++format) {
    SCOPED_TRACE(format);
    Bitmap* b = MakeBitmap(format, 13, 7);
    Bytes file = QshBytes(b);
    EXPECT_EQ(file.size() % 4, 0u);
    Bitmap* back = LoadQshBytes(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format, format);
    EXPECT_EQ(back->width, 13);
    EXPECT_EQ(back->height, 7);
    ASSERT_EQ(back->stride, b->stride);
    EXPECT_EQ(Bytes(back->pixels, back->pixels + back->stride * 7), Bytes(b->pixels, b->pixels + b->stride * 7));
    EXPECT_EQ(back->palette != nullptr, format <= 2);
    if (format <= 2) {
      EXPECT_EQ(std::memcmp(back->palette, b->palette, sizeof(Palette)), 0);
    }
    bitmapFree(back);
    bitmapFree(b);
  }
}

TEST(QshLoad, PaletteEntriesInFileOrder) {
  // The high half of a byte is the left pixel, so the indexes are 0, 1 and 2. Pixel 2 uses entry
  // 2, the bytes 8 to 11 of the palette: 24, 27, 30, 33.
  Bytes data{0x01, 0x23, 0, 0};
  Bitmap* b = LoadQshBytes(Bmap(Cat({Bmhd(1, 3, 1, 4), Chunk(KIFF_CMAP, PaletteBytes()), Chunk(KIFF_DATA, data)})));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(bitmapGetPixel(b, 0, 0), (Color{0, 3, 6, 9}));
  EXPECT_EQ(bitmapGetPixel(b, 1, 0), (Color{12, 15, 18, 21}));
  EXPECT_EQ(bitmapGetPixel(b, 2, 0), (Color{24, 27, 30, 33}));
  bitmapFree(b);
}

TEST(QshLoad, AcceptedVariants) {
  const Bytes data(8, 0x42);
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes unpaddedEnd = Bmap(Cat({Bmhd(3, 2, 1, 3), Chunk(KIFF_DATA, {1, 2, 3})}));
  unpaddedEnd.pop_back();  // the last chunk's padding may be missing at the end of the file
  // Offset 8 is the low byte of the container's length, which has to shrink with the file, from 44
  // to 43.
  unpaddedEnd[8] -= 1;
  // Each row in the file has 6 bytes, while the picture in memory uses 8.
  Bytes smallerRows = Bmap(Cat({Bmhd(3, 3, 2, 6), Chunk(KIFF_DATA, Bytes(12, 7))}));  // stride 8
  // In the case with two BMHD chunks, DATA has 8 bytes, right for 2 x 2 but far too short for the
  // 9 x 9 of the first, so it loads only if the second one counts.
  const Case cases[] = {
      {"unknown chunk between BMHD and DATA",
       Bmap(Cat({Bmhd(3, 2, 2, 4), Chunk(kiffId('X', 'T', 'R', 'A'), {1, 2, 3, 4, 5}), Chunk(KIFF_DATA, data)}))},
      {"no DATA", Bmap(Bmhd(6, 3, 2, 12))},
      {"bytes after the container", Cat({Bmap(Cat({Bmhd(3, 2, 2, 4), Chunk(KIFF_DATA, data)})), Bytes(9, 0xEE)})},
      {"type fields are not checked", [&] {
         Bytes f = Bmap(Cat({Bmhd(3, 2, 2, 4), Chunk(KIFF_DATA, data)}));
         f[4] = 0x77;
         return f;
       }()},
      {"second BMHD replaces the first", Bmap(Cat({Bmhd(6, 9, 9, 36), Bmhd(3, 2, 2, 4), Chunk(KIFF_DATA, data)}))},
      {"rows shorter than the stride", smallerRows},
      {"an empty picture as its writer stores it", [] {
         Bitmap* empty = MakeBitmap(3, 0, 4);
         Bytes f = QshBytes(empty);
         bitmapFree(empty);
         return f;
       }()},
      {"the last chunk's padding missing at the end of the file", unpaddedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap* b = LoadQshBytes(c.file);
    EXPECT_NE(b, nullptr);
    bitmapFree(b);
  }
  // What no DATA filled is zero.
  Bitmap* b = LoadQshBytes(Bmap(Bmhd(6, 3, 2, 12)));
  ASSERT_NE(b, nullptr);
  // Two rows of 12 bytes.
  EXPECT_EQ(Bytes(b->pixels, b->pixels + 24), Bytes(24, 0));
  bitmapFree(b);
  b = LoadQshBytes(smallerRows);
  ASSERT_NE(b, nullptr);
  // The file's 12 bytes go in as one piece from the start, not row by row, so the four bytes left
  // over are at the end.
  EXPECT_EQ(Bytes(b->pixels, b->pixels + 16), Cat({Bytes(12, 7), Bytes(4, 0)}));  // rows without gaps
  bitmapFree(b);
}

TEST(QshLoad, RejectedFiles) {
  const Bytes data(8, 0x42);
  const Bytes good = Bmap(Cat({Bmhd(3, 2, 2, 4), Chunk(KIFF_DATA, data)}));
  // If the unchanged file did not load, the refusals below would prove nothing.
  Bitmap* loads = LoadQshBytes(good);
  ASSERT_NE(loads, nullptr);
  bitmapFree(loads);
  // Overwrites bytes of a copy of good at a given offset and keeps the size, so each case differs
  // from a valid file in one field. Offsets are those of the layout described at Bmhd.
  auto with = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
    Bytes f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(offset));
    return f;
  };
  // The container's length of 12 + 14 + 20 is right for these bytes; only the two blanks after
  // BMHD are absent, so the next header is not where the reader looks for it.
  Bytes noPadding = Cat({ChunkHeader(KIFF_BMAP, 0, 12 + 14 + 20), ChunkHeader(KIFF_BMHD, 0, 14),
                         Bytes{3, 2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0}, Chunk(KIFF_DATA, data)});
  struct Case {
    const char* what;
    Bytes file;
  };
  // Numbers are little-endian: 00 00 01 00 is a width of 65,536, one too many, and F8 FF FF FF is
  // a length of -8. DATA must match rowBytes x height, so 7 bytes for 2 rows of 4 are refused.
  // 65,535 x 0x40000000 does not fit in 32 bits, so that product must not be trusted after
  // wrapping.
  const Case cases[] = {
      {"another first chunk", with(0, {'X'})},
      {"BMHD without its padding", noPadding},
      {"no BMHD", Bmap(Chunk(KIFF_DATA, data))},
      {"BMAP of length 0", Bmap({})},
      {"BMAP of negative length", with(8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"format 8", with(24, {8})},
      {"width above 65535", with(25, {0x00, 0x00, 0x01, 0x00})},
      {"negative height", with(29, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"compressed", with(37, {1})},
      {"BMHD length 13", with(20, {13})},
      {"rowBytes above the stride", with(33, {5})},
      {"DATA one byte short", Bmap(Cat({Bmhd(3, 2, 2, 4), Chunk(KIFF_DATA, Bytes(7, 1))}))},
      {"DATA before BMHD", Bmap(Cat({Chunk(KIFF_DATA, data), Bmhd(3, 2, 2, 4)}))},
      {"sub-chunk longer than its container", with(48, {0x09})},
      {"sub-chunk of negative length", with(48, {0xF8, 0xFF, 0xFF, 0xFF})},
      {"truncated DATA", Bytes(good.begin(), good.end() - 3)},
      {"only a header", Bytes(good.begin(), good.begin() + 12)},
      {"format 1 without CMAP", Bmap(Cat({Bmhd(1, 2, 2, 4), Chunk(KIFF_DATA, data)}))},
      {"CMAP before BMHD", Bmap(Cat({Chunk(KIFF_CMAP, PaletteBytes()), Bmhd(1, 2, 2, 4), Chunk(KIFF_DATA, data)}))},
      {"CMAP in format 3", Bmap(Cat({Bmhd(3, 2, 2, 4), Chunk(KIFF_CMAP, PaletteBytes()), Chunk(KIFF_DATA, data)}))},
      {"CMAP of 60 bytes", Bmap(Cat({Bmhd(1, 2, 2, 4), Chunk(KIFF_CMAP, Bytes(60, 1)), Chunk(KIFF_DATA, data)}))},
      {"rowBytes x height overflowing", Bmap(Cat({Bmhd(6, 65535, 65535, 0x40000000), Chunk(KIFF_DATA, data)}))},
      {"huge picture", Bmap(Bmhd(6, 65535, 65535, 262140))},
      // 4 GB declared by a 40-byte file: refused before anything is allocated.
      {"header alone above 1 GiB", Bmap(Bmhd(7, 65535, 16000, 262140))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap* b = LoadQshBytes(c.file);
    EXPECT_EQ(b, nullptr);
    // Also runs with the null pointer that each case expects, so bitmapFree must accept it.
    bitmapFree(b);
  }
}

TEST(QshLoad, LoadIntoAnExistingBitmap) {
  Bitmap* target = MakeBitmap(3, 2, 2);
  Bitmap* source = MakeBitmap(3, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  TempDir dir;
  ASSERT_TRUE(SaveQsh(dir / "s.qsh", source));
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileOpenRead(&f, (dir / "s.qsh").c_str()));
  EXPECT_TRUE(bitmapLoadInto(target, f));
  fileClose(f);
  EXPECT_EQ(Bytes(target->pixels, target->pixels + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // A file whose rows do not fit the picture is refused, not written past it.
  Bitmap* small = MakeBitmap(3, 2, 1);
  ASSERT_TRUE(fileOpenRead(&f, (dir / "s.qsh").c_str()));
  EXPECT_FALSE(bitmapLoadInto(small, f));
  fileClose(f);
  bitmapFree(small);
  bitmapFree(source);
  bitmapFree(target);
}

// bitmapLoad takes a file's rows mapped where they fill the picture: the picture stays its own
// (changing it leaves the file as it was) and outlives the file being closed and deleted.
TEST(QshLoad, ALoadedPictureIsItsOwnAfterTheFileIsGone) {
  // At two bytes a pixel this is at least 5,120 bytes, more than one page of 4,096.
  Bitmap* source = MakeBitmap(3, 64, 40);
  TempDir dir;
  ASSERT_TRUE(SaveQsh(dir / "m.qsh", source));
  const Bytes file = ReadBytes(dir / "m.qsh");
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileOpenRead(&f, (dir / "m.qsh").c_str()));
  Bitmap* b = nullptr;
  ASSERT_TRUE(bitmapLoad(&b, f));
  // Done while the file is still open, so a mapping shared with the file would show up in the
  // comparison that follows. The colour uses only bits that format 3 keeps, so it reads back
  // unchanged.
  bitmapSetPixel(b, Color{0xF8, 0xFC, 0xF8, 0xFF}, 5, 7);
  EXPECT_EQ(ReadBytes(dir / "m.qsh"), file);
  fileClose(f);
  std::filesystem::remove(dir / "m.qsh");
  EXPECT_EQ(bitmapGetPixel(b, 5, 7), (Color{0xF8, 0xFC, 0xF8, 0xFF}));
  // A neighbour that was never written to must also stay readable without the file.
  EXPECT_EQ(bitmapGetPixel(b, 6, 7), bitmapGetPixel(source, 6, 7));
  bitmapFree(b);
  bitmapFree(source);
}

// A chunk reader with a default entry and a nested container, beyond what bitmapLoad uses.
struct Seen {
  std::vector<uint32_t> ids;
};
// Handlers are called with the file at the chunk's header, so header and data have to be passed
// over. The padding is left to the parser: for 5 bytes of data this stops 3 bytes before the next
// chunk.
success Record(void* context, uint32_t id, uint32_t, int32_t length, KeloFile* file) {
  static_cast<Seen*>(context)->ids.push_back(id);
  return fileSeekFromCurrent(file, int32_t(kKiffHeaderSize) + length);
}

TEST(Kiff, DefaultEntryAndNestedContainers) {
  const uint32_t kList = kiffId('L', 'I', 'S', 'T'), kA = kiffId('A', 'A', 'A', 'A'), kB = kiffId('B', 'B', 'B', 'B');
  Bytes inner = Cat({Chunk(kA, {1}), Chunk(kB, {1, 2})});
  Bytes file = Bmap(Cat({Chunk(kA, {9, 9, 9, 9, 9}), Chunk(kList, inner), Chunk(kB, {})}));
  TempDir dir;
  WriteBytes(dir / "k", file);
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileOpenRead(&f, (dir / "k").c_str()));
  // An entry without a handler marks a container to descend into with the same list, and id 0
  // takes whatever is not listed. LIST itself is therefore not recorded, and kB reaches Record
  // only through the last entry, once inside the list and once, empty, after it.
  const KiffParseEntry list[] = {{kA, Record}, {kList, nullptr}, {0, Record}};
  Seen seen;
  EXPECT_TRUE(kiffParseContainer(&seen, list, 3, f));
  EXPECT_EQ(seen.ids, (std::vector<uint32_t>{kA, kA, kB, kB}));
  fileClose(f);
}

TEST(Kiff, AHandlerThatDoesNotConsumeItsChunkFailsTheParse) {
  auto lazy = [](void*, uint32_t, uint32_t, int32_t, KeloFile* file) -> success {
    // Skips only the 12-byte header and reports success; the four data bytes left over must make
    // the parse fail.
    return fileSeekFromCurrent(file, 12);
  };
  const uint32_t kA = kiffId('A', 'A', 'A', 'A');
  TempDir dir;
  WriteBytes(dir / "k", Bmap(Chunk(kA, {1, 2, 3, 4})));
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileOpenRead(&f, (dir / "k").c_str()));
  const KiffParseEntry list[] = {{kA, lazy}};
  EXPECT_FALSE(kiffParseContainer(nullptr, list, 1, f));
  fileClose(f);
}

TEST(Kiff, WritingPadsWithBlanks) {
  TempDir dir;
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileCreate(&f, (dir / "w").c_str()));
  kiffChunk c;
  // No length is given here, so kiffEndChunk has to fill it in, using what c has kept since the
  // start: 12 + 3 + 1 = 16. The inner chunk still states 3, without its blank.
  ASSERT_TRUE(kiffStartChunk(f, &c, KIFF_BMAP, 5));
  ASSERT_TRUE(kiffWriteChunk(f, KIFF_DATA, 0, 3, "abc"));
  ASSERT_TRUE(kiffEndChunk(f, c));
  // Closed before reading back, and checked, since buffered output may fail only at this point.
  ASSERT_TRUE(fileClose(f));
  EXPECT_EQ(ReadBytes(dir / "w"), Cat({ChunkHeader(KIFF_BMAP, 5, 16), ChunkHeader(KIFF_DATA, 0, 3), {'a', 'b', 'c', 0x20}}));
}

}  // namespace
}  // namespace qsh2tga::testing
