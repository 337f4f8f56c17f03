/*
 * Wraps C streams in file objects for reading, writing, seeking and mapping, and keeps the
 * program's home folder. The free functions turn a null file into a failure and otherwise call the
 * object's virtual methods; the typed reads and writes pass through readLE and writeLE. A file
 * opened for reading has a 2048-byte read-ahead buffer, so its stream stands ahead of the caller's
 * position, and telling, relative seeking and mapping must allow for the unread rest. Files
 * created or opened for modification use the stream directly and take a slot in a fixed table. The
 * program path has to be recorded before fileBegin, which derives the home folder from it.
 */
#include "kelo_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qsh2tga {
namespace {

// The table borrows the pointer: clearing a slot neither closes nor deletes the file.
struct RegistrySlot {
  KeloFile* file;
  bool used;
};
RegistrySlot registry[FileRegistry::kSlots];

struct LibraryState {
  bool started = false;
  char programPath[kMaxName + 1] = {};
  char home[kMaxName + 1] = {};
  char homeDrive[3] = {};
  int drive = kFileFixedDrive;
};
LibraryState lib;

// Cuts names longer than kMaxName and always writes the terminating zero, so out needs kMaxName +
// 1 bytes.
void copyName(char* out, const char* in) {
  size_t n = std::strlen(in);
  if (n > size_t(kMaxName)) n = size_t(kMaxName);
  std::memcpy(out, in, n);
  out[n] = 0;
}

// Sets *out only on success. A buffered file is filled once here, so an empty file already counts
// as a failure to open.
success openStream(KeloFile** out, const char* name, const char* mode, bool buffered, bool registered) {
  if (!name || std::strlen(name) > size_t(kMaxName)) return 0;
  FILE* f = std::fopen(name, mode);
  if (!f) return 0;
  KeloFile* file;
  if (buffered) {
    // MemObject's operator new answers null instead of throwing, and b is then null here; the
    // shared check below closes the stream.
    auto* b = new KeloBufferedFile(name, f);
    if (b && (!b->Refill(true) || b->AtEnd())) {
      delete b;  // closes the stream
      return 0;
    }
    file = b;
  } else {
    // Files written whole (the TGA) go out in 64 KiB writes instead of the stream's usual 4 KiB.
    std::setvbuf(f, nullptr, _IOFBF, 65536);
    file = new KeloRawFile(name, f);
  }
  // No object has taken over the stream yet, so it must be closed by hand.
  if (!file) {
    std::fclose(f);
    return 0;
  }
  if (registered) FileRegistry::AddFileEntry(file);
  *out = file;
  return 1;
}

// Builds the value from its bytes, lowest first: the bytes 34 12 (hex) give 0x1234. The result is
// copied as a bit pattern through an unsigned type of the same width, so signed and floating-point
// values arrive without conversion. On a failed read *value is left alone.
template <class T>
success readLE(KeloFile* file, T* value) {
  uint8_t b[sizeof(T)];
  if (!fileReadExact(file, b, sizeof b)) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b[i]) << (8 * i);
  if constexpr (sizeof(T) == 1) { uint8_t u = uint8_t(v); std::memcpy(value, &u, 1); }
  else if constexpr (sizeof(T) == 2) { uint16_t u = uint16_t(v); std::memcpy(value, &u, 2); }
  else if constexpr (sizeof(T) == 4) { uint32_t u = uint32_t(v); std::memcpy(value, &u, 4); }
  else { std::memcpy(value, &v, 8); }
  return 1;
}

// The bits are copied into v, not converted, so a float keeps its exact pattern; 0x1234 goes out
// as 34 12 (hex).
template <class T>
success writeLE(KeloFile* file, T value) {
  uint64_t v = 0;
  std::memcpy(&v, &value, sizeof(T));
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(v >> (8 * i));
  return fileWrite(file, b, sizeof b);
}

}  // namespace

// ---- KeloFile

KeloFile::KeloFile(const char* n, FILE* s, int k) : stream(s), kind(k), isOpen(s != nullptr) {
  copyName(name, n ? n : "");
}

KeloFile::~KeloFile() = default;

const char* KeloFile::GetName() { return name; }

// The answer for kinds without mapping: nothing moves, and the caller can fall back to reading.
success KeloFile::MapNext(uint32_t, FileMapping*) { return 0; }

// ---- KeloRawFile

KeloRawFile::KeloRawFile(const char* n, FILE* s, int k) : KeloFile(n, s, k) {}

// Deleting an open file closes it, but a failed final flush goes unnoticed here; call Close first
// where written data matters.
KeloRawFile::~KeloRawFile() {
  if (isOpen) Close();
}

