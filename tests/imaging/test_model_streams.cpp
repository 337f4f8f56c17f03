// The platform streams, TGraphic's file operations and the framework's error messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>

#include "DeRaVori.h"
#include "test_pictures.h"

using platform::TFileStream;

namespace {

using testpics::MessageOf;

// A picture class whose file is its width as one byte (so that LoadFromFile and SaveToFile can
// be seen to go through the stream slots).
class TModelByteGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TModelByteGraphic)
 public:
  void SingleLoadFromStream(TStream& Stream, int32_t) override {
    uint8_t w = 0;
    Stream.ReadBuffer(&w, 1);
    NewImage(w, 1, ifRgb24, nullptr, 0, 0);
  }
  void WriteToStream(TStream& Stream) override {
    const uint8_t w = static_cast<uint8_t>(GetWidth());
    Stream.WriteBuffer(&w, 1);
  }
};

}  // namespace

ZQ_GRAPHIC_CLASS_IMPL(TModelByteGraphic, TDibGraphic)

TEST(ModelMemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  const uint8_t data[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(s.Write(data, 5), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 3);
  uint8_t buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);  // fewer near the end
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(s.Read(buf, 8), 0);  // nothing at the end
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::soCurrent), 1);
  EXPECT_EQ(s.Seek(10, TSeekOrigin::soBeginning), 10);
  EXPECT_EQ(s.Read(buf, 1), 0);  // beyond the end reads nothing
  EXPECT_EQ(s.Write(data, 1), 1);  // and a write there fills the gap with zeros
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Memory()[7], 0);
  EXPECT_EQ(s.Memory()[10], 1);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), platform::EStreamError);
  s.SetSize(2);
  EXPECT_EQ(s.Size(), 2);
  s.SetPosition(0);
  EXPECT_EQ(MessageOf([&] { s.ReadBuffer(buf, 3); }), "Stream read error");
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(ModelMemoryStream, CopyFromCopiesCountsOrTheWholeSource) {
  const uint8_t data[] = {10, 11, 12, 13, 14, 15};
  TMemoryStream src(data, sizeof data);
  TMemoryStream dst;
  src.SetPosition(4);
  EXPECT_EQ(dst.CopyFrom(src, 0), 6);  // 0: all of it, from the start
  EXPECT_EQ(dst.Bytes(), std::vector<uint8_t>(data, data + 6));
  TMemoryStream part;
  src.SetPosition(2);
  EXPECT_EQ(part.CopyFrom(src, 3), 3);  // from the current position
  EXPECT_EQ(part.Bytes(), (std::vector<uint8_t>{12, 13, 14}));
  src.SetPosition(5);
  EXPECT_EQ(MessageOf([&] { part.CopyFrom(src, 4); }), "Stream read error");
  // Larger than one internal chunk.
  std::vector<uint8_t> big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream bigSrc(big.data(), static_cast<int64_t>(big.size()));
  TMemoryStream bigDst;
  EXPECT_EQ(bigDst.CopyFrom(bigSrc, 0), 200000);
  EXPECT_EQ(bigDst.Bytes(), big);
}

TEST(ModelFileStream, RoundTripAndErrors) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string name = dir.filePath("a.bin").toStdString();
  {
    TFileStream f(name, platform::fmCreate);
    f.WriteBuffer("hello", 5);
    EXPECT_EQ(f.Size(), 5);
    f.SetPosition(1);
    char c = 0;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'e');
  }
  {
    TFileStream f(name, platform::fmOpenRead);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf), "hello");
    EXPECT_EQ(f.Seek(-2, TSeekOrigin::soEnd), 3);
    EXPECT_EQ(MessageOf([&] { f.ReadBuffer(buf, 3); }), "Stream read error");
    EXPECT_THROW(f.WriteBuffer("x", 1), platform::EWriteError);  // opened for reading
  }
  const std::string missing = dir.filePath("none/b.bin").toStdString();
  EXPECT_EQ(MessageOf([&] { TFileStream f(missing, platform::fmOpenRead); }),
            "Cannot open file " + missing);
  EXPECT_EQ(MessageOf([&] { TFileStream f(missing, platform::fmCreate); }),
            "Cannot create file " + missing);
  EXPECT_EQ(MessageOf([&] { TFileStream f(dir.path().toStdString(), platform::fmOpenRead); }),
            "Cannot open file " + dir.path().toStdString());
}

// A full disk is never a success: /dev/full refuses every byte.
TEST(ModelFileStream, ShortWritesRaise) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TFileStream f("/dev/full", platform::fmOpenWrite);
  EXPECT_EQ(MessageOf([&] { f.Write("abc", 3); }), "Stream write error");
  EXPECT_EQ(MessageOf([&] { f.WriteBuffer("abc", 3); }), "Stream write error");
}

