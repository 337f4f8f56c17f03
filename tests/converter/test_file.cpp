// File objects: the buffered reader, raw files, typed values, the registry and the home folder.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Puts known bytes on disk, drives the library's file calls over them and checks results,
// positions and the bytes left behind. Each test gets its own temporary folder, which goes away
// with the fixture. Files opened for reading are of the buffered kind, which refuses writes, while
// created files are of the raw kind. HomeTest extends the fixture for calls that change the state
// of the whole process, and therefore saves and restores the current folder.
class FileTest : public ::testing::Test {
 protected:
  // The caller closes the returned file. Each call rewrites r.bin, so an earlier file from here
  // should be closed first.
  KeloFile* OpenRead(const Bytes& content) {
    WriteBytes(dir / "r.bin", content);
    KeloFile* f = nullptr;
    EXPECT_TRUE(fileOpenRead(&f, (dir / "r.bin").c_str()));
    return f;
  }
  // The i / 256 term shifts the pattern from one block of 256 to the next: byte 0 is 0, byte 256
  // is 1 and byte 4096 is 16. Data taken from the wrong block therefore does not pass for the
  // right data.
  static Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 256);
    return b;
  }
  TempDir dir;
};

TEST_F(FileTest, OpenFailuresHandNothingOut) {
  // A recognisable non-null value shows that a failed open leaves the caller's pointer untouched,
  // rather than setting it to null. It is compared but never dereferenced.
  KeloFile* const sentinel = reinterpret_cast<KeloFile*>(8);
  KeloFile* f = sentinel;
  WriteBytes(dir / "empty", {});
  // An existing file without any bytes counts as a failed open for reading.
  EXPECT_FALSE(fileOpenRead(&f, (dir / "empty").c_str()));
  EXPECT_FALSE(fileOpenRead(&f, (dir / "missing").c_str()));
  EXPECT_FALSE(fileCreate(&f, (dir / "no/folder").c_str()));
  EXPECT_FALSE(fileOpenModify(&f, (dir / "missing").c_str()));
  EXPECT_FALSE(fileOpenRead(&f, (dir.Path() + "/" + std::string(4100, 'n')).c_str()));
  EXPECT_EQ(f, sentinel);
}

TEST_F(FileTest, BufferedReadsAcrossRefills) {
  const Bytes content = Counting(5000);
  KeloFile* f = OpenRead(content);
  EXPECT_EQ(f->Kind(), KeloBufferedFileKind);
  Bytes got(5000);
  EXPECT_TRUE(fileReadExact(f, got.data(), 5000));
  EXPECT_EQ(got, content);
  uint8_t one;
  EXPECT_FALSE(fileReadExact(f, &one, 1));
  EXPECT_FALSE(fileReadExact(f, &one, 0));  // nothing left at the end of the file
  fileClose(f);

  // Small reads, then one across the buffer's end.
  f = OpenRead(content);
  Bytes part(2000);
  EXPECT_TRUE(fileReadExact(f, part.data(), 2000));
  EXPECT_TRUE(fileReadExact(f, part.data(), 100));
  EXPECT_EQ(Bytes(part.begin(), part.begin() + 100), Bytes(content.begin() + 2000, content.begin() + 2100));
  EXPECT_EQ(fileGetCurrentPosition(f), 2100u);
  // After 2,100 of 5,000 bytes, 2,900 are left, so an exact read of 2,901 has to fail.
  EXPECT_FALSE(fileReadExact(f, got.data(), 2901));  // one more than is left
  fileClose(f);
}

// The position is what the caller has consumed, 12 bytes, however far the reader has read ahead.
// Asking again after fileSize shows that measuring the file does not move it.
TEST_F(FileTest, TellCountsTheUnreadBytes) {
  KeloFile* f = OpenRead(Counting(3000));
  uint8_t header[12];
  ASSERT_TRUE(fileReadExact(f, header, 12));
  EXPECT_EQ(fileGetCurrentPosition(f), 12u);
  EXPECT_EQ(fileSize(f), 3000u);
  EXPECT_EQ(fileGetCurrentPosition(f), 12u);
  fileClose(f);
}