success KeloRawFile::Close() {
  if (!isOpen) return 0;
  // fclose releases the stream even when it reports an error (a write that failed while it
  // flushed): the object is closed either way, and the caller learns of the failure.
  int r = std::fclose(stream);
  stream = nullptr;
  FileRegistry::RemoveFileEntry(this);
  isOpen = false;
  return r == 0;
}

// A short read fails, yet the bytes it did get are consumed and the position has moved.
success KeloRawFile::ReadExact(void* buffer, uint32_t n) {
  if (!isOpen) return 0;
  return std::fread(buffer, 1, n, stream) == n;
}

// Succeeds with at least one byte, so fewer than n is no error; *count tells how many arrived. A
// request for 0 bytes returns 0.
success KeloRawFile::ReadAtMost(uint32_t* count, void* buffer, uint32_t n) {
  if (!isOpen) { *count = 0; return 0; }
  size_t got = std::fread(buffer, 1, n, stream);
  *count = uint32_t(got);
  return got >= 1;
}

success KeloRawFile::Write(const void* buffer, uint32_t n) {
  if (!isOpen) return 0;
  return std::fwrite(buffer, 1, n, stream) == n;
}

success KeloRawFile::SeekFromStart(int32_t offset) { return isOpen && std::fseek(stream, offset, SEEK_SET) == 0; }
// The offset counts backwards from the end: 10 stands ten bytes before it.
success KeloRawFile::SeekFromEnd(int32_t offset) {
  return isOpen && std::fseek(stream, -long(offset), SEEK_END) == 0;
}
success KeloRawFile::SeekFromCurrent(int32_t offset) { return isOpen && std::fseek(stream, offset, SEEK_CUR) == 0; }

// 0 means the start of the file as well as a failure.
uint32_t KeloRawFile::Tell() {
  if (!isOpen) return 0;
  long p = std::ftell(stream);
  return p < 0 ? 0 : uint32_t(p);
}

// Measures by seeking to the end and back. Returning to the old stream position matters for the
// buffered file too, whose read-ahead would otherwise no longer match the stream.
uint32_t KeloRawFile::Size() {
  if (!isOpen) return 0;
  long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(stream);
  if (std::fseek(stream, here, SEEK_SET) != 0 || end < 0) return 0;
  return uint32_t(end);
}

// ---- KeloBufferedFile

KeloBufferedFile::KeloBufferedFile(const char* n, FILE* s) : KeloRawFile(n, s, KeloBufferedFileKind) {}

// Reaching the end is not a failure: the result is still 1 and eof is set, so callers have to test
// both. Forcing discards unread bytes, which is right only after a seek or once the buffer is used
// up. While eof is set, even an unforced call tries the stream again.
success KeloBufferedFile::Refill(bool force) {
  if (!isOpen) return 0;
  if (!force && !eof && pos < validEnd) return 1;
  size_t got = std::fread(buffer, 1, kBufferSize, stream);
  if (got == 0) {
    // Nothing more: drop what was left, so that no stale byte is ever handed out again.
    eof = true;
    pos = validStart = validEnd = 0;
    return 1;
  }
  pos = validStart = 0;
  validEnd = uint32_t(got);
  eof = false;
  return 1;
}

// Empties the buffer first, then refills it or, for a remainder of at least 2048 bytes, reads past
// it. With 100 bytes unread and n = 5000, 100 are copied and 4900 come straight from the stream.
// If the file ends too early, the part already copied stays in out and is consumed.
success KeloBufferedFile::ReadExact(void* out, uint32_t n) {
  if (!Refill(false) || eof) return 0;
  auto* dst = static_cast<uint8_t*>(out);
  while (n > 0) {
    if (pos >= validEnd) {
      if (n >= kBufferSize) {
        // A large read goes straight into the caller's memory; the buffer stays empty.
        size_t got = std::fread(dst, 1, n, stream);
        if (got < n) { eof = true; pos = validEnd = 0; return 0; }
        return 1;
      }
      // Being at the end counts as failure here, since bytes are still owed.
      if (!Refill(true) || eof) return 0;
    }
    uint32_t take = validEnd - pos < n ? validEnd - pos : n;
    std::memcpy(dst, buffer + pos, take);
    pos += take;
    dst += take;
    n -= take;
  }
  return 1;
}

// Collects across refills until n bytes are there or the file ends, and succeeds if any byte was
// copied.
success KeloBufferedFile::ReadAtMost(uint32_t* count, void* out, uint32_t n) {
  *count = 0;
  auto* dst = static_cast<uint8_t*>(out);
  while (n > 0) {
    if (eof || pos >= validEnd) {
      if (!Refill(true) || eof) break;
    }
    uint32_t take = validEnd - pos < n ? validEnd - pos : n;
    std::memcpy(dst, buffer + pos, take);
    pos += take;
    dst += take;
    n -= take;
    *count += take;
  }
  return *count >= 1;
}

