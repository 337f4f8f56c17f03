// FileRoutines.cpp: names, the dated copy, the program folder and the folder lock.
#include "FileRoutines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

EInOutError::EInOutError(int Code) : Exception(std::strerror(Code)), ErrorCode(Code) {}

std::string DirectoryPartOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string FileExtensionNoDot(const std::string& Name) {
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos) return std::string();
  if (Name.find('/', dot) != std::string::npos) return std::string();
  return Name.substr(dot + 1, 260);
}

namespace {

// Writes all of Count bytes, retrying after interruptions and partial writes.
bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Where a replacement of Target must be renamed to: through a symbolic link to the file it
// names, so that the link survives.
std::string RenameTarget(const std::string& Target) {
  struct stat st;
  if (::lstat(Target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(Target.c_str(), resolved) != nullptr) return resolved;
  }
  return Target;
}

}  // namespace

int CopyFileWithDate(const std::string& Source, const std::string& Target) {
  const int in = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  struct stat src;
  if (::fstat(in, &src) != 0) {
    ::close(in);
    return 5;
  }
  struct stat dst;
  if (::stat(Target.c_str(), &dst) == 0) {
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      ::close(in);
      return 0;
    }
    // A read-only target is not replaced, as the copy could not open it for writing.
    if (::access(Target.c_str(), W_OK) != 0) {
      ::close(in);
      return 2;
    }
  }
  const std::string final = RenameTarget(Target);
  const std::string folder = final.find('/') == std::string::npos ? std::string(".")
                                                                 : DirectoryPartOf(final);
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += ".zqcopy-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return 2;
  }
  int result = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = 3;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      result = 4;
      break;
    }
  }
  if (result == 0) {
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (::fchmod(out, src.st_mode & 0777) != 0 || ::futimens(out, times) != 0) result = 4;
  }
  if (::close(out) != 0 && result == 0) result = 4;
  ::close(in);
  if (result == 0 && ::rename(name.data(), final.c_str()) != 0) result = 2;
  if (result != 0) ::unlink(name.data());
  return result;
}

bool FileExists(const std::string& FileName) {
  struct stat st;
  return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& FileName) {
  return ::unlink(FileName.c_str()) == 0 || errno == ENOENT;
}

namespace {
std::mutex& FolderMutex() {
  static std::mutex m;
  return m;
}
std::string& FolderOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(FolderMutex());
    const std::string& o = FolderOverride();
    if (!o.empty()) return o.back() == '/' ? o : o + '/';
  }
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "./";
  std::string exe(path.data(), static_cast<size_t>(n));
  const std::string folder = DirectoryPartOf(exe);
  return folder == "/" ? folder : folder + '/';
}

void SetProgramFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> lock(FolderMutex());
  FolderOverride() = Folder;
}

TFolderLock::~TFolderLock() { Unlock(); }

TFolderLock::TResult TFolderLock::TryLock(const std::string& Folder) {
  Unlock();
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? HeldElsewhere : Unavailable;
  }
  fd_ = fd;
  return Taken;
}

void TFolderLock::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
