// TempFolder.h: a fresh folder per test, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

// Gives a test its own scratch folder under the system's temporary path, with helpers that write,
// read and probe files there by full name. QTemporaryDir deletes the folder when the object dies,
// so whatever uses its paths must finish first.
class TempFolder {
 public:
  TempFolder() : dir_(QDir::tempPath() + "/zqviewer-XXXXXX") {}
  // The folder with a trailing '/'.
  std::string Path() const { return dir_.path().toStdString() + "/"; }
  std::string operator/(const std::string& name) const { return Path() + name; }

 private:
  QTemporaryDir dir_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}
