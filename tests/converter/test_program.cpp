// End-to-end runs of the built converter in a temporary folder: messages, exit status, files.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Runs the converter as a separate process and compares its whole output text, its exit status and
// the files it leaves. Each test works in its own temporary folder, into which the fixture has
// saved a small picture as shot.qsh. RunConverter takes that folder, the arguments and, where it
// matters, a different folder to start in. Expected pictures come from calling targaWrite directly
// on the same bitmap, and expected messages from Success, so a change of wording in the program
// has to be repeated here.
const std::string kUsage = "Usage:\n\tqsh2tga [-nocompress] [-16bit] [-32bit] input [output]\n";
const std::string kBanner = "QSH2TGA 1.1\n";

// What targaWrite makes of the picture in this process, to compare the program's output with.
Bytes ExpectedTga(const Bitmap* b, bool compress, int depth) {
  TempDir dir;
  KeloFile* f = nullptr;
  EXPECT_TRUE(fileCreate(&f, (dir / "e.tga").c_str()));
  // The file is read back right after this call, so targaWrite must have written everything out by
  // the time it returns.
  EXPECT_TRUE(targaWrite(b, f, compress, false, depth));
  return ReadBytes(dir / "e.tga");
}

// The names are those the program reports, with their extensions already replaced, not the
// arguments as typed.
std::string Success(const std::string& in, const std::string& out, int depth, bool compress = true) {
  return kBanner + (compress ? "Using image compression.\n" : "Not using image compression.\n") +
         "Generating " + std::to_string(depth) + "-bit image... will be done soon.\n" +
         "QSH to TGA image conversion from " + in + " to " + out + " successful!\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Format 3 takes two bytes per pixel, so the 60 bytes set below are 30 equal pixels out of the
    // 37 in the first row, a run for the compressor to find.
    picture = MakeBitmap(3, 37, 5);
    // Some runs and some noise, across row ends.
    for (int i = 0; i < 60; ++i) picture->pixels[i] = 0x11;
    ASSERT_TRUE(SaveQsh(dir / "shot.qsh", picture));
  }
  // GoogleTest calls this even when the assertion in SetUp fails, so the picture is released then
  // too.
  void TearDown() override { bitmapFree(picture); }
  TempDir dir;
  Bitmap* picture = nullptr;
};

// Options as typed before the input name, with the depth and compression they should lead to.
struct DepthCase {
  std::vector<std::string> options;
  int depth;
  bool compress;
};

TEST_F(ProgramTest, ConvertsAtEachDepthWithAndWithoutCompression) {
  // Without a depth option the result has 24 bits. Given both, -16bit wins in either order.
  const DepthCase cases[] = {
      {{}, 24, true},
      {{"-nocompress"}, 24, false},
      {{"-16bit"}, 16, true},
      {{"-16bit", "-nocompress"}, 16, false},
      {{"-32bit"}, 32, true},
      {{"-nocompress", "-32bit"}, 32, false},
      {{"-32bit", "-16bit"}, 16, true},
      {{"-16bit", "-32bit"}, 16, true},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.push_back(dir / "shot.qsh");
    // Every case writes the same name; without this a run that wrote nothing could pass on the
    // file of the run before.
    std::filesystem::remove(dir / "shot.tga");
    RunResult run = RunConverter(dir, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Success(dir / "shot.qsh", dir / "shot.tga", c.depth, c.compress));
    Bytes tga = ReadBytes(dir / "shot.tga");
    EXPECT_EQ(tga, ExpectedTga(picture, c.compress, c.depth));
    // A TGA header is 18 bytes long. Byte 2 is the image type, 10 for run-length coded and 2 for
    // plain true colour, and byte 16 holds the bits per pixel.
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[2], c.compress ? 10 : 2);
    EXPECT_EQ(tga[16], c.depth);
  }
}