TEST_F(FileTest, BufferedSeeks) {
  const Bytes content = Counting(5000);
  KeloFile* f = OpenRead(content);
  uint8_t b[4];
  ASSERT_TRUE(fileReadExact(f, b, 4));
  // Four bytes were read, so this leads to 14.
  EXPECT_TRUE(fileSeekFromCurrent(f, 10));  // from the logical position, not the stream's
  ASSERT_TRUE(fileReadExact(f, b, 1));
  EXPECT_EQ(b[0], content[14]);
  // The distance counts backwards from the end: 3 means offset 4997 here.
  EXPECT_TRUE(fileSeekFromEnd(f, 3));
  ASSERT_TRUE(fileReadExact(f, b, 3));
  EXPECT_EQ(Bytes(b, b + 3), Bytes(content.end() - 3, content.end()));
  EXPECT_TRUE(fileSeekFromStart(f, 4096));
  ASSERT_TRUE(fileReadExact(f, b, 1));
  EXPECT_EQ(b[0], content[4096]);
  EXPECT_FALSE(fileSeekFromStart(f, -1));
  // Beyond the end: the seek succeeds, the next read fails and no old byte comes back.
  EXPECT_TRUE(fileSeekFromStart(f, 6000));
  EXPECT_FALSE(fileReadExact(f, b, 1));
  // A non-zero start shows that the failing read sets the count to 0.
  uint32_t count = 9;
  EXPECT_FALSE(fileReadAtMost(f, &count, b, 4));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fileGetCurrentPosition(f), 6000u);
  // The failed reads left the position at 6000, so this goes back to 4996, inside the file, and
  // reading works again.
  EXPECT_TRUE(fileSeekFromCurrent(f, -1004));
  ASSERT_TRUE(fileReadExact(f, b, 1));
  EXPECT_EQ(b[0], content[4996]);
  fileClose(f);
}

// A short read still succeeds as long as it delivers something: 3,000 asked, 2,500 given. With
// nothing left, the call fails and reports 0.
TEST_F(FileTest, ReadAtMostReportsTheCount) {
  const Bytes content = Counting(2500);
  KeloFile* f = OpenRead(content);
  Bytes got(3000);
  uint32_t count = 0;
  EXPECT_TRUE(fileReadAtMost(f, &count, got.data(), 3000));
  EXPECT_EQ(count, 2500u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 2500), content);
  EXPECT_FALSE(fileReadAtMost(f, &count, got.data(), 10));
  EXPECT_EQ(count, 0u);
  fileClose(f);
}

TEST_F(FileTest, ABufferedFileCannotBeWritten) {
  KeloFile* f = OpenRead({1, 2, 3});
  EXPECT_FALSE(fileWrite(f, "x", 1));
  EXPECT_FALSE(fileWriteUint16(f, 1));
  fileClose(f);
}

// The values follow one another without padding: 2 + 4 + 4 + 1 bytes make the first 11, the float
// takes bytes 11 to 14, the double 15 to 22 and the last integer 23 and 24. The printed text ends
// the file without a terminating zero.
TEST_F(FileTest, TypedValuesAreLittleEndian) {
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileCreate(&f, (dir / "t.bin").c_str()));
  EXPECT_EQ(f->Kind(), KeloRawFileKind);
  EXPECT_TRUE(fileWriteUint16(f, 0x1234));
  EXPECT_TRUE(fileWriteInt32(f, -2));
  EXPECT_TRUE(fileWriteUint32(f, 0xA1B2C3D4u));
  EXPECT_TRUE(fileWriteInt8(f, -3));
  EXPECT_TRUE(fileWriteFloat(f, 1.5f));
  EXPECT_TRUE(fileWriteDouble(f, -0.25));
  EXPECT_TRUE(fileWriteInt16(f, -300));
  EXPECT_TRUE(filePrintf(f, "%s-%d", "ab", 7));
  EXPECT_TRUE(fileClose(f));
  const Bytes bytes = ReadBytes(dir / "t.bin");
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 11),
            (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0xFD}));
  // 1.5f is 0x3FC00000, stored low byte first.
  EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.begin() + 15), (Bytes{0x00, 0x00, 0xC0, 0x3F}));
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "ab-7");

  ASSERT_TRUE(fileOpenRead(&f, (dir / "t.bin").c_str()));
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int8_t i8;
  float fl;
  double db;
  int16_t i16;
  uint8_t u8;
  // The reads must follow the order of the writes, which && guarantees. It also stops at the first
  // failure, leaving the later variables unset. The last read takes the first character of the
  // text.
  EXPECT_TRUE(fileReadUint16(f, &u16) && fileReadInt32(f, &i32) && fileReadUint32(f, &u32) && fileReadInt8(f, &i8) &&
              fileReadFloat(f, &fl) && fileReadDouble(f, &db) && fileReadInt16(f, &i16) && fileReadUint8(f, &u8));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(u32, 0xA1B2C3D4u);
  EXPECT_EQ(i8, -3);
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(db, -0.25);
  EXPECT_EQ(i16, -300);
  EXPECT_EQ(u8, 'a');
  fileClose(f);
}

// Opening to modify does not truncate: one byte is replaced at offset 2, so the size stays 4 while
// the position moves to 3.
TEST_F(FileTest, ModifyKeepsTheContent) {
  WriteBytes(dir / "m.bin", {1, 2, 3, 4});
  KeloFile* f = nullptr;
  ASSERT_TRUE(fileOpenModify(&f, (dir / "m.bin").c_str()));
  EXPECT_TRUE(fileSeekFromStart(f, 2));
  EXPECT_TRUE(fileWriteUint8(f, 9));
  EXPECT_EQ(fileSize(f), 4u);
  EXPECT_EQ(fileGetCurrentPosition(f), 3u);
  EXPECT_STREQ(fileName(f), (dir / "m.bin").c_str());
  EXPECT_TRUE(fileClose(f));
  EXPECT_EQ(ReadBytes(dir / "m.bin"), (Bytes{1, 2, 9, 4}));
}