// The stream was opened for reading only.
success KeloBufferedFile::Write(const void*, uint32_t) { return 0; }

// The forced refill replaces bytes that belong to the old position. Seeking to the very end
// succeeds and leaves eof set.
success KeloBufferedFile::SeekFromStart(int32_t offset) {
  return KeloRawFile::SeekFromStart(offset) && Refill(true);
}

success KeloBufferedFile::SeekFromEnd(int32_t offset) {
  return KeloRawFile::SeekFromEnd(offset) && Refill(true);
}

// The offset is relative to the caller's position, but the stream is ahead by the unread bytes.
// With 2048 bytes buffered and 100 consumed, 1948 are unread; an offset of 10 moves the stream by
// -1938, from 2048 to 110.
success KeloBufferedFile::SeekFromCurrent(int32_t offset) {
  if (!isOpen) return 0;
  long delta = long(offset) - long(unread());
  return std::fseek(stream, delta, SEEK_CUR) == 0 && Refill(true);
}

// Refuses anything but a regular file that holds all n bytes from the current position, because
// touching pages beyond a file's end raises a bus error.
success KeloBufferedFile::MapNext(uint32_t n, FileMapping* out) {
  if (!isOpen || n == 0) return 0;
  const int fd = ::fileno(stream);
  struct stat st {};
  const uint64_t at = Tell();
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < at + n) return 0;
  // mmap wants a page-aligned file offset, so the mapping starts at byte 0 and data points at the
  // current position inside it. At position 100 with n = 5000, 5100 bytes are mapped.
  const size_t bytes = size_t(at + n);
  void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) return 0;
  // The cast needs n to fit in 31 bits, which fileMapNext checks. If the move fails, the mapping
  // is undone so that the caller owns nothing.
  if (!SeekFromCurrent(int32_t(n))) {
    ::munmap(base, bytes);
    return 0;
  }
  *out = FileMapping{base, bytes, static_cast<uint8_t*>(base) + at};
  return 1;
}

// The stream's position less the bytes read ahead: 2048 - 1948 gives 100.
uint32_t KeloBufferedFile::Tell() {
  uint32_t p = KeloRawFile::Tell();
  return p - unread();
}

// ---- FileRegistry

void FileRegistry::Reset() {
  for (auto& s : registry) s = RegistrySlot{nullptr, false};
}

success FileRegistry::AddFileEntry(KeloFile* file) {
  for (auto& s : registry) {
    if (!s.used) {
      s = RegistrySlot{file, true};
      return 1;
    }
  }
  return 1;  // a full registry is not a failure: the file stays open without a slot
}

// Close calls this for every file; one without a slot matches nothing and the table stays as it
// is.
void FileRegistry::RemoveFileEntry(KeloFile* file) {
  for (auto& s : registry)
    if (s.used && s.file == file) s = RegistrySlot{nullptr, false};
}

int FileRegistry::UsedSlots() {
  int n = 0;
  for (auto& s : registry) n += s.used;
  return n;
}

// ---- library

void fileSetProgramPath(const char* argv0) { copyName(lib.programPath, argv0 ? argv0 : ""); }

// Fails if already started. Changing into the home folder is tried, but its result does not decide
// the start.
success fileBegin() {
  if (lib.started) return 0;
  FileRegistry::Reset();
  copyName(lib.home, lib.programPath);
  // Cuts the program's name off its path: /opt/tool/conv gives /opt/tool, and /conv gives the
  // root.
  if (char* slash = std::strrchr(lib.home, '/')) {
    if (slash == lib.home) slash[1] = 0;  // the root keeps its slash
    else *slash = 0;
  }
  fileChDir(lib.home);
  int drive;
  if (!fileGetDrive(&drive)) return 0;
  lib.drive = drive;
  // Drive 2 becomes the letter C, so the text is "C:".
  lib.homeDrive[0] = char('A' + drive);
  lib.homeDrive[1] = ':';
  lib.homeDrive[2] = 0;
  lib.started = true;
  return 1;
}

// Open files are not closed; a later fileBegin clears the table without closing them either.
void fileEnd() { lib.started = false; }
bool fileInitialized() { return lib.started; }

success fileOpenRead(KeloFile** out, const char* name) { return openStream(out, name, "rb", true, false); }
success fileCreate(KeloFile** out, const char* name) { return openStream(out, name, "w+b", false, true); }
success fileOpenModify(KeloFile** out, const char* name) { return openStream(out, name, "r+b", false, true); }

// The object is deleted even when the last flush failed, because Close has released the stream by
// then. A result of 0 therefore reports lost data, and the pointer must not be used again.
success fileClose(KeloFile* file) {
  if (!file) return 0;
  success r = file->Close();
  if (r || !file->IsOpen()) delete file;
  return r;
}

