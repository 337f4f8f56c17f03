// ZiDIruTiff.h: the libtiff part of the library adapters: a libtiff handle over an image stream
// (seven client procedures), directory counting, tag accessors that raise ETiffError when libtiff
// refuses, and the other libtiff calls of the TIFF class forwarded under their own names.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "Classes.h"

enum TTiffOpenMode : uint8_t { tomRead = 0, tomWrite = 1, tomAppend = 2 };

namespace ZiDIru {

// Client procedures. The handle libtiff passes them is the client record of TiffOpenStream: the
// image stream plus a stream failure kept for the caller. They never close or free the stream.
// Map answers the block of a memory stream or a mapped file opened for reading, and nothing for
// other streams.
// An exception from the stream is kept (libtiff's C frames must not be unwound) and libtiff sees
// a short count; every adapter call below raises the kept exception once libtiff has returned.
tmsize_t TiffStreamRead(thandle_t handle, void* buffer, tmsize_t count);
tmsize_t TiffStreamWrite(thandle_t handle, void* buffer, tmsize_t count);
toff_t TiffStreamSeek(thandle_t handle, toff_t offset, int whence);
int TiffStreamClose(thandle_t handle);
toff_t TiffStreamSize(thandle_t handle);
int TiffStreamMap(thandle_t handle, void** base, toff_t* size);
void TiffStreamUnmap(thandle_t handle, void* base, toff_t size);

// The bytes of a file from a given offset on, mapped read-only into memory, as a stream that
// only reads: libtiff then reads the file in place, as it does a memory stream, without copying
// it through the stream procedures. Mapped() is false where the file cannot be mapped (a pipe, a
// device, an empty rest); the reader then copies the file as before.
class TTiffMappedFile : public platform::TStream {
 public:
  TTiffMappedFile(platform::TFileStream& File, int64_t Offset);
  ~TTiffMappedFile() override;
  bool Mapped() const { return view_ != nullptr; }
  const uint8_t* Memory() const { return view_; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;  // raises EWriteError
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }

 private:
  void* map_ = nullptr;
  size_t mapBytes_ = 0;
  const uint8_t* view_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// Closes a handle without raising (the clean-up path): see TIFFClose.
struct TiffHandleCloser {
  void operator()(TIFF* handle) const noexcept;
};
using TiffHandle = std::unique_ptr<TIFF, TiffHandleCloser>;

// libtiff's TIFFClientOpenExt with the name "", the mode text of Mode ("r", "w", "a"; any other
// value gives "", which libtiff refuses), Stream as client data, the seven procedures, and error
// and warning handlers of this handle that do nothing. Empty when libtiff refuses.
TiffHandle TiffOpenStream(platform::TStream& Stream, TTiffOpenMode Mode);

// Selects the first directory (result not looked at), then reads on until TIFFReadDirectory
// fails: 1 plus the number of directories read after the first.
int32_t TiffDirectoryCount(TIFF* handle);

// libtiff's TIFFClose: libtiff writes what is pending (in write and append mode the directory),
// then the handle is gone; the stream stays open where libtiff left it. A stream failure kept
// during the close is raised afterwards.
void TIFFClose(TIFF* handle);

[[noreturn]] void RaiseTagError(const char* accessor, uint32_t Tag);
void RaiseKeptStreamError(TIFF* handle);

// Accessors that raise: libtiff's result when it is not 0, else ETiffError with the accessor's
// name and the tag number ("ETiffError TIFFGetField: Tag = 296").
template <typename T>
int TIFFGetField(TIFF* handle, uint32_t Tag, T* Value) {
  int result = ::TIFFGetField(handle, Tag, Value);
  RaiseKeptStreamError(handle);
  if (result == 0) RaiseTagError("TIFFGetField", Tag);
  return result;
}

template <typename A, typename B, typename C>
int TIFFGetField3(TIFF* handle, uint32_t Tag, A* First, B* Second, C* Third) {
  int result = ::TIFFGetField(handle, Tag, First, Second, Third);
  RaiseKeptStreamError(handle);
  if (result == 0) RaiseTagError("TIFFGetField3", Tag);
  return result;
}

int TIFFSetIntField(TIFF* handle, uint32_t Tag, int32_t Value);
// Value reaches libtiff widened to a double, as libtiff's variadic interface wants it.
int TIFFSetFloatField(TIFF* handle, uint32_t Tag, float Value);
// Value is a pointer; for a text tag, to a text ending in a zero byte.
int TIFFSetField(TIFF* handle, uint32_t Tag, const void* Value);
// The ColorMap (320): three tables of 2^BitsPerSample values. "ETiffError TIFFSetColormap".
int TIFFSetColormap(TIFF* handle, uint16_t* Red, uint16_t* Green, uint16_t* Blue);

// Forwarded without checks of libtiff's result (a kept stream failure is still raised).
int TIFFSetDirectory(TIFF* handle, tdir_t N);
int TIFFReadDirectory(TIFF* handle);
int TIFFIsTiled(TIFF* handle);
tmsize_t TIFFScanlineSize(TIFF* handle);
tmsize_t TIFFStripSize(TIFF* handle);
uint32_t TIFFComputeStrip(TIFF* handle, uint32_t Row, uint16_t Sample);
tmsize_t TIFFReadEncodedStrip(TIFF* handle, uint32_t Strip, void* Buffer, tmsize_t Size);
int TIFFReadScanline(TIFF* handle, void* Buffer, uint32_t Row, uint16_t Sample);
int TIFFReadRGBAImage(TIFF* handle, uint32_t Width, uint32_t Height, uint32_t* Raster,
                      int StopOnError);
int TIFFWriteScanline(TIFF* handle, void* Buffer, uint32_t Row, uint16_t Sample);
// Writes pending strips and the directory now, so that a failure can be seen (TIFFClose
// cannot report one): 1 on success, 0 on failure.
int TIFFFlush(TIFF* handle);

}  // namespace ZiDIru
