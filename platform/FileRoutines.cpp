// FileRoutines.cpp: names, the safe replacement of a file, the dated copy, the program folder and the folder lock.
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
#include <random>
#include <vector>

namespace platform {

EInOutError::EInOutError(int Code) : Exception(std::strerror(Code)), ErrorCode(Code) {}

std::string DirectoryPartOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

bool HasExtension(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  return Name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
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

// The file a name leads to through its symbolic links (also when the last one dangles: a plain
// create would make the file it names). False with errno ELOOP for a loop.
bool FollowLinks(const std::string& Name, std::string& Final) {
  Final = Name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(Final.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(Final.c_str(), target.data(), target.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= target.size()) {  // grew since lstat: try again
      --depth;
      continue;
    }
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty() || next.front() != '/') {
      const size_t slash = Final.rfind('/');
      next = (slash == std::string::npos ? std::string() : Final.substr(0, slash + 1)) + next;
    }
    Final = next;
  }
  errno = ELOOP;
  return false;
}

// The folder part of Name with its trailing '/' ("./" for a bare name).
std::string FolderOf(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  return slash == std::string::npos ? std::string("./") : Name.substr(0, slash + 1);
}

// Makes a file of a fresh name beginning with Prefix, with O_EXCL so that nothing existing is
// opened; a hidden name keeps it out of the file list while it exists.
int CreateUnique(const std::string& Prefix, mode_t Mode, std::string& Name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name = Prefix;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (int i = 0; i < 8; ++i) Name += kLetters[random() % (sizeof kLetters - 1)];
    }
    const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

TFileReplacement::~TFileReplacement() { Discard(); }

bool TFileReplacement::Begin(const std::string& Target) {
  Discard();
  if (!FollowLinks(Target, final_)) return false;
  struct stat st;
  const bool exists = ::stat(final_.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A file that could not be opened for writing is not replaced behind its back.
    if (::access(final_.c_str(), W_OK) != 0) return false;
  }
  // A new file gets what a plain create gives (0666 less the umask, applied by the kernel); over
  // an existing one nobody else may read the temporary file before it has the target's bits.
  const std::string prefix = FolderOf(final_) + ".zqsave-";
  fd_ = CreateUnique(prefix, exists ? 0600 : 0666, temp_);
  if (fd_ < 0) return false;
  if (exists && ::fchmod(fd_, st.st_mode & 0777) != 0) {
    const int err = errno;
    Discard();
    errno = err;
    return false;
  }
  return true;
}

TFileReplacement::TCommitResult TFileReplacement::Commit() {
  if (fd_ < 0) return FlushFailed;
  const bool flushed = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!flushed || !closed) {
    Discard();
    return FlushFailed;
  }
  if (::rename(temp_.c_str(), final_.c_str()) != 0) {
    Discard();
    return RenameFailed;
  }
  // The folder is not flushed: until it reaches the disk, a crash leaves the old file, whole.
  temp_.clear();
  return Committed;
}

void TFileReplacement::Discard() {
  const int err = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  errno = err;
}

int CopyFileWithDate(const std::string& Source, const std::string& Target) {
  const int in = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  struct stat src;
  if (::fstat(in, &src) != 0) {
    ::close(in);
    return 5;
  }
  struct stat dst;
  if (::stat(Target.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    ::close(in);
    return 0;
  }
  TFileReplacement out;
  if (!out.Begin(Target)) {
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
    if (!WriteAll(out.Handle(), buffer, static_cast<size_t>(n))) {
      result = 4;
      break;
    }
  }
  ::close(in);
  if (result != 0) return result;  // out removes the temporary file
  const struct timespec times[2] = {src.st_atim, src.st_mtim};
  if (::fchmod(out.Handle(), src.st_mode & 0777) != 0 || ::futimens(out.Handle(), times) != 0)
    return 4;
  switch (out.Commit()) {
    case TFileReplacement::Committed: return 0;
    case TFileReplacement::FlushFailed: return 4;
    case TFileReplacement::RenameFailed: return 2;
  }
  return 4;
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
