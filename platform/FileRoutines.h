// FileRoutines.h: the file routines the viewer uses (folder part and extension of a name, the safe
// replacement of a file, a copy that keeps the source's times and permission bits), the program
// folder and its lock.
#pragma once

#include <string>

#include "SysUtils.h"

namespace platform {

// An input/output error of the operating system, with the system's text
// ("No such file or directory").
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  explicit EInOutError(int ErrorCode);
  int ErrorCode = 0;
};

// The folder part of Path without its trailing '/', except that the root keeps it:
// "/shots/a.qsh" gives "/shots", "/a.qsh" gives "/". Empty for an empty path and for a name
// without any '/'. Only '/' separates: ':' and '\' are ordinary characters of a Linux name.
std::string DirectoryPartOf(const std::string& Path);

// True when the last component of Name (after its last '/') holds a '.'.
bool HasExtension(const std::string& Name);

// The text after the last '.' of Name, without the dot, at most 260 characters; empty when Name
// has no dot or when a '/' follows the last dot.
std::string FileExtensionNoDot(const std::string& Name);

// The safe replacement of a file: everything goes to a temporary file in the target's folder,
// which Commit flushes to disk and renames over the target, so the target is either as it was or
// wholly the new bytes. An existing target keeps its permission bits (a new one gets those a
// plain create gives); a symbolic link keeps pointing at the file it names, which is the file
// replaced; a read-only target or a folder is refused, as a plain create would refuse it.
// Destroyed without a successful Commit, it removes the temporary file, so a failure leaves an
// existing target unchanged and no new one behind.
class TFileReplacement {
 public:
  TFileReplacement() = default;
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Makes the temporary file for Target; false (errno set) when Target cannot be replaced.
  bool Begin(const std::string& Target);
  // The temporary file, open for reading and writing; -1 before Begin and after Commit.
  int Handle() const { return fd_; }
  // The file that Commit replaces: Target, or the file its symbolic links lead to.
  const std::string& FinalName() const { return final_; }

  enum TCommitResult { Committed, FlushFailed, RenameFailed };
  // Flushes the temporary file to disk, closes it and renames it over the final name. On
  // failure the temporary file is removed.
  TCommitResult Commit();
  // Removes the temporary file (nothing after a successful Commit).
  void Discard();

 private:
  int fd_ = -1;
  std::string temp_;
  std::string final_;
};

// Copies Source to Target in blocks of 4,096 bytes, creating or replacing Target, and gives it
// the source's modification and access times (to the nanosecond) and permission bits. Result:
// 0 success, 1 the source cannot be opened, 2 the target cannot be created, 3 a read error,
// 4 a write error, 5 the source's status cannot be read. The copy goes through a
// TFileReplacement, so a failure leaves an existing target as it was and no new one behind.
// Copying a file onto itself (the same device and inode, whatever the names) leaves it unchanged
// and succeeds.
int CopyFileWithDate(const std::string& Source, const std::string& Target);

bool FileExists(const std::string& FileName);  // anything but a folder
bool DeleteFile(const std::string& FileName);  // true when the name is gone afterwards

// The folder of the running program's own file (resolved, not argv[0]) with a trailing '/'.
// Tests point it at a folder of their own with SetProgramFolder; an empty text restores the real
// one.
std::string ProgramFolder();
void SetProgramFolder(const std::string& Folder);

// An exclusive hold on a folder, so that one program per folder owns the working files in it.
// Released by the destructor or when the process ends, however it ends.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  enum TResult { Taken, HeldElsewhere, Unavailable };
  // Never waits. Unavailable: the folder cannot be opened (nothing is held then).
  TResult TryLock(const std::string& Folder);
  void Unlock();
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
