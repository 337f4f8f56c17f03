// The file routines, the settings component and the program folder's lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileRoutines.h"
#include "IniCtrl.h"
#include "TempFolder.h"

using namespace platform;

// Tests the file layer from the bottom up: path splitting, copying with dates, replacement through
// a temporary file, the settings file built on a program folder, and the folder lock. Nearly all
// work happens in a TempFolder, and results are read back with stat, lstat or ReadFile rather than
// taken from the routine's return value alone. The program folder and the umask are shared by the
// whole process, so a test that changes one has to put it back before it ends. Permission checks
// are skipped for root, whom file modes do not stop.
TEST(FileRoutines, DirectoryPartOfKeepsOnlySlashAsSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/shots/a.qsh", "/shots"},
      {"/a.qsh", "/"},
      {"/", "/"},
      {"", ""},
      {"a.qsh", ""},
      {"/home/u/shot 10:30.qsh", "/home/u"},  // ':' is an ordinary character
      {"/home/u/a\\b.qsh", "/home/u"},
      {"/my.dir/sub/", "/my.dir/sub"},
  };
  // A file directly under the root keeps the slash, as "/a.qsh" gives "/", since an empty result
  // would mean no folder part. A trailing slash is simply removed, so "/my.dir/sub/" yields the
  // whole folder and not its parent.
  for (const auto& c : cases) EXPECT_EQ(DirectoryPartOf(c.path), c.folder) << c.path;
}

TEST(FileRoutines, FileExtensionNoDot) {
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {
      {"/out/shot.png", "png"}, {"shot.BMP", "BMP"},     {"shot", ""},
      {"/my.dir/shot", ""},     {"a.tar.gz", "gz"},      {"shot.", ""},
      {"/x/10:30.tga", "tga"},
  };
  // Only a dot after the last slash counts, so "/my.dir/shot" has no extension, and of several
  // dots the last one decides: "a.tar.gz" gives "gz".
  for (const auto& c : cases) EXPECT_EQ(FileExtensionNoDot(c.name), c.ext) << c.name;
  // An extension of 300 characters is cut to 260.
  EXPECT_EQ(FileExtensionNoDot("a." + std::string(300, 'x')).size(), 260u);
}

