// The libtiff adapter: opening over a stream in each mode, counting directories, the accessors
// that raise, stream failures kept out of libtiff's frames, and libtiff staying silent.
#include <gtest/gtest.h>

#include "RuZevOd.h"
#include "ZiDIruTiff.h"
#include "test_tiff_util.h"

using namespace tifftest;

namespace {

// The first AppendToStream fills an empty stream and the later ones link a further directory onto
// it. Page i is 3 + i pixels wide and 2 high, so the pages can be told apart by width.
std::vector<uint8_t> Pages(int count) {
  TMemoryStream s;
  for (int i = 0; i < count; ++i) {
    TTiffGraphic g;
    g.NewImage(3 + i, 2, ifGray256, nullptr, 0, 0);
    g.AppendToStream(s);
  }
  return s.Bytes();
}

// Reads the low byte first, so it suits files whose header begins with "II". The bytes are widened
// before the shift, as a top byte of 0x80 or more would overflow a signed int. There is no bounds
// check: at + 3 must lie inside b.
uint32_t U32At(const std::vector<uint8_t>& b, uint64_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// A stream whose reads fail with the stream's read error after Limit bytes have been read.
class FailingReads : public TMemoryStream {
 public:
  FailingReads(const std::vector<uint8_t>& bytes, int64_t limit)
      : TMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size())), limit_(limit) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // The test is on the count asked for, before anything is delivered: with a limit of 4, a first
    // request for 8 bytes throws and hands over nothing.
    if (read_ + Count > limit_) throw platform::EReadError();
    read_ += Count;
    return TMemoryStream::Read(Buffer, Count);
  }

 private:
  int64_t limit_;
  // Adds up the counts requested over the stream's whole life; seeking back does not give any of
  // them back.
  int64_t read_ = 0;
};

}  // namespace

TEST(TiffAdapter, DirectoryCount) {
  for (int pages : {1, 3}) {
    std::vector<uint8_t> bytes = Pages(pages);
    TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZiDIru::TiffHandle h = ZiDIru::TiffOpenStream(s, tomRead);
    ASSERT_TRUE(h);
    EXPECT_EQ(ZiDIru::TiffDirectoryCount(h.get()), pages);
  }
  // The second directory's link points past the end: the third cannot be read.
  std::vector<uint8_t> bytes = Pages(3);
  // Bytes 4 to 7 of a classic TIFF header hold the offset of the first directory.
  uint64_t ifd = U32At(bytes, 4);
  for (int i = 0; i < 2; ++i) {
    // A directory is a 2-byte entry count, 12 bytes for each entry and then the 4-byte link to the
    // next one. With 10 entries at offset 100, the link stands at 100 + 2 + 120 = 222.
    const uint16_t entries = uint16_t(bytes[ifd] | bytes[ifd + 1] << 8);
    const uint64_t link = ifd + 2 + 12u * entries;
    if (i == 1) {
      const uint32_t past = uint32_t(bytes.size() + 1000);
      for (int k = 0; k < 4; ++k) bytes[link + k] = uint8_t(past >> (8 * k));
    }
    // After the second pass this holds the offset past the end, but the loop stops there, so U32At
    // never reads from it.
    ifd = U32At(bytes, link);
  }
  TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZiDIru::TiffHandle h = ZiDIru::TiffOpenStream(s, tomRead);
  ASSERT_TRUE(h);
  EXPECT_EQ(ZiDIru::TiffDirectoryCount(h.get()), 2);
  TTiffGraphic g;
  s.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(g.ImageCount(s), 2);
}

TEST(TiffAdapter, OpenModes) {
  TMemoryStream empty;
  // A refused open gives an empty handle instead of raising, and the size check below shows that
  // it wrote nothing to the stream.
  EXPECT_FALSE(ZiDIru::TiffOpenStream(empty, tomRead));
  EXPECT_FALSE(ZiDIru::TiffOpenStream(empty, static_cast<TTiffOpenMode>(3)));
  EXPECT_EQ(empty.Size(), 0);

  TMemoryStream s;
  {
    ZiDIru::TiffHandle h = ZiDIru::TiffOpenStream(s, tomWrite);
    ASSERT_TRUE(h);
    // libtiff writes the header as it opens for writing.
    ASSERT_GE(s.Size(), 8);
    // "I" marks little-endian order, so the 42 that identifies a TIFF has its low byte first, at
    // index 2.
    EXPECT_EQ(s.Memory()[0], 'I');
    EXPECT_EQ(s.Memory()[2], 42);
    // The handle gives up ownership before the explicit close; otherwise leaving the block would
    // close the same TIFF a second time.
    ZiDIru::TIFFClose(h.release());
  }
  // The stream is still there and usable after the close.
  s.Seek(0, TSeekOrigin::soEnd);
  const uint8_t more = 1;
  EXPECT_EQ(s.Write(&more, 1), 1);
}

