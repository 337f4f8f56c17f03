// The browse controls: what the file list shows, the folder list and its link, the volume box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include "AppException.h"
#include "Dialogs.h"
#include "FileControls.h"
#include "TempFolder.h"

using namespace platform;

// Checks the browse controls against real folders built by each test, and the mount-table parsing
// against a fixed text. The controls form a chain: the volume box moves the folder list, and the
// folder list moves the file list, so the tests set one control and read the result from the next.
// The links are plain pointers set by the test before the first SetDirectory. Names are compared
// as bytes in std::string, which lets a name that is not UTF-8 go through selection and back to an
// existing file.
TEST(FileListBox, ListsMatchingFilesIgnoringCaseSortedWithoutHiddenOrFolders) {
  TempFolder dir;
  for (const char* name : {"b.qsh", "A.QSH", "c.Qsh", ".hidden.qsh", "note.txt", "x.qsh.bak"})
    WriteFile(dir / name, "x");
  ::mkdir((dir / "folder.qsh").c_str(), 0755);
  ::symlink((dir / "b.qsh").c_str(), (dir / "link.qsh").c_str());
  ::symlink((dir / "gone").c_str(), (dir / "dangling.qsh").c_str());
  const std::string odd = std::string("bad\xff") + ".qsh";  // not UTF-8: still listed and opened
  WriteFile(dir / odd, "x");

  TFileListBox list;
  list.setMask("*.qsh");
  list.SetDirectory(dir.Path());
  // The order ignores case, so A.QSH comes before b.qsh and c.Qsh after it; b.qsh precedes the odd
  // name because '.' sorts before 'a'. A link to a file is listed, while the dangling link, the
  // folder, the hidden file and x.qsh.bak are left out.
  EXPECT_EQ(list.FileNames(), (std::vector<std::string>{"A.QSH", "b.qsh", odd, "c.Qsh", "link.qsh"}));
  EXPECT_EQ(list.GetFileName(), "");  // nothing selected
  ASSERT_TRUE(list.SelectFile(odd));
  EXPECT_EQ(list.GetFileName(), dir / odd);
  EXPECT_TRUE(Exists(list.GetFileName()));

  WriteFile(dir / "new.qsh", "x");
  list.Update();
  // The five names from before plus new.qsh.
  EXPECT_EQ(list.FileNames().size(), 6u);
  EXPECT_EQ(list.GetFileName(), dir / odd);  // the selection survives a refresh
}

TEST(FileListBox, ADoubleClickAnywhereRaisesOnDblClick) {
  TempFolder dir;
  TFileListBox list;
  list.setMask("*.qsh");
  list.resize(145, 161);
  list.SetDirectory(dir.Path());  // empty
  int clicks = 0;
  QObject::connect(&list, &TFileListBox::OnDblClick, [&](QObject* sender) {
    EXPECT_EQ(sender, &list);
    ++clicks;
  });
  list.show();
  // The event goes to the viewport, the widget that receives mouse input in a Qt item view. The
  // list is empty, so no item lies under the point and the signal cannot depend on one.
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 100));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list.GetFileName(), "");
  QTest::keyClick(&list, Qt::Key_Return);  // Enter opens nothing
  EXPECT_EQ(clicks, 1);
}

TEST(DirectoryListBox, ShowsTheFolderItsParentsAndSubfoldersAndLeadsTheFileList) {
  TempFolder dir;
  for (const char* sub : {"b", "A", ".hidden"}) ::mkdir((dir / sub).c_str(), 0755);
  WriteFile(dir / "s.qsh", "x");
  WriteFile(dir / "b/t.qsh", "x");
  TFileListBox files;
  files.setMask("*.qsh");
  TDirectoryListBox folders;
  folders.FileList = &files;
  folders.SetDirectory(dir.Path());
  // Path() ends in '/' while Directory() does not, so the last character is cut before comparing.
  const std::string path = dir.Path().substr(0, dir.Path().size() - 1);
  EXPECT_EQ(folders.Directory(), path);
  EXPECT_EQ(files.Directory(), path);
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"s.qsh"});
  ASSERT_GE(folders.count(), 3);
  EXPECT_EQ(folders.item(0)->text(), "/");
  // Subfolders close the list, sorted without regard to case, hence A and b in the last two rows
  // and no .hidden. Trimming keeps the check independent of any indentation in the row's text.
  EXPECT_EQ(folders.item(folders.count() - 2)->text().trimmed(), "A");
  EXPECT_EQ(folders.item(folders.count() - 1)->text().trimmed(), "b");

  // Enter opens the current item.
  folders.setCurrentRow(folders.count() - 1);
  QTest::keyClick(&folders, Qt::Key_Return);
  EXPECT_EQ(folders.Directory(), path + "/b");
  EXPECT_EQ(files.FileNames(), std::vector<std::string>{"t.qsh"});
}

TEST(DirectoryListBox, AMissingFolderRaisesTheSystemsTextAndChangesNothing) {
  TempFolder dir;
  TFileListBox files;
  TDirectoryListBox folders;
  folders.FileList = &files;
  folders.SetDirectory(dir.Path());
  try {
    folders.SetDirectory(dir / "gone");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    // The text is the system's own for ENOENT. The checks after the handler show that neither list
    // moved to the folder that failed.
    EXPECT_EQ(e.Message(), "No such file or directory");
  }
  EXPECT_EQ(folders.Directory() + "/", dir.Path());
  EXPECT_EQ(files.Directory() + "/", dir.Path());
}

TEST(DriveComboBox, VolumesFromTheMountTable) {
  const std::string mounts =
      "proc /proc proc rw 0 0\n"
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/sdc1 /home ext4 rw 0 0\n"
      "/dev/sdc2 /home/u/data ext4 rw 0 0\n"
      "devpts /dev/pts devpts rw 0 0\n";
  const std::vector<std::string> volumes = ParseMounts(mounts);
  // Entries of type proc, sysfs and devpts are dropped, tmpfs is kept, and the mount points come
  // back sorted. The table writes a space as the octal escape \040, which has to be decoded for
  // the path to match a real folder.
  EXPECT_EQ(volumes, (std::vector<std::string>{"/", "/home", "/home/u/data", "/media/usb stick",
                                               "/tmp"}));
  const struct {
    const char* path;
    const char* volume;
  } cases[] = {
      {"/home/u/data/shots", "/home/u/data"},
      {"/home/u/database", "/home"},  // whole components only
      {"/home", "/home"},
      {"/media/usb stick/x", "/media/usb stick"},
      {"/var/tmp", "/"},
      {"/", "/"},
  };
  // The longest mount point that holds the path wins: /home/u/data/shots lies in both /home and
  // /home/u/data and gets the latter. For /home/u/database the text /home/u/data is followed by
  // 'b' rather than '/', so the answer falls back to /home.
  for (const auto& c : cases) EXPECT_EQ(VolumeOf(volumes, c.path), c.volume) << c.path;
}

TEST(DriveComboBox, ChoosingAVolumeShowsItsMountPoint) {
  TDriveComboBox drives;
  TDirectoryListBox folders;
  drives.SetDirList(&folders);
  ASSERT_FALSE(drives.Volumes().empty());
  EXPECT_EQ(drives.Volumes().front(), "/");
  drives.SetDrive("/");
  EXPECT_EQ(drives.Drive(), "/");
  EXPECT_EQ(folders.Directory(), "");  // SetDrive does not move the folder list
  // QComboBox raises activated only for a user's choice, so the test emits it by hand; index 0 is
  // "/", as checked above.
  emit drives.activated(0);
  EXPECT_EQ(folders.Directory(), "/");
}
