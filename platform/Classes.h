// Classes.h: the class library's persistent root object and its streams (memory, file handle,
// file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace platform {

// The root of everything that can be copied into or from another object (pictures, the
// clipboard object). CopyFrom and CopyTo are the two copy slots; the defaults fail with
// EConvertError "Cannot assign a %s to a %s".
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual const char* ClassName() const { return "TPersistent"; }

  // Slot 0: copy this object into Dest. The default fails.
  virtual void CopyTo(TPersistent* Dest);
  // Slot 1: declare persistent properties (nothing to declare without a form filer).
  virtual void DefineProperties() {}
  // Slot 2: make this object a copy of Source. The default asks Source to copy itself into this
  // object, which fails when Source does not know this kind of object.
  virtual void CopyFrom(TPersistent* Source);

 protected:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A byte stream. Read answers how many bytes it delivered (fewer near the end, 0 at the end);
// ReadBuffer raises EReadError when it gets fewer than asked. Write raises EWriteError when it
// cannot take every byte (a full disk is never a success); WriteBuffer does the same.
class TStream {
 public:
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Answers the new position. Seeking beyond the end is allowed (reads there deliver nothing);
  // a negative resulting position raises EStreamError.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's current position; Count 0 copies the whole of Source from
  // its start. Answers the number of bytes copied; a short source raises EReadError.
  int64_t CopyFrom(TStream& Source, int64_t Count);

 protected:
  TStream() = default;
  // Base + Offset, the position a seek moves to; EStreamError "Invalid stream position" when it
  // lies before the start or past what a position can hold.
  static int64_t SeekTarget(int64_t Base, int64_t Offset);
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const void* Data, int64_t Count);  // starts as a copy of Data, at position 0

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t NewSize) override;  // new bytes are zero; the position is kept

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void Clear();
  void LoadFromStream(TStream& Stream);  // replaces the content with all of Stream
  void SaveToStream(TStream& Stream);    // writes the whole content
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// A stream over an open file handle that someone else owns and closes. With a BufferSize, writes
// are gathered into blocks of that size, so that writers of many small pieces make few system
// calls. A seek that lands inside the block being gathered (asking for the position, going back
// to patch a few bytes, going to the end while appending) only moves within it; reading, sizing
// and any other seek write what is gathered first, and FlushBuffer writes it at the end. What is
// gathered and not yet written when the stream is destroyed is dropped: the owner of a failed
// write has nothing to keep.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int Handle, size_t BufferSize = 0) : handle_(Handle), bufferSize_(BufferSize) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // Writes what is gathered, leaving the file at the stream's position; EWriteError when the
  // file does not take all of it.
  void FlushBuffer();
  // The file's descriptor, also for readers that map the file instead of reading it.
  int Handle() const { return handle_; }

 protected:
  int handle_ = -1;

 private:
  void WriteDirect(const uint8_t* Data, int64_t Count);
  int64_t SeekHandle(int64_t Offset, int Whence);
  // Where the gathered block starts in the file: the handle's own offset, which stays there
  // until the block is written (asked for once a block, and only when a seek needs it).
  int64_t BlockStart();
  size_t bufferSize_ = 0;
  std::vector<uint8_t> buffer_;
  size_t cursor_ = 0;         // the stream's position inside the gathered block
  int64_t blockStart_ = -1;   // -1 until BlockStart has asked
};

// File open modes: fmCreate makes (or truncates) the file for writing and reading.
enum TFileMode : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,
};

// A stream over a file it opens and closes. A file that cannot be opened raises EFOpenError
// "Cannot open file %s"; one that cannot be created EFCreateError "Cannot create file %s".
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace platform
