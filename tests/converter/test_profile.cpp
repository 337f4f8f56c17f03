// The options store and the error device.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Checks how option text is parsed, looked up, changed and saved, and how the error device takes
// its mode from it. Most tests write a small options file, load it into the fixture's own store
// and query that; the last one uses the global store, because errBegin reads nothing else. Lookups
// report two things, the value and whether the key was found, and the tests check both.
class ProfileTest : public ::testing::Test {
 protected:
  ProgramProfile* Load(const std::string& text) {
    WriteText(dir / "o.ini", text);
    EXPECT_TRUE(profile.Load((dir / "o.ini").c_str()));
    return &profile;
  }
  long Number(const char* key, long def = -1, success* found = nullptr) {
    // No case expects 12345, so it shows up if GetOption leaves the value unset.
    long v = 12345;
    success r = profile.GetOption("Profile", key, &v, def);
    if (found) *found = r;
    return v;
  }
  TempDir dir;
  ProgramProfile profile;
};

TEST_F(ProfileTest, KeyRules) {
  struct Case {
    std::string text;
    long value;
    success found;
  };
  // Result 0 tells a missing key, which yields the default -1, from a key without a usable number,
  // which yields 0 with result 1. Numbers are read as far as they go: blanks are skipped and
  // "-42x" gives -42.
  const Case cases[] = {
      {"[PROFILE]\npoolsize=65536\n", 65536, 1},
      {"[Profile]\nPoolSize = 65536\n", -1, 0},  // blanks before '='
      {"[Profile]\nPoolSize=65536 ; comment\n", 65536, 1},
      {"[Profile]\nPoolSize=\n", 0, 1},
      {"[Profile]\nPoolSize=abc\n", 0, 1},
      {"[Profile]\nPoolSize=  -42x\n", -42, 1},
      {"[Profile]\nPoolSize=;5\n", 0, 1},
      {"PoolSize=5\n[Profile]\n", -1, 0},  // before any section line
      {"[Profile]\n[Other]\nPoolSize=5\n", -1, 0},
      {"[Profile]\nx=1\n[Profile]\nPoolSize=5\n", -1, 0},  // only the first section is searched
      {"[Profiles]\nPoolSize=5\n", -1, 0},
      {"[Profile]\r\nPoolSize=77\r\n", 77, 1},
      {"[Profile]\nPoolSizeX=5\nPoolSize=6\n", 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One store serves all cases, so each Load must drop the old lines: the second case expects -1
    // although the first has just stored 65536.
    Load(c.text);
    success found = 7;
    EXPECT_EQ(Number("PoolSize", -1, &found), c.value);
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(ProfileTest, TextValues) {
  Load("[Profile]\nName=some text; note\nEmpty=\n");
  char out[8];
  EXPECT_TRUE(profile.GetOptionText("profile", "NAME", out, "dflt", sizeof out));
  EXPECT_STREQ(out, "some te");  // at most size - 1 characters
  // An empty value still counts as found and does not bring in the default; only a missing key
  // does.
  EXPECT_TRUE(profile.GetOptionText("Profile", "Empty", out, "dflt", sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(profile.GetOptionText("Profile", "Missing", out, "dflt", sizeof out));
  EXPECT_STREQ(out, "dflt");
}

TEST_F(ProfileTest, LongLinesBecomeSeveralLines) {
  // Lines are cut at 99 characters, so 150 become 99 + 51; the newline is not counted.
  Load("[Profile]\n" + std::string(150, 'x') + "\nlast\n");
  std::vector<size_t> lengths;
  for (const COption* l = profile.FirstLine(); l; l = l->next) lengths.push_back(std::strlen(l->text));
  EXPECT_EQ(lengths, (std::vector<size_t>{9, 99, 51, 4}));
}

TEST_F(ProfileTest, AMissingFileLeavesTheStoreEmpty) {
  Load("[Profile]\nPoolSize=1\n");
  // The failed load has to discard the lines read before it, or PoolSize would still be 1 below.
  EXPECT_FALSE(profile.Load((dir / "missing.ini").c_str()));
  EXPECT_EQ(profile.FirstLine(), nullptr);
  EXPECT_EQ(Number("PoolSize", 99), 99);
}

TEST_F(ProfileTest, SetOptionAndSave) {
  // New ends up before a in the saved file because it goes in right behind the section line, and
  // the replaced line takes the caller's spelling, "a=5" for "A=1".
  Load("; top\n[Profile]\nA=1\n[Other]\nB=2\n");
  EXPECT_TRUE(profile.SetOption("profile", "a", "5", false));     // replaces the key's line
  EXPECT_TRUE(profile.SetOption("Profile", "New", 7L, false));    // directly after the section line
  EXPECT_TRUE(profile.SetOption("Extra", "C", "x", false));       // a new section at the end
  EXPECT_TRUE(profile.SetOption("Other", "Temp", "t", true));     // transient: never written
  EXPECT_TRUE(profile.Modified());
  EXPECT_EQ(Number("New"), 7);
  EXPECT_EQ(Number("a"), 5);
  // The file has to be written before the lines are dropped; afterwards the store counts as
  // unmodified.
  profile.Clear();  // modified: saved to the file it came from
  Bytes saved = ReadBytes(dir / "o.ini");
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "; top\n[Profile]\nNew=7\na=5\n[Other]\nB=2\n[Extra]\nC=x\n");
  EXPECT_FALSE(profile.Modified());
  Load("[S]\nk=v\n");
  EXPECT_TRUE(profile.Save((dir / "copy.ini").c_str()));
  saved = ReadBytes(dir / "copy.ini");
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "[S]\nk=v\n");
  EXPECT_FALSE(profile.Save((dir / "no/such/dir.ini").c_str()));
}

TEST_F(ProfileTest, ErrorDeviceMode) {
  struct Case {
    std::string text;
    char letter, mode;
  };
  // errBegin reads the global store; the mode carries over from one case to the next.
  const Case cases[] = {
      {"[Profile]\nErrorDevice=x\n", 'F', 'N'},  // not a device: the mode stays
      {"[Profile]\nErrorDevice=f\n", 'C', 'F'},
      {"[Profile]\nErrorDevice=Apple\n", 'C', 'A'},
      {"[Profile]\n", 'N', 'N'},  // no key: the device letter is the default
      {"[Profile]\n", 'C', 'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(dir / "e.ini", c.text);
    ProfilePtr->Load((dir / "e.ini").c_str());
    SetErrDevice(c.letter);
    EXPECT_TRUE(errBegin());
    EXPECT_EQ(errGetMode(), c.mode);
    // Even mode F opens no file at this point.
    EXPECT_EQ(errGetFile(), nullptr);
    errEnd();
  }
  // Store and device letter are global, so they are put back for the tests that follow.
  ProfilePtr->Clear();
  SetErrDevice('C');
}

}  // namespace
}  // namespace qsh2tga::testing
