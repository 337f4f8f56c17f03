// FileControls.cpp: the three browse controls over opendir/readdir.
#include "FileControls.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>

#include "AppException.h"

namespace platform {
namespace {

// Holds the name's raw bytes beside the shown text, since decoding to QString may not be
// reversible. File rows store a bare name, folder rows a full path.
constexpr int kPathRole = Qt::UserRole;

QString Display(const std::string& bytes) { return QString::fromLocal8Bit(bytes.c_str()); }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const int c = ::strcasecmp(a.c_str(), b.c_str());
  // Names that differ only in case fall back to byte order, so "README" sorts before "readme"
  // whatever order readdir gave.
  return c != 0 ? c < 0 : a < b;
}

std::string Join(const std::string& folder, const std::string& name) {
  // The test for a final slash keeps the root from giving "//name".
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ItemPath(const QListWidgetItem* item) {
  return item->data(kPathRole).toByteArray().toStdString();
}

QListWidgetItem* MakeItem(const QString& text, const std::string& bytes, int height) {
  auto* item = new QListWidgetItem(text);
  item->setData(kPathRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // A height of 0 leaves the row's size to the view.
  if (height > 0) item->setSizeHint(QSize(-1, height));
  return item;
}

// Reads the names of a folder; false with errno set when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero beforehand.
  errno = 0;
  while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  const int err = errno;
  ::closedir(dir);
  // closedir may change errno, and the callers build their EInOutError from it.
  errno = err;
  return err == 0;
}

// The mask is a list split at semicolons, matched without regard to case: "*.bmp;*.tga" accepts
// "A.TGA". Blanks are not trimmed, and an empty mask matches nothing.
bool MatchesMask(const std::string& mask, const std::string& name) {
  std::stringstream parts(mask);
  std::string pattern;
  while (std::getline(parts, pattern, ';')) {
    // fnmatch would demand a real dot for "*.*" and so drop names such as "Makefile".
    if (pattern == "*.*") pattern = "*";
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
      return true;
  }
  return false;
}

}  // namespace

// Works on the text alone: symbolic links are not resolved and the folder need not exist.
// "/a/./b/../c/" becomes "/a/c", and ".." at the root is ignored. A relative or empty path starts
// from the working directory.
std::string NormalizeFolder(const std::string& Folder) {
  std::string path = Folder;
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    path = Join(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/", path);
  }
  std::vector<std::string> parts;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// ---- TFileListBox ----

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFileListBox::SetDirectory(const std::string& Folder) {
  directory_ = NormalizeFolder(Folder);
  clear();
  std::vector<std::string> names;
  // By now the list is empty and directory_ names the new folder, and both stay so if the read
  // fails.
  if (!ReadFolder(directory_, names)) throw EInOutError(errno);
  std::vector<std::string> files;
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '.' || !MatchesMask(Mask, name)) continue;
    const std::string path = Join(directory_, name);
    struct stat st;
    // stat follows links, so a link to a regular file is listed and a dangling one is not.
    // Excluded is asked last, with the full path.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(Excluded && Excluded(path)))
      files.push_back(name);
  }
  std::sort(files.begin(), files.end(), LessIgnoringCase);
  for (const std::string& f : files) addItem(MakeItem(Display(f), f, itemHeight_));
}

std::string TFileListBox::GetFileName() const {
  const QList<QListWidgetItem*> items = selectedItems();
  if (items.isEmpty()) return std::string();
  return Join(directory_, ItemPath(items.front()));
}

std::vector<std::string> TFileListBox::FileNames() const {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) out.push_back(ItemPath(item(i)));
  return out;
}

// Name is a bare file name compared byte for byte. When it is not found, the selection stays as it
// was.
bool TFileListBox::SelectFile(const std::string& Name) {
  for (int i = 0; i < count(); ++i) {
    if (ItemPath(item(i)) == Name) {
      setCurrentRow(i);
      item(i)->setSelected(true);
      return true;
    }
  }
  return false;
}

void TFileListBox::Update() {
  const QList<QListWidgetItem*> items = selectedItems();
  // The name is copied out first because SetDirectory deletes the items. A file that has since
  // gone is not selected again.
  const std::string selected = items.isEmpty() ? std::string() : ItemPath(items.front());
  SetDirectory(directory_);
  if (!selected.empty()) SelectFile(selected);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit OnDblClick(this);
}

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // SetDirectory can throw, and Qt does not support exceptions leaving a slot, so the call goes
  // through RunHandler.
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { RunHandler([&] { OpenItem(item); }); });
}

void TDirectoryListBox::SetDirectory(const std::string& Folder) {
  const std::string folder = NormalizeFolder(Folder);
  std::vector<std::string> names;
  // The folder is read into local lists before any member changes, so a throw here leaves both
  // lists untouched.
  if (!ReadFolder(folder, names)) throw EInOutError(errno);
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '.') continue;
    struct stat st;
    if (::stat(Join(folder, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      subfolders.push_back(name);
  }
  std::sort(subfolders.begin(), subfolders.end(), LessIgnoringCase);

  // The file list is set first: when it fails, this list still shows the old folder.
  if (FileList != nullptr) FileList->SetDirectory(folder);
  directory_ = folder;
  clear();
  // Rows are the root, each folder down to the open one, then its subfolders, two blanks deeper
  // per level. For "/usr/lib", "usr" gets 2 blanks, "lib" 4 and the subfolders 6.
  addItem(MakeItem("/", "/", itemHeight_));
  int depth = 1;
  std::string path;
  std::stringstream in(folder);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty()) continue;
    path += "/" + part;
    addItem(MakeItem(QString(depth * 2, ' ') + Display(part), path, itemHeight_));
    ++depth;
  }
  // Must come before the subfolders are added: at this moment the last row is the open folder
  // itself.
  setCurrentRow(count() - 1);
  for (const std::string& s : subfolders)
    addItem(MakeItem(QString(depth * 2, ' ') + Display(s), Join(folder, s), itemHeight_));
  // Sent last, because a connected drive box reads Directory() in response.
  emit OnChange(this);
}