success fileReadExact(KeloFile* f, void* b, uint32_t n) { return f && f->ReadExact(b, n); }
// MapNext passes n on as a signed 32-bit offset, hence the limit.
success fileMapNext(KeloFile* f, uint32_t n, FileMapping* out) {
  return f && n <= 0x7FFFFFFFu && f->MapNext(n, out);
}
// Clearing the struct makes a second call do nothing.
void fileUnmap(FileMapping* m) {
  if (m && m->base) ::munmap(m->base, m->bytes);
  if (m) *m = FileMapping{};
}
success fileReadAtMost(KeloFile* f, uint32_t* c, void* b, uint32_t n) { return f && f->ReadAtMost(c, b, n); }
success fileWrite(KeloFile* f, const void* b, uint32_t n) { return f && f->Write(b, n); }
success fileSeekFromStart(KeloFile* f, int32_t o) { return f && f->SeekFromStart(o); }
success fileSeekFromEnd(KeloFile* f, int32_t o) { return f && f->SeekFromEnd(o); }
success fileSeekFromCurrent(KeloFile* f, int32_t o) { return f && f->SeekFromCurrent(o); }
uint32_t fileGetCurrentPosition(KeloFile* f) { return f ? f->Tell() : 0; }
uint32_t fileSize(KeloFile* f) { return f ? f->Size() : 0; }
const char* fileName(KeloFile* f) { return f ? f->GetName() : ""; }

success fileReadInt8(KeloFile* f, int8_t* v) { return readLE(f, v); }
success fileReadUint8(KeloFile* f, uint8_t* v) { return readLE(f, v); }
success fileReadInt16(KeloFile* f, int16_t* v) { return readLE(f, v); }
success fileReadUint16(KeloFile* f, uint16_t* v) { return readLE(f, v); }
success fileReadInt32(KeloFile* f, int32_t* v) { return readLE(f, v); }
success fileReadUint32(KeloFile* f, uint32_t* v) { return readLE(f, v); }
success fileReadFloat(KeloFile* f, float* v) { return readLE(f, v); }
success fileReadDouble(KeloFile* f, double* v) { return readLE(f, v); }
success fileWriteInt8(KeloFile* f, int8_t v) { return writeLE(f, v); }
success fileWriteUint8(KeloFile* f, uint8_t v) { return writeLE(f, v); }
success fileWriteInt16(KeloFile* f, int16_t v) { return writeLE(f, v); }
success fileWriteUint16(KeloFile* f, uint16_t v) { return writeLE(f, v); }
success fileWriteInt32(KeloFile* f, int32_t v) { return writeLE(f, v); }
success fileWriteUint32(KeloFile* f, uint32_t v) { return writeLE(f, v); }
success fileWriteFloat(KeloFile* f, float v) { return writeLE(f, v); }
success fileWriteDouble(KeloFile* f, double v) { return writeLE(f, v); }

// Text beyond 1023 bytes is cut and the call still succeeds: vsnprintf returns the full length,
// say 3000, which is brought down to what the buffer holds.
success filePrintf(KeloFile* file, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (n > int(sizeof text) - 1) n = int(sizeof text) - 1;
  return fileWrite(file, text, uint32_t(n));
}

success fileChDir(const char* path) {
  if (!path || ::chdir(path) != 0) return 0;
  return 1;
}

success fileGetDrive(int* drive) {
  *drive = lib.drive;
  return 1;
}

success fileSetDrive(int drive) { return drive == kFileFixedDrive; }

const char* fileGetHomeDir() { return lib.home; }
const char* fileGetHomeDrive() { return lib.homeDrive; }

// Takes absolute paths only and drops trailing slashes, so /data/in// becomes /data/in while /
// stays. The stored folder changes only once the process could enter it.
success fileSetHomeDir(const char* path) {
  if (!path || path[0] != '/' || std::strlen(path) > size_t(kMaxName)) return 0;
  char dir[kMaxName + 1];
  copyName(dir, path);
  size_t n = std::strlen(dir);
  while (n > 1 && dir[n - 1] == '/') dir[--n] = 0;
  if (!fileChDir(dir)) return 0;
  copyName(lib.home, dir);
  return 1;
}

success fileDelete(const char* name) { return name && std::remove(name) == 0; }

// Tests by opening for reading, so a file without read permission counts as absent.
bool fileExists(const char* name) {
  if (!name) return false;
  FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Goes through a local buffer, leaving out untouched when the path is too long or cannot be
// determined.
success fileGetDir(char* out) {
  char buffer[kMaxDirText + 1];
  if (!::getcwd(buffer, sizeof buffer)) return 0;
  std::memcpy(out, buffer, std::strlen(buffer) + 1);
  return 1;
}

}  // namespace qsh2tga