TEST_F(FileTest, RegistryHoldsCreatedAndModifiedFilesOnly) {
  // The registry is shared by the whole process, so leftovers of earlier tests must not count.
  FileRegistry::Reset();
  std::vector<KeloFile*> files;
  for (int i = 0; i < 22; ++i) {  // two more than there are slots: still opened
    KeloFile* f = nullptr;
    ASSERT_TRUE(fileCreate(&f, (dir / ("f" + std::to_string(i))).c_str()));
    files.push_back(f);
  }
  EXPECT_EQ(FileRegistry::UsedSlots(), FileRegistry::kSlots);
  KeloFile* r = OpenRead({1});
  EXPECT_EQ(FileRegistry::UsedSlots(), FileRegistry::kSlots);
  fileClose(r);
  // This includes the two files that found no slot: they must close successfully as well.
  for (KeloFile* f : files) EXPECT_TRUE(fileClose(f));
  EXPECT_EQ(FileRegistry::UsedSlots(), 0);
}

TEST_F(FileTest, DeleteAndExists) {
  WriteBytes(dir / "d", {1});
  EXPECT_TRUE(fileExists((dir / "d").c_str()));
  EXPECT_TRUE(fileDelete((dir / "d").c_str()));
  EXPECT_FALSE(fileExists((dir / "d").c_str()));
  EXPECT_FALSE(fileDelete((dir / "d").c_str()));
}

// The library's start-up changes the current folder: these tests put it back.
class HomeTest : public FileTest {
 protected:
  void SetUp() override { here = std::filesystem::current_path(); }
  // Runs after tests that have called fileEnd themselves too, so a second call has to be harmless.
  // The folder is put back before the fixture's temporary folder is removed, so the process does
  // not remain in a deleted one.
  void TearDown() override {
    fileEnd();
    std::filesystem::current_path(here);
  }
  std::filesystem::path here;
};

TEST_F(HomeTest, HomeIsTheProgramsFolder) {
  std::filesystem::create_directories(dir / "bin");
  const std::string program = dir / "bin/QSH2TGA";
  // Must come before fileBegin, which derives the home folder from this path and changes to it.
  fileSetProgramPath(program.c_str());
  ASSERT_TRUE(fileBegin());
  EXPECT_FALSE(fileBegin());  // started already
  EXPECT_TRUE(fileInitialized());
  EXPECT_EQ(std::string(fileGetHomeDir()), dir / "bin");
  // The current folder is compared in canonical form because the temporary path may contain
  // symbolic links; the home text above is kept as it was given.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "bin"));
  char cwd[kMaxDirText + 1];
  ASSERT_TRUE(fileGetDir(cwd));
  EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(dir / "bin"));
  int drive = -1;
  EXPECT_TRUE(fileGetDrive(&drive));
  EXPECT_TRUE(fileSetDrive(drive));
  EXPECT_STREQ(fileGetHomeDrive(), "C:");
  fileEnd();
  EXPECT_FALSE(fileInitialized());
}

// A program directly in the root has "/" as its home, not an empty text. A bare name has no folder
// part to cut off, so the whole name becomes the home text.
TEST_F(HomeTest, ProgramsInTheRootAndWithoutAFolder) {
  fileSetProgramPath("/QSH2TGA");
  ASSERT_TRUE(fileBegin());
  EXPECT_STREQ(fileGetHomeDir(), "/");
  fileEnd();
  // Leaves the root that the first start changed to, so the last check can tell that the folder
  // stayed.
  std::filesystem::current_path(dir.Path());
  fileSetProgramPath("QSH2TGA");
  ASSERT_TRUE(fileBegin());  // no folder to change to: the current one stays
  EXPECT_STREQ(fileGetHomeDir(), "QSH2TGA");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.Path()));
}

TEST_F(HomeTest, SetHomeDirTakesAbsolutePaths) {
  std::filesystem::create_directories(dir / "h");
  EXPECT_FALSE(fileSetHomeDir("relative"));
  EXPECT_FALSE(fileSetHomeDir((dir / "missing").c_str()));
  // The trailing slash is dropped from the stored text, except for the root, where it is the whole
  // path.
  EXPECT_TRUE(fileSetHomeDir((dir / "h/").c_str()));
  EXPECT_EQ(std::string(fileGetHomeDir()), dir / "h");
  EXPECT_TRUE(fileSetHomeDir("/"));
  EXPECT_STREQ(fileGetHomeDir(), "/");
  EXPECT_TRUE(fileChDir(dir.Path().c_str()));
  EXPECT_FALSE(fileChDir((dir / "missing").c_str()));
}

}  // namespace
}  // namespace qsh2tga::testing
