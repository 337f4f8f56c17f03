// File objects of the converter's support library: buffered read-only files and raw files over
// standard I/O streams, typed little-endian reads and writes, the registry of open files and the
// program's home folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kelo_mem.h"
#include "kelo_profile.h"

namespace qsh2tga {

enum KeloFileKind { KeloRawFileKind = 0, KeloLibFileKind = 1, KeloBufferedFileKind = 2 };

// Bytes of a file mapped into memory by fileMapNext: readable and writable (copy-on-write, the
// file never changes) until fileUnmap.
struct FileMapping {
  void* base = nullptr;
  size_t bytes = 0;
  uint8_t* data = nullptr;
};

class KeloFile : public MemObject {
 public:
  KeloFile(const char* name, FILE* stream, int kind);
  virtual ~KeloFile();
  KeloFile(const KeloFile&) = delete;
  KeloFile& operator=(const KeloFile&) = delete;

  virtual success Close() = 0;
  virtual success ReadExact(void* buffer, uint32_t n) = 0;
  virtual success ReadAtMost(uint32_t* count, void* buffer, uint32_t n) = 0;
  virtual success Write(const void* buffer, uint32_t n) = 0;
  virtual success SeekFromStart(int32_t offset) = 0;
  virtual success SeekFromEnd(int32_t offset) = 0;
  virtual success SeekFromCurrent(int32_t offset) = 0;
  virtual uint32_t Tell() = 0;
  virtual uint32_t Size() = 0;
  virtual const char* GetName();
  // Maps the next n bytes copy-on-write and moves past them as a read would; 0 where this kind
  // of file cannot be mapped (then nothing has moved).
  virtual success MapNext(uint32_t n, FileMapping* out);

  int Kind() const { return kind; }
  bool IsOpen() const { return isOpen; }

 protected:
  char name[kMaxName + 1];
  FILE* stream;
  int kind;
  bool isOpen;
};

class KeloRawFile : public KeloFile {
 public:
  KeloRawFile(const char* name, FILE* stream, int kind = KeloRawFileKind);
  ~KeloRawFile() override;
  success Close() override;
  success ReadExact(void* buffer, uint32_t n) override;
  success ReadAtMost(uint32_t* count, void* buffer, uint32_t n) override;
  success Write(const void* buffer, uint32_t n) override;
  success SeekFromStart(int32_t offset) override;
  success SeekFromEnd(int32_t offset) override;
  success SeekFromCurrent(int32_t offset) override;
  uint32_t Tell() override;
  uint32_t Size() override;
};

class KeloBufferedFile : public KeloRawFile {
 public:
  static constexpr uint32_t kBufferSize = 2048;
  KeloBufferedFile(const char* name, FILE* stream);
  success ReadExact(void* buffer, uint32_t n) override;
  success ReadAtMost(uint32_t* count, void* buffer, uint32_t n) override;
  success Write(const void* buffer, uint32_t n) override;
  success SeekFromStart(int32_t offset) override;
  success SeekFromEnd(int32_t offset) override;
  success SeekFromCurrent(int32_t offset) override;
  uint32_t Tell() override;
  success MapNext(uint32_t n, FileMapping* out) override;

  // Reads up to a buffer's worth when nothing is left unread, or always when forced.
  success Refill(bool force);
  bool AtEnd() const { return eof; }

 private:
  uint32_t unread() const { return eof ? 0 : validEnd - pos; }
  uint32_t pos = 0;
  uint32_t validStart = 0;
  uint32_t validEnd = 0;
  uint8_t buffer[kBufferSize];
  bool eof = false;
};

class FileRegistry {
 public:
  static constexpr int kSlots = 20;
  static void Reset();
  static success AddFileEntry(KeloFile* file);
  static void RemoveFileEntry(KeloFile* file);
  static int UsedSlots();
};

success fileBegin();
void fileEnd();
bool fileInitialized();

// The program's own path, recorded by the library's start-up before fileBegin.
void fileSetProgramPath(const char* argv0);

success fileOpenRead(KeloFile** out, const char* name);
success fileCreate(KeloFile** out, const char* name);
success fileOpenModify(KeloFile** out, const char* name);
success fileClose(KeloFile* file);

success fileReadExact(KeloFile* file, void* buffer, uint32_t n);
// The next n bytes of a file opened with fileOpenRead, mapped instead of read: no fresh memory
// to fault in and no copy. 0 (and nothing moved) where the file cannot be mapped or holds fewer
// bytes; the caller then reads them.
success fileMapNext(KeloFile* file, uint32_t n, FileMapping* out);
void fileUnmap(FileMapping* mapping);
success fileReadAtMost(KeloFile* file, uint32_t* count, void* buffer, uint32_t n);
success fileWrite(KeloFile* file, const void* buffer, uint32_t n);
success fileSeekFromStart(KeloFile* file, int32_t offset);
success fileSeekFromEnd(KeloFile* file, int32_t offset);
success fileSeekFromCurrent(KeloFile* file, int32_t offset);
uint32_t fileGetCurrentPosition(KeloFile* file);
uint32_t fileSize(KeloFile* file);
const char* fileName(KeloFile* file);

success fileReadInt8(KeloFile* file, int8_t* value);
success fileReadUint8(KeloFile* file, uint8_t* value);
success fileReadInt16(KeloFile* file, int16_t* value);
success fileReadUint16(KeloFile* file, uint16_t* value);
success fileReadInt32(KeloFile* file, int32_t* value);
success fileReadUint32(KeloFile* file, uint32_t* value);
success fileReadFloat(KeloFile* file, float* value);
success fileReadDouble(KeloFile* file, double* value);
success fileWriteInt8(KeloFile* file, int8_t value);
success fileWriteUint8(KeloFile* file, uint8_t value);
success fileWriteInt16(KeloFile* file, int16_t value);
success fileWriteUint16(KeloFile* file, uint16_t value);
success fileWriteInt32(KeloFile* file, int32_t value);
success fileWriteUint32(KeloFile* file, uint32_t value);
success fileWriteFloat(KeloFile* file, float value);
success fileWriteDouble(KeloFile* file, double value);
success filePrintf(KeloFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

success fileChDir(const char* path);
// Linux has no drives: one fixed drive is answered and accepted.
constexpr int kFileFixedDrive = 2;
success fileGetDrive(int* drive);
success fileSetDrive(int drive);
const char* fileGetHomeDir();
const char* fileGetHomeDrive();
success fileSetHomeDir(const char* path);
success fileDelete(const char* name);
bool fileExists(const char* name);
constexpr int kMaxDirText = 1026;
success fileGetDir(char* out /* at least kMaxDirText + 1 bytes */);

}  // namespace qsh2tga