TEST(TiffAdapter, AccessorsRaiseWithTheTag) {
  std::vector<uint8_t> bytes = MakeTiff([](TIFF* t) {
    SetBasic(t, 2, 1, 8, 1, PHOTOMETRIC_MINISBLACK);
    WriteRows(t, {{1, 2}});
  });
  TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZiDIru::TiffHandle h = ZiDIru::TiffOpenStream(s, tomRead);
  ASSERT_TRUE(h);
  uint16_t unit = 0;
  // The file holds no resolution unit, so libtiff's lookup fails. The adapter turns that into an
  // exception whose text carries the tag in decimal, here 296.
  EXPECT_EQ(MessageOf([&] { ZiDIru::TIFFGetField(h.get(), TIFFTAG_RESOLUTIONUNIT, &unit); }),
            "ETiffError TIFFGetField: Tag = 296");
  uint16_t *r, *g, *b;
  EXPECT_EQ(MessageOf([&] { ZiDIru::TIFFGetField3(h.get(), TIFFTAG_COLORMAP, &r, &g, &b); }),
            "ETiffError TIFFGetField3: Tag = 320");
  uint32_t width = 0;
  EXPECT_EQ(ZiDIru::TIFFGetField(h.get(), TIFFTAG_IMAGEWIDTH, &width), 1);
  EXPECT_EQ(width, 2u);

  TMemoryStream out;
  ZiDIru::TiffHandle w = ZiDIru::TiffOpenStream(out, tomWrite);
  ASSERT_TRUE(w);
  // Three refusals by libtiff itself: a strip of zero rows, a negative resolution, and tag 65000,
  // which has no registered field.
  EXPECT_EQ(MessageOf([&] { ZiDIru::TIFFSetIntField(w.get(), TIFFTAG_ROWSPERSTRIP, 0); }),
            "ETiffError TIFFSetIntField: Tag = 278");
  EXPECT_EQ(MessageOf([&] { ZiDIru::TIFFSetFloatField(w.get(), TIFFTAG_XRESOLUTION, -1.0f); }),
            "ETiffError TIFFSetFloatField: Tag = 282");
  EXPECT_EQ(MessageOf([&] { ZiDIru::TIFFSetField(w.get(), 65000, "text"); }),
            "ETiffError TIFFSetField: Tag = 65000");
  EXPECT_EQ(ZiDIru::TIFFSetFloatField(w.get(), TIFFTAG_XRESOLUTION, 300.0f), 1);
  // The depth has to be set before the colour map: libtiff takes 2 to the power of BitsPerSample
  // values from each array, here 65536, and reads past the end of a shorter one.
  ZiDIru::TIFFSetIntField(w.get(), TIFFTAG_BITSPERSAMPLE, 16);
  ZiDIru::TIFFSetIntField(w.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  std::vector<uint16_t> map(65536, 1);
  EXPECT_EQ(ZiDIru::TIFFSetColormap(w.get(), map.data(), map.data(), map.data()), 1);
}

// A stream that raises inside a client procedure: libtiff sees a short read, and the stream's
// own error reaches the caller once libtiff has returned.
TEST(TiffAdapter, StreamErrorsComeOutAfterLibtiff) {
  std::vector<uint8_t> bytes = Pages(1);
  // Limit 0 fails the first read that asks for data; limit 4 lets up to four bytes through first.
  // Either way the stream's message must win over the "ETiffError TIFFOpen" of an ordinary failed
  // open.
  for (int64_t limit : {0, 4}) {
    FailingReads s(bytes, limit);
    TTiffGraphic g;
    EXPECT_EQ(MessageOf([&] { g.SingleLoadFromStream(s, 1); }), "Stream read error") << limit;
  }
}

TEST(TiffAdapter, LibtiffSaysNothing) {
  std::vector<uint8_t> lzw = MakeTiff([](TIFF* t) {
    SetBasic(t, 2, 1, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    WriteRows(t, {{1, 2}});
  });
  std::vector<uint8_t> broken = Pages(1);
  broken.resize(broken.size() - 30);  // the directory cut short
  // A big-endian header whose first directory offset is 0xFFFFFFFF, far beyond these 11 bytes.
  const std::vector<uint8_t> garbage = {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  // Capturing starts once the inputs exist, so output from making them is not counted against the
  // reader.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const std::vector<uint8_t>* inputs[] = {&lzw, &broken, &garbage};
  for (const std::vector<uint8_t>* bytes : inputs) {
    TMemoryStream s(bytes->data(), static_cast<int64_t>(bytes->size()));
    TTiffGraphic g;
    // The message is dropped on purpose: whether the load succeeds does not matter here, just that
    // nothing is printed.
    MessageOf([&] { g.SingleLoadFromStream(s, 1); });
    s.Seek(0, TSeekOrigin::soBeginning);
    MessageOf([&] { g.ImageCount(s); });
  }
  // Both captures end before the expectations, so that a failure report can reach the real output.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}
