// Helpers of the converter tests: temporary folders, QSH fixtures made with bitmapSave, byte
// files, and runs of the built converter.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include "qsh2tga.h"

namespace qsh2tga {
inline void PrintTo(const Color& c, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "{b %02X g %02X r %02X a %02X}", c.blue, c.green, c.red, c.alpha);
  *os << text;
}
}  // namespace qsh2tga

namespace qsh2tga::testing {

using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qsh2tga-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    path_ = ::mkdtemp(buffer.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A picture of the given format whose pixel bytes are given row by row (stride bytes per row);
// formats 0 to 2 get a palette of 16 distinct colours.
inline Bitmap* MakeBitmap(int format, int width, int height, const Bytes& pixels = {}) {
  Bitmap* b = nullptr;
  if (!bitmapCreate(&b, format, width, height)) return nullptr;
  size_t size = size_t(b->stride) * size_t(b->height);
  for (size_t i = 0; i < size; ++i) b->pixels[i] = i < pixels.size() ? pixels[i] : uint8_t(i * 37 + 11);
  if (format <= 2) {
    paletteCreate(&b->palette);
    for (int i = 0; i < 16; ++i)
      b->palette->entries[i] = Color{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), uint8_t(0x80 + i)};
  }
  return b;
}

inline bool SaveQsh(const std::string& path, const Bitmap* b) {
  KeloFile* f = nullptr;
  if (!fileCreate(&f, path.c_str())) return false;
  bool ok = bitmapSave(f, b);
  return fileClose(f) && ok;
}

inline Bytes QshBytes(const Bitmap* b) {
  TempDir dir;
  SaveQsh(dir / "x.qsh", b);
  return ReadBytes(dir / "x.qsh");
}

// Loads QSH bytes through bitmapLoad; null when the load fails.
inline Bitmap* LoadQshBytes(const Bytes& bytes) {
  TempDir dir;
  WriteBytes(dir / "x.qsh", bytes);
  KeloFile* f = nullptr;
  if (!fileOpenRead(&f, (dir / "x.qsh").c_str())) return nullptr;
  Bitmap* b = nullptr;
  bool ok = bitmapLoad(&b, f);
  fileClose(f);
  return ok ? b : nullptr;
}

inline void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A chunk header as the file holds it.
inline Bytes ChunkHeader(uint32_t id, uint32_t type, int32_t length) {
  Bytes b;
  Put32(b, id);
  Put32(b, type);
  Put32(b, uint32_t(length));
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs the converter copied into dir (so that its folder is dir) with the given arguments,
// from the working folder cwd (dir when empty).
inline RunResult RunConverter(const TempDir& dir, const std::vector<std::string>& args, std::string cwd = "") {
  const std::string exe = dir / "QSH2TGA";
  if (!Exists(exe)) {
    std::filesystem::copy_file(ZQ_CONVERTER_EXE, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  }
  if (cwd.empty()) cwd = dir.Path();
  const std::string outFile = dir / ".stdout";
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  RunResult run;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), ::environ) == 0) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1000;
  }
  posix_spawn_file_actions_destroy(&actions);
  Bytes out = ReadBytes(outFile);
  run.out.assign(out.begin(), out.end());
  std::filesystem::remove(outFile);
  return run;
}

}  // namespace qsh2tga::testing