void TDirectoryListBox::OpenItem(QListWidgetItem* item) {
  // ItemPath returns a copy, which matters because SetDirectory deletes the item while rebuilding
  // the rows.
  if (item != nullptr) SetDirectory(ItemPath(item));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QListWidgetItem* item = currentItem();
    RunHandler([&] { OpenItem(item); });
    // Return and Enter end here and do not reach the base class.
    return;
  }
  QListWidget::keyPressEvent(event);
}

// ---- TDriveComboBox ----

std::vector<std::string> ParseMounts(const std::string& MountsText) {
  static const std::set<std::string> pseudo = {
      "proc",      "sysfs",      "cgroup",   "cgroup2",    "devpts",  "devtmpfs", "mqueue",
      "debugfs",   "tracefs",    "securityfs", "pstore",   "bpf",     "configfs", "fusectl",
      "hugetlbfs", "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs",
      "ramfs",     "fuse.gvfsd-fuse", "fuse.portal"};
  // Mount points escape blanks, tabs, newlines and backslashes as three octal digits.
  const auto unescape = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
      if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
        // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
        i += 3;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::vector<std::string> volumes;
  std::stringstream in(MountsText);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string device, mount, type;
    if (!(fields >> device >> mount >> type)) continue;
    if (pseudo.count(type) != 0) continue;
    // Unescaped only after the line is split into fields, since a decoded blank would otherwise
    // cut the mount point in two.
    mount = unescape(mount);
    if (mount.empty() || mount.front() != '/') continue;
    if (std::find(volumes.begin(), volumes.end(), mount) == volumes.end()) volumes.push_back(mount);
  }
  std::sort(volumes.begin(), volumes.end(), [](const std::string& a, const std::string& b) {
    // The root sorts first. It must not count as less than itself, or std::sort would lose the
    // strict ordering it requires.
    if (a == "/" || b == "/") return a == "/" && b != "/";
    return LessIgnoringCase(a, b);
  });
  // The root is present even for empty text, so VolumeOf's fallback can be found in the list.
  if (volumes.empty() || volumes.front() != "/") volumes.insert(volumes.begin(), "/");
  return volumes;
}

std::vector<std::string> MountedVolumes() {
  std::ifstream in("/proc/self/mounts");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> volumes;
  // Other volumes are kept only if this user can list and enter them; the root stays regardless.
  // If the mounts file cannot be read, the text is empty and only "/" remains.
  for (const std::string& v : ParseMounts(text.str()))
    if (v == "/" || ::access(v.c_str(), R_OK | X_OK) == 0) volumes.push_back(v);
  return volumes;
}

// Picks the longest mount point that ends at a whole path component. With "/mnt" and "/mnt/usb",
// the path "/mnt/usb/a" gives "/mnt/usb", but "/mnt/usbdisk" gives "/mnt".
std::string VolumeOf(const std::vector<std::string>& Volumes, const std::string& Path) {
  std::string best = "/";
  for (const std::string& v : Volumes) {
    if (v == "/") continue;
    const bool prefix = Path.compare(0, v.size(), v) == 0 &&
                        (Path.size() == v.size() || Path[v.size()] == '/');
    if (prefix && v.size() > best.size()) best = v;
  }
  return best;
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  Refresh();
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (dirList_ == nullptr || index < 0 || index >= static_cast<int>(volumes_.size())) return;
    const std::string volume = volumes_[static_cast<size_t>(index)];
    // A volume that cannot be shown leaves the list where it was: show its volume again.
    if (!RunHandler([&] { dirList_->SetDirectory(volume); }) && !dirList_->Directory().empty())
      SetDrive(dirList_->Directory());
  });
}

void TDriveComboBox::SetDirList(TDirectoryListBox* List) {
  // Drops the former list's signal so that it no longer moves this box. A null List just detaches.
  disconnect(following_);
  dirList_ = List;
  if (List != nullptr)
    following_ = connect(List, &TDirectoryListBox::OnChange, this,
                         [this] { SetDrive(dirList_->Directory()); });
}

void TDriveComboBox::Refresh() {
  // Read before volumes_ is replaced, since Drive looks the current row up in it. If that volume
  // has gone, SetDrive settles on the nearest one that still contains its path, at worst "/".
  const std::string current = Drive();
  volumes_ = MountedVolumes();
  clear();
  for (const std::string& v : volumes_) addItem(Display(v));
  SetDrive(current.empty() ? "/" : current);
}

void TDriveComboBox::SetDrive(const std::string& Path) {
  // Path may be any folder, not just a mount point. It is normalized first because VolumeOf
  // compares plain text.
  const std::string volume = VolumeOf(volumes_, NormalizeFolder(Path));
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (volumes_[i] == volume) {
      setCurrentIndex(static_cast<int>(i));  // currentIndexChanged only; activated is the user's
      return;
    }
  }
}

std::string TDriveComboBox::Drive() const {
  const int i = currentIndex();
  // An empty box has index -1 and gives an empty string, as on the constructor's first Refresh,
  // which then selects "/".
  return i >= 0 && i < static_cast<int>(volumes_.size()) ? volumes_[static_cast<size_t>(i)]
                                                         : std::string();
}

}  // namespace platform
