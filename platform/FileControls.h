// FileControls.h: the browse controls: the file list TFileListBox, the folder list
// TDirectoryListBox and the volume box TDriveComboBox, linked as drive -> folder -> files.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

#include "FileRoutines.h"

class QMouseEvent;
class QKeyEvent;

namespace platform {

// Names are kept as the bytes the file system gave (they need not be valid UTF-8); they are
// decoded only for display.

// The files of one folder whose names match the mask, read when the folder is set and on Update
// (no watcher). Lists regular files and symbolic links to them; names beginning with '.' are left
// out; the mask matches without regard to case; items are sorted by name without regard to case.
class TFileListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QString Mask READ MaskText WRITE setMask)
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)

 public:
  explicit TFileListBox(QWidget* parent = nullptr);

  // The height of each item in pixels (0: the style's).
  int ItemHeight() const { return itemHeight_; }
  void setItemHeight(int h) { itemHeight_ = h; }

  // One or more patterns separated by ';' ("*.qsh").
  std::string Mask = "*.*";
  // Files the owner keeps out of the list (its own working files), by full path.
  std::function<bool(const std::string& Path)> Excluded;
  QString MaskText() const { return QString::fromLocal8Bit(Mask.c_str()); }
  void setMask(const QString& m) { Mask = m.toLocal8Bit().toStdString(); }  // form definitions

  // Lists Folder; EInOutError when it cannot be read (the list is then empty).
  void SetDirectory(const std::string& Folder);
  const std::string& Directory() const { return directory_; }
  // The selected file: the folder, a '/' (unless the folder ends with one) and the file's name;
  // empty when no item is selected.
  std::string GetFileName() const;
  // Reads the folder anew, keeping the selected name selected when it is still there.
  void Update();
  // The listed names, in order.
  std::vector<std::string> FileNames() const;
  // Selects the item of that name; false when there is none.
  bool SelectFile(const std::string& Name);

 signals:
  // A double-click of the left mouse button anywhere in the list; the current selection says
  // which file.
  void OnDblClick(QObject* Sender);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::string directory_;
  int itemHeight_ = 0;
};

// The folders from "/" down to the current folder, then the current folder's subfolders (not the
// hidden ones), sorted. A double-click or Enter opens a folder; a click only selects it.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)

 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);

  int ItemHeight() const { return itemHeight_; }
  void setItemHeight(int h) { itemHeight_ = h; }

  // The file list that follows this list's folder.
  TFileListBox* FileList = nullptr;

  // Shows Folder and sets the file list to it. EInOutError with the system's text when the
  // folder does not exist or cannot be read; nothing changes then.
  void SetDirectory(const std::string& Folder);
  const std::string& Directory() const { return directory_; }

 signals:
  void OnChange(QObject* Sender);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenItem(QListWidgetItem* item);
  std::string directory_;
  int itemHeight_ = 0;
};

// The mounted volumes (pseudo file systems and unreadable mount points left out), "/" first.
// Choosing one shows its mount point in the linked folder list; the box follows that list, so it
// always shows the volume that holds the folder shown.
class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);

  TDirectoryListBox* DirList() const { return dirList_; }
  void SetDirList(TDirectoryListBox* List);

  // Selects the volume whose mount point is the longest whole-component prefix of Path ("/" when
  // none is better), without moving the folder list.
  void SetDrive(const std::string& Path);
  std::string Drive() const;
  // Reads the mounted volumes anew.
  void Refresh();
  const std::vector<std::string>& Volumes() const { return volumes_; }

 private:
  std::vector<std::string> volumes_;
  TDirectoryListBox* dirList_ = nullptr;
  QMetaObject::Connection following_;
};

// Folder helpers of the controls, without a widget.
// An absolute path with "." , ".." and repeated '/' removed (relative to the current folder).
std::string NormalizeFolder(const std::string& Folder);
// The mount points of the real volumes in /proc/self/mounts (or the given mounts text).
std::vector<std::string> MountedVolumes();
std::vector<std::string> ParseMounts(const std::string& MountsText);
// The mount point of Volumes that is the longest whole-component prefix of Path.
std::string VolumeOf(const std::vector<std::string>& Volumes, const std::string& Path);

}  // namespace platform