// A gathering handle stream: the position counts what is gathered, and every other way of
// looking at the file writes it first; a full disk is reported when the gathered bytes go out.
TEST(ModelFileStream, GatheredWritesReachTheFileInOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string name = dir.filePath("g.bin").toStdString();
  TFileStream file(name, platform::fmCreate);
  {
    platform::THandleStream s(file.Handle(), 8);
    s.WriteBuffer("abc", 3);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(file.Size(), 0);  // still gathered
    s.WriteBuffer("defghijklm", 10);  // larger than the block: straight through
    s.WriteBuffer("n", 1);
    s.SetPosition(1);  // writes "n" first
    s.WriteBuffer("B", 1);
    char c = 0;
    s.ReadBuffer(&c, 1);  // writes "B" first
    EXPECT_EQ(c, 'c');
    s.WriteBuffer("!", 1);
    s.FlushBuffer();
  }
  file.SetPosition(0);
  char all[15] = {};
  EXPECT_EQ(file.Read(all, 14), 14);
  EXPECT_EQ(std::string(all), "aBc!efghijklmn");

  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TFileStream full("/dev/full", platform::fmOpenWrite);
  platform::THandleStream s(full.Handle(), 64);
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(MessageOf([&] { s.FlushBuffer(); }), "Stream write error");
  // A seek that stays inside the gathered block writes nothing yet; the bytes still go out, and
  // fail, at the flush; a seek that leaves the block fails at once.
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 3);
  EXPECT_EQ(MessageOf([&] { s.FlushBuffer(); }), "Stream write error");
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(MessageOf([&] { s.Seek(100, TSeekOrigin::soBeginning); }), "Stream write error");
}

// Writers that go back to patch what they wrote (headers, offsets) or ask for the end while they
// append: seeks inside the gathered block move within it, and the file gets every byte in place.
TEST(ModelFileStream, SeeksInsideTheGatheredBlock) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string name = dir.filePath("s.bin").toStdString();
  TFileStream file(name, platform::fmCreate);
  file.WriteBuffer("0123456789", 10);  // on disk before the block starts
  {
    platform::THandleStream s(file.Handle(), 16);
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 16);
    EXPECT_EQ(s.Seek(-4, TSeekOrigin::soCurrent), 12);
    s.WriteBuffer("XY", 2);                     // over "cd"
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.Position(), 14);
    EXPECT_EQ(file.Size(), 10);                 // still gathered
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 15);
    s.WriteBuffer("FGH", 3);                    // over "f", then on past the end
    EXPECT_EQ(s.Position(), 18);
    s.SetPosition(11);
    s.WriteBuffer("B", 1);
    s.FlushBuffer();                            // leaves the file at the stream's position
    EXPECT_EQ(s.Position(), 12);
    s.WriteBuffer("!", 1);                      // a new block, over "X"
    s.SetPosition(2);                           // outside it: written first
    s.WriteBuffer("z", 1);
    s.FlushBuffer();
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), platform::EStreamError);
  }
  file.SetPosition(0);
  char all[19] = {};
  EXPECT_EQ(file.Read(all, 18), 18);
  EXPECT_EQ(std::string(all), "01z3456789aB!YeFGH");
}

TEST(ModelGraphicFiles, LoadAndSaveGoThroughTheStreamSlots) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string name = dir.filePath("x.bin").toStdString();
  TModelByteGraphic a;
  a.NewImage(7, 1, ifRgb24, nullptr, 0, 0);
  a.SaveToFile(name);
  TModelByteGraphic b;
  b.LoadFromFile(name);
  EXPECT_EQ(b.GetWidth(), 7);
  EXPECT_TRUE(a.Equals(&b));
  b.NewImage(8, 1, ifRgb24, nullptr, 0, 0);
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_EQ(MessageOf([&] { b.LoadFromFile(name + ".missing"); }),
            "Cannot open file " + name + ".missing");
  EXPECT_EQ(b.GetWidth(), 8);  // unchanged
}

TEST(ModelGraphicFiles, CopyingUnknownKindsFails) {
  TDibGraphic g;
  platform::TPersistent* none = nullptr;
  EXPECT_NO_THROW(g.CopyFrom(none));
  struct TOther : platform::TPersistent {
    const char* ClassName() const override { return "TOther"; }
  } other;
  EXPECT_EQ(MessageOf([&] { g.CopyTo(&other); }), "Cannot assign a TDibGraphic to a TOther");
  EXPECT_EQ(MessageOf([&] { g.CopyFrom(&other); }), "Cannot assign a TOther to a TDibGraphic");
}

TEST(ModelFormat, PrintfStyleMessages) {
  EXPECT_EQ(platform::Format("Frame %d does not exist", 4), "Frame 4 does not exist");
  EXPECT_EQ(platform::Format("%s and %s", "a", ""), "a and ");
  EXPECT_EQ(platform::Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
  EXPECT_EQ(platform::Format("plain"), "plain");
}