TEST_F(ProgramTest, OptionSpellings) {
  struct Case {
    std::string option;
    bool compress;
  };
  // Matching is by prefix and case sensitive: "nocompres" is enough and extra letters do no harm,
  // but "nocomp" is too short. Options that are not recognised are skipped, not taken for a name.
  const Case cases[] = {
      {"/nocompress", false}, {"-nocompres", false}, {"-nocompressed", false},
      {"-NOCOMPRESS", true},  {"-nocomp", true},     {"-x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RunResult run = RunConverter(dir, {c.option, dir / "shot.qsh"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Success(dir / "shot.qsh", dir / "shot.tga", 24, c.compress));
  }
}

TEST_F(ProgramTest, WithoutAnInputName) {
  // Options do not count as names, so the second list lacks an input as well. The run stops before
  // the compression line is printed.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-16bit", "-nocompress"}}) {
    RunResult run = RunConverter(dir, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Must give an input filename.\n" + kUsage);
  }
}

TEST_F(ProgramTest, InputThatCannotBeOpened) {
  RunResult run = RunConverter(dir, {dir / "missing"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "Using image compression.\n" + "Couldn't open file " + (dir / "missing.qsh") +
                         " for reading.\n" + kUsage);
  // A file of zero bytes is reported as one that cannot be opened, not as a failed load.
  WriteBytes(dir / "empty.qsh", {});
  run = RunConverter(dir, {dir / "empty.qsh"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Couldn't open file " + (dir / "empty.qsh") + " for reading.\n"), std::string::npos);
}

TEST_F(ProgramTest, AFileThatIsNoQshFailsToLoadAndLeavesNoOutput) {
  WriteText(dir / "text.qsh", "this is not a screenshot at all");
  RunResult run = RunConverter(dir, {dir / "text.qsh"});
  EXPECT_EQ(run.status, 1);
  // The file opens, so the failure comes from its contents and the usage text is not printed.
  EXPECT_EQ(run.out, kBanner + "Using image compression.\n" + "Bitmap load failed.\n");
  EXPECT_FALSE(Exists(dir / "text.tga"));
}

TEST_F(ProgramTest, OutputThatCannotBeCreated) {
  RunResult run = RunConverter(dir, {dir / "shot.qsh", dir / "no/such/folder/out"});
  EXPECT_EQ(run.status, 1);
  // Output errors, unlike input errors, end without the usage text. The missing "Generating" line
  // shows that the file is created before the conversion is announced.
  EXPECT_EQ(run.out, kBanner + "Using image compression.\n" + "Couldn't open file " +
                         (dir / "no/such/folder/out.tga") + " for output.\n");
}

TEST_F(ProgramTest, AWriteThatFailsIsReportedAndLeavesNoOutput) {
  // The output name leads to a device on which every write fails for want of space.
  std::filesystem::create_symlink("/dev/full", dir / "full.tga");
  for (const auto& option : {"-nocompress", "-16bit"}) {
    SCOPED_TRACE(option);
    // The failed run before has deleted the output name, which removes the link and not the
    // device, so the second round needs a new one.
    if (!Exists(dir / "full.tga")) std::filesystem::create_symlink("/dev/full", dir / "full.tga");
    RunResult run = RunConverter(dir, {option, dir / "shot.qsh", dir / "full.tga"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Generating"), std::string::npos);
    // 19 is the length of the text searched for, newline included, so the comparison starts right
    // behind it.
    EXPECT_EQ(run.out.substr(run.out.find("will be done soon.\n") + 19), "Error encountered building targa.\n");
    // Looks at the link itself; Exists would follow it to the device.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "full.tga"));
  }
}

TEST_F(ProgramTest, NameRule) {
  std::filesystem::create_directories(dir / "my.dir");
  ASSERT_TRUE(SaveQsh(dir / "my.dir/x.qsh", picture));
  // On Linux this creates a file directly in dir whose name contains a backslash.
  ASSERT_TRUE(SaveQsh(dir / "my.dir\\x.qsh", picture));
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  };
  const std::string d = dir / "my.dir/";
  // A name is cut at the first dot after its last separator and gets its own extension, so
  // "y.out.tga" becomes "y.tga" and even "x.bmp" is read as "x.qsh". Without a second name the
  // output is named after the input; a third name is ignored.
  const Case cases[] = {
      {{d + "x.qsh", d + "y"}, d + "x.qsh", d + "y.tga"},
      {{d + "x.qsh", d + "y.out.tga"}, d + "x.qsh", d + "y.tga"},
      {{d + "x"}, d + "x.qsh", d + "x.tga"},
      {{d + "x.bmp"}, d + "x.qsh", d + "x.tga"},
      {{d + "x.old.qsh", d + "z", d + "third"}, d + "x.qsh", d + "z.tga"},
      // '\' separates too: the dot before it does not cut (on Linux it is part of the file's name).
      {{dir / "my.dir\\x.v2"}, dir / "my.dir\\x.qsh", dir / "my.dir\\x.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Some cases share an output name, so an older file could hide a missing one.
    std::filesystem::remove(c.out);
    RunResult run = RunConverter(dir, c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Success(c.in, c.out, 24));
    EXPECT_TRUE(Exists(c.out));
  }
  EXPECT_FALSE(Exists(d + "third.tga"));
}

TEST_F(ProgramTest, RelativeNamesAreInTheConvertersFolder) {
  TempDir elsewhere;
  // The process starts in elsewhere, but both names are resolved in the folder of the converter,
  // and the messages show them as relative names.
  RunResult run = RunConverter(dir, {"shot", "copy"}, elsewhere.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Success("shot.qsh", "copy.tga", 24));
  EXPECT_TRUE(Exists(dir / "copy.tga"));
  EXPECT_FALSE(Exists(elsewhere / "copy.tga"));
}

TEST_F(ProgramTest, AnEmptyArgumentIsAName) {
  // The empty name gets extensions like any other, so this is the file the run has to find.
  ASSERT_TRUE(SaveQsh(dir / ".qsh", picture));
  RunResult run = RunConverter(dir, {""});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Success(".qsh", ".tga", 24));
  EXPECT_TRUE(Exists(dir / ".tga"));
}

TEST_F(ProgramTest, NamesTooLongForAPathCannotBeOpened) {
  // With the slash this makes 4,101 characters, above the 4,096 that Linux allows for a path
  // including its final zero.
  const std::string longName = dir.Path() + "/" + std::string(4100 - dir.Path().size(), 'n');
  RunResult run = RunConverter(dir, {longName});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "Using image compression.\n" + "Couldn't open file " + longName +
                         ".qsh for reading.\n" + kUsage);
  // Within the limit until the extension is appended.
  const std::string edge = dir.Path() + "/" + std::string(4093 - dir.Path().size(), 'e');
  run = RunConverter(dir, {dir / "shot.qsh", edge});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Couldn't open file " + edge + ".tga for output.\n"), std::string::npos);
}

TEST_F(ProgramTest, ErrorDeviceOptionsLeaveTheNames) {
  // If either option were taken for a name, the input or the output would change. The letters
  // after the dash may be in either case here, unlike those of -nocompress.
  RunResult run = RunConverter(dir, {"-kefoo", dir / "shot.qsh", "-KEx"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Success(dir / "shot.qsh", dir / "shot.tga", 24));
}

TEST_F(ProgramTest, OptionsFileWithShowMemStatsWritesThePeak) {
  WriteText(dir / "opts.ini", "[Profile]\nShowMemStats=1\n");
  RunResult run = RunConverter(dir, {"-kp" + (dir / "opts.ini"), dir / "shot.qsh"});
  EXPECT_EQ(run.status, 0);
  // Options files are handled before anything else is printed, so this line comes ahead of the
  // banner.
  EXPECT_EQ(run.out, "\nOverriding default behavior with Options file: '" + (dir / "opts.ini") + "'\n" +
                         Success(dir / "shot.qsh", dir / "shot.tga", 24));
  std::string stats;
  {
    Bytes b = ReadBytes(dir / "memstats.txt");
    stats.assign(b.begin(), b.end());
  }
  // The picture's 80 x 5 bytes, the TGA buffer and the names at least.
  ASSERT_EQ(stats.rfind("Max memory allocated: ", 0), 0u) << stats;
  // The number starts after the 22 characters of the label. 16,384 is the TGA buffer and 400 the
  // picture; the names come on top, hence a lower bound.
  EXPECT_GE(std::stol(stats.substr(22)), 16384 + 400);
  EXPECT_EQ(stats.back(), '\n');

  // The file of the first run has to go, or the check for its absence below would fail.
  std::filesystem::remove(dir / "memstats.txt");
  WriteText(dir / "quiet.ini", "[Profile]\nShowMemStats=0\n");
  run = RunConverter(dir, {"-kp" + (dir / "quiet.ini"), dir / "shot.qsh"});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(Exists(dir / "memstats.txt"));
}

TEST_F(ProgramTest, TheLastOptionsFileDecides) {
  WriteText(dir / "on.ini", "[Profile]\nShowMemStats=1\n");
  // The section lacks the key on purpose: if the files were merged instead of replacing each
  // other, the 1 from on.ini would survive.
  WriteText(dir / "off.ini", "[Profile]\n");
  RunResult run = RunConverter(dir, {"-kp" + (dir / "on.ini"), dir / "shot.qsh", "-KP" + (dir / "off.ini")});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(Exists(dir / "memstats.txt"));
  EXPECT_EQ(run.out, "\nOverriding default behavior with Options file: '" + (dir / "on.ini") + "'\n" +
                         "\nOverriding default behavior with Options file: '" + (dir / "off.ini") + "'\n" +
                         Success(dir / "shot.qsh", dir / "shot.tga", 24));
  run = RunConverter(dir, {"-kp" + (dir / "off.ini"), "-kp" + (dir / "on.ini"), dir / "shot.qsh"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Exists(dir / "memstats.txt"));
}

TEST_F(ProgramTest, OptionsFileAloneIsLookedForInTheStartFolder) {
  TempDir start;
  // Section and key are in lower case and the value is 7, so any spelling by case is accepted and
  // 1 is not the only number that switches the statistics on.
  WriteText(start / "OPTIONS.INI", "[profile]\nshowmemstats=7\n");
  RunResult run = RunConverter(dir, {"-kp", dir / "shot.qsh"}, start.Path());
  EXPECT_EQ(run.status, 0);
  // Searching backwards from position 0 can match only at the start of the text.
  EXPECT_EQ(run.out.rfind("\nOverriding default behavior with Options file: 'OPTIONS.INI'\n", 0), 0u);
  EXPECT_TRUE(Exists(dir / "memstats.txt"));  // written in the converter's folder
  std::filesystem::remove(dir / "memstats.txt");
  TempDir bare;
  // This start folder has no OPTIONS.INI. The message appears all the same, the run succeeds and
  // no statistics are written.
  run = RunConverter(dir, {"-kp", dir / "shot.qsh"}, bare.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("\nOverriding default behavior with Options file: 'OPTIONS.INI'\n", 0), 0u);
  EXPECT_FALSE(Exists(dir / "memstats.txt"));
}

}  // namespace
}  // namespace qsh2tga::testing