TEST(FileRoutines, CopyFileWithDateCopiesBytesTimesAndPermissions) {
  TempFolder dir;
  std::string bytes(10000, '\0');
  // Since 7 is odd, the products run through all 256 byte values in every 256 steps, so zeros,
  // line ends and high bytes are all copied.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(dir / "src.qsh", bytes);
  ::chmod((dir / "src.qsh").c_str(), 0640);
  // The first entry is the access time and the second the modification time; they differ so that a
  // swap would show.
  const struct timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src.qsh").c_str(), times, 0), 0);

  ASSERT_EQ(CopyFileWithDate(dir / "src.qsh", dir / "copy.qsh"), 0);
  struct stat st;  // before reading the copy, which may touch its access time
  ASSERT_EQ(::stat((dir / "copy.qsh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(ReadFile(dir / "copy.qsh"), bytes);

  // Replacing an existing target.
  WriteFile(dir / "old.qsh", "old");
  EXPECT_EQ(CopyFileWithDate(dir / "src.qsh", dir / "old.qsh"), 0);
  EXPECT_EQ(ReadFile(dir / "old.qsh"), bytes);
}

TEST(FileRoutines, CopyFileWithDateFailuresLeaveTargetsAlone) {
  TempFolder dir;
  WriteFile(dir / "target", "keep");
  // The result tells which step failed: 1 for a source that cannot be opened, 2 for a target that
  // cannot, 3 for a failed read, and 0 for success. A missing source must be noticed before the
  // target is opened, or "keep" would be lost to truncation.
  EXPECT_EQ(CopyFileWithDate(dir / "missing", dir / "target"), 1);
  EXPECT_EQ(ReadFile(dir / "target"), "keep");

  WriteFile(dir / "src", "new bytes");
  EXPECT_EQ(CopyFileWithDate(dir / "src", dir / "no such folder/target"), 2);

  if (::geteuid() != 0) {  // root writes read-only files anyway
    ::chmod((dir / "target").c_str(), 0444);
    EXPECT_EQ(CopyFileWithDate(dir / "src", dir / "target"), 2);
    EXPECT_EQ(ReadFile(dir / "target"), "keep");
  }
  // A folder as the source cannot be read: a read error, and no file is left behind.
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_EQ(CopyFileWithDate(dir / "sub", dir / "fromfolder"), 3);
  EXPECT_FALSE(Exists(dir / "fromfolder"));
}

TEST(FileRoutines, CopyOntoItselfThroughALinkLeavesTheFile) {
  TempFolder dir;
  WriteFile(dir / "shot.qsh", "screenshot bytes");
  ASSERT_EQ(::symlink((dir / "shot.qsh").c_str(), (dir / "link.qsh").c_str()), 0);
  // Both names lead back to the source file. Opening such a target with truncation would empty the
  // source before it was read, so the copy has to recognise the same file and report success with
  // the bytes untouched.
  EXPECT_EQ(CopyFileWithDate(dir / "shot.qsh", dir / "link.qsh"), 0);
  EXPECT_EQ(CopyFileWithDate(dir / "shot.qsh", dir / "./shot.qsh"), 0);
  EXPECT_EQ(ReadFile(dir / "shot.qsh"), "screenshot bytes");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.qsh").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileReplacement, ReplacesOnlyOnCommitAndKeepsModesAndLinks) {
  TempFolder dir;
  // Lists the temporary files left beside the target. Their names start with a dot, so QDir leaves
  // them out unless Hidden is given.
  const auto hidden = [&] {
    return QDir(QString::fromStdString(dir.Path())).entryList({".zqsave-*"}, QDir::Files | QDir::Hidden);
  };
  // Discarded: the target is as it was, and the temporary file is gone.
  WriteFile(dir / "t", "old");
  ::chmod((dir / "t").c_str(), 0604);
  {
    // The inner block matters: r is destroyed at its end without a Commit, and that is what
    // discards the temporary file.
    TFileReplacement r;
    ASSERT_TRUE(r.Begin(dir / "t"));
    ASSERT_EQ(::write(r.Handle(), "new", 3), 3);
    EXPECT_EQ(hidden().size(), 1);
  }
  EXPECT_EQ(ReadFile(dir / "t"), "old");
  EXPECT_TRUE(hidden().isEmpty());
  // Committed: the new bytes with the old mode.
  {
    TFileReplacement r;
    ASSERT_TRUE(r.Begin(dir / "t"));
    ASSERT_EQ(::write(r.Handle(), "new", 3), 3);
    EXPECT_EQ(r.Commit(), TFileReplacement::Committed);
  }
  EXPECT_EQ(ReadFile(dir / "t"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir / "t").c_str(), &st), 0);
  // 0604 is a mode no usual umask produces, so finding it shows it was taken from the old file.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_TRUE(hidden().isEmpty());

  // A new file gets what a plain create gives under the umask.
  const mode_t mask = ::umask(027);
  {
    TFileReplacement r;
    ASSERT_TRUE(r.Begin(dir / "fresh"));
    EXPECT_EQ(r.Commit(), TFileReplacement::Committed);
  }
  ::umask(mask);
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A dangling relative link: the file it names is made, and the link stays a link.
  ::mkdir((dir / "sub").c_str(), 0755);
  // A relative link is resolved from the folder that holds it, so this one means dir/sub/made
  // whatever the working directory is.
  ASSERT_EQ(::symlink("sub/made", (dir / "dangling").c_str()), 0);
  {
    TFileReplacement r;
    ASSERT_TRUE(r.Begin(dir / "dangling"));
    EXPECT_EQ(r.FinalName(), dir / "sub/made");
    EXPECT_EQ(r.Commit(), TFileReplacement::Committed);
  }
  EXPECT_TRUE(Exists(dir / "sub/made"));
  ASSERT_EQ(::lstat((dir / "dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Refused: a folder, a link loop, a missing folder, a read-only file (for all but root).
  TFileReplacement r;
  EXPECT_FALSE(r.Begin(dir / "sub"));
  // The link names itself, so following it never reaches a file and Begin has to give up.
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  EXPECT_FALSE(r.Begin(dir / "loop"));
  EXPECT_FALSE(r.Begin(dir / "none/x"));
  if (::geteuid() != 0) {
    ::chmod((dir / "t").c_str(), 0444);
    EXPECT_FALSE(r.Begin(dir / "t"));
  }
  // A refused Begin must not leave a temporary file behind either.
  EXPECT_TRUE(hidden().isEmpty());
}

// Points the program folder at a fresh folder for each test. The member ini is constructed before
// SetUp runs, so TIniCtrl must look up the program folder when it is used, not when it is made.
class IniCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(dir.Path()); }
  void TearDown() override { SetProgramFolder(""); }
  TempFolder dir;
  TIniCtrl ini{"zoQSHvue.INI"};
};

TEST_F(IniCtrlTest, ReadsWithTheProfileRules) {
  EXPECT_EQ(ini.FileName(), dir / "zoQSHvue.INI");
  EXPECT_EQ(ini.ReadString("StartUp", "Last QSH Path", "dflt"), "dflt");  // no file
  WriteFile(dir / "zoQSHvue.INI",
            "; remembered\r\n[Other]\r\nLast QSH Path=/wrong\r\n[ startup ]\r\n"
            "  last qsh path  =  /shots/a b  \r\nLast Saved Path=\r\n"
            "Last Saved Type=\"png\"\r\n");
  // The same key under [Other] comes first in the file and is passed over. Section and key match
  // without regard to case or surrounding spaces; the value loses its outer spaces but keeps the
  // one inside.
  EXPECT_EQ(ini.ReadString("StartUp", "Last QSH Path", "dflt"), "/shots/a b");
  EXPECT_EQ(ini.ReadString("StartUp", "Last Saved Path", "dflt"), "");  // present and empty
  EXPECT_EQ(ini.ReadString("StartUp", "Last Saved Type", "dflt"), "png");
  EXPECT_EQ(ini.ReadString("StartUp", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "Last QSH Path", "dflt"), "dflt");
}

TEST_F(IniCtrlTest, WritesInPlaceAndKeepsEverythingElse) {
  WriteFile(dir / "zoQSHvue.INI",
            "; comment\n[StartUp]\nLast QSH Path=/old\nOther=1\n\n[Next]\nKey=v\n");
  ini.WriteString("StartUp", "last qsh path", "/new");
  ini.WriteString("StartUp", "Last Saved Type", "bmp");
  ini.WriteString("Third", "K", "");
  // The existing line is replaced where it stands and takes the key's spelling from the call. The
  // new key goes after the section's last entry, ahead of the blank line, and the unknown section
  // is added at the end.
  EXPECT_EQ(ReadFile(dir / "zoQSHvue.INI"),
            "; comment\n[StartUp]\nlast qsh path=/new\nOther=1\nLast Saved Type=bmp\n\n"
            "[Next]\nKey=v\n[Third]\nK=\n");
  EXPECT_EQ(ini.ReadString("Third", "K", "dflt"), "");
}

TEST_F(IniCtrlTest, CreatesTheFileAndRoundTripsTheThreeKeys) {
  ini.WriteString("StartUp", "Last QSH Path", "/shots");
  ini.WriteString("StartUp", "Last Saved Path", "");
  ini.WriteString("StartUp", "Last Saved Type", ".tga");
  EXPECT_EQ(ReadFile(dir / "zoQSHvue.INI"),
            "[StartUp]\nLast QSH Path=/shots\nLast Saved Path=\nLast Saved Type=.tga\n");
  // A second object reads the value, so it has to come from the file and not from anything ini
  // remembers.
  EXPECT_EQ(TIniCtrl("zoQSHvue.INI").ReadString("StartUp", "Last Saved Type", ""), ".tga");
}

TEST_F(IniCtrlTest, AWriteThatCannotBeDoneRaisesAndChangesNothing) {
  const std::string message = "Unable to write to " + (dir / "zoQSHvue.INI");
  ini.WriteString("StartUp", "Last QSH Path", "/shots");
  try {
    // A line break inside the value would split the entry in two, so the write is refused and the
    // earlier value stays readable.
    ini.WriteString("StartUp", "Last QSH Path", "/two\nlines");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
  EXPECT_EQ(ini.ReadString("StartUp", "Last QSH Path", ""), "/shots");

  // The same ini object follows the change of folder, and the message names the new path.
  SetProgramFolder(dir / "no such folder/");
  try {
    ini.WriteString("StartUp", "Last QSH Path", "/x");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + (dir / "no such folder/zoQSHvue.INI"));
  }
}

TEST(FolderLock, OneHolderPerFolder) {
  TempFolder dir;
  TFolderLock first, second;
  EXPECT_EQ(first.TryLock(dir.Path()), TFolderLock::Taken);
  // Both locks live in one process, so the lock must belong to each object; one held per process
  // would let the second succeed.
  EXPECT_EQ(second.TryLock(dir.Path()), TFolderLock::HeldElsewhere);
  first.Unlock();
  EXPECT_EQ(second.TryLock(dir.Path()), TFolderLock::Taken);
  // A folder that cannot be locked at all is told apart from one that another holder has.
  EXPECT_EQ(first.TryLock(dir / "missing"), TFolderLock::Unavailable);
}

TEST(ProgramFolder, IsTheExecutablesFolderUnlessATestChoosesOne) {
  const std::string real = ProgramFolder();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.back(), '/');
  EXPECT_TRUE(FileExists(real + "viewer_tests"));
  SetProgramFolder("/tmp/elsewhere");
  // The chosen folder is given without a final slash and comes back with one, since callers append
  // file names directly.
  EXPECT_EQ(ProgramFolder(), "/tmp/elsewhere/");
  SetProgramFolder("");
  EXPECT_EQ(ProgramFolder(), real);
}
