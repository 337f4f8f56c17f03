// ZiDIruTiff.cpp: the libtiff part of the library adapters (see ZiDIruTiff.h).
#include "ZiDIruTiff.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "RuZevOd.h"

namespace ZiDIru {
namespace {

// What libtiff holds as client data: the stream, and the first exception the stream raised
// inside a client procedure, kept until the adapter call that led to it has returned.
struct TiffClient {
  platform::TStream* stream;
  std::exception_ptr kept;
  // A memory stream or a mapped file opened for reading: libtiff may read its block in place.
  platform::TMemoryStream* mappable;
  TTiffMappedFile* mapped;
};

TiffClient* ClientOf(thandle_t handle) { return static_cast<TiffClient*>(handle); }

void Keep(TiffClient* client) noexcept {
  if (!client->kept) client->kept = std::current_exception();
}

// libtiff's messages are neither shown nor logged; answering 1 keeps them from libtiff's
// process-wide handlers too.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

const char* ModeText(TTiffOpenMode mode) {
  switch (mode) {
    case tomRead: return "r";
    case tomWrite: return "w";
    case tomAppend: return "a";
  }
  return "";
}

}  // namespace

tmsize_t TiffStreamRead(thandle_t handle, void* buffer, tmsize_t count) {
  TiffClient* client = ClientOf(handle);
  try {
    return static_cast<tmsize_t>(client->stream->Read(buffer, count));
  } catch (...) {
    Keep(client);
    return 0;
  }
}

tmsize_t TiffStreamWrite(thandle_t handle, void* buffer, tmsize_t count) {
  TiffClient* client = ClientOf(handle);
  try {
    return static_cast<tmsize_t>(client->stream->Write(buffer, count));
  } catch (...) {
    Keep(client);
    return 0;
  }
}

toff_t TiffStreamSeek(thandle_t handle, toff_t offset, int whence) {
  TiffClient* client = ClientOf(handle);
  platform::TSeekOrigin origin;
  switch (whence) {
    case SEEK_SET: origin = platform::TSeekOrigin::soBeginning; break;
    case SEEK_CUR: origin = platform::TSeekOrigin::soCurrent; break;
    case SEEK_END: origin = platform::TSeekOrigin::soEnd; break;
    default: return static_cast<toff_t>(-1);
  }
  // An offset from the file may be anything up to 2^64 - 1: one the stream cannot address is
  // a failed seek, never a position taken modulo something.
  if (origin == platform::TSeekOrigin::soBeginning &&
      offset > static_cast<toff_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<toff_t>(-1);
  try {
    return static_cast<toff_t>(client->stream->Seek(static_cast<int64_t>(offset), origin));
  } catch (const platform::EWriteError&) {
    // A buffered stream writes what it gathered before it moves: a full disk is that error.
    Keep(client);
    return static_cast<toff_t>(-1);
  } catch (...) {
    // A position before the start: libtiff sees the failed seek and fails the operation.
    return static_cast<toff_t>(-1);
  }
}

int TiffStreamClose(thandle_t) { return 0; }

toff_t TiffStreamSize(thandle_t handle) {
  TiffClient* client = ClientOf(handle);
  try {
    return static_cast<toff_t>(client->stream->Size());
  } catch (...) {
    Keep(client);
    return 0;
  }
}

// Only a memory stream read by libtiff is mapped: its block cannot move while the handle only
// reads. libtiff 4.5 cannot read uncompressed tiles through its RGBA conversion unless the file
// is mapped ("Invalid tile byte count"), so the reader hands it TIFFs in memory.
int TiffStreamMap(thandle_t handle, void** base, toff_t* size) {
  TiffClient* client = ClientOf(handle);
  if (client->mapped != nullptr) {
    // libtiff only reads the block it is given.
    *base = const_cast<uint8_t*>(client->mapped->Memory());
    *size = static_cast<toff_t>(client->mapped->Size());
    return 1;
  }
  if (client->mappable == nullptr || client->mappable->Size() == 0) return 0;
  *base = client->mappable->Memory();
  *size = static_cast<toff_t>(client->mappable->Size());
  return 1;
}

void TiffStreamUnmap(thandle_t, void*, toff_t) {}

void TiffHandleCloser::operator()(TIFF* handle) const noexcept {
  TiffClient* client = ClientOf(::TIFFClientdata(handle));
  ::TIFFClose(handle);
  delete client;
}

TTiffMappedFile::TTiffMappedFile(platform::TFileStream& File, int64_t Offset) {
  struct stat st {};
  if (Offset < 0 || ::fstat(File.Handle(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= Offset)
    return;
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                     File.Handle(), 0);
  if (map == MAP_FAILED) return;
  map_ = map;
  mapBytes_ = static_cast<size_t>(st.st_size);
  view_ = static_cast<const uint8_t*>(map) + Offset;
  size_ = st.st_size - Offset;
}

TTiffMappedFile::~TTiffMappedFile() {
  if (map_ != nullptr) ::munmap(map_, mapBytes_);
}

int64_t TTiffMappedFile::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || pos_ >= size_) return 0;
  const int64_t n = std::min(Count, size_ - pos_);
  std::memcpy(Buffer, view_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TTiffMappedFile::Write(const void*, int64_t) { throw platform::EWriteError(); }

int64_t TTiffMappedFile::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  const int64_t base = Origin == platform::TSeekOrigin::soBeginning ? 0
                       : Origin == platform::TSeekOrigin::soCurrent ? pos_
                                                                     : size_;
  pos_ = SeekTarget(base, Offset);
  return pos_;
}

TiffHandle TiffOpenStream(platform::TStream& Stream, TTiffOpenMode Mode) {
  auto client = std::make_unique<TiffClient>(TiffClient{
      &Stream, nullptr,
      Mode == tomRead ? dynamic_cast<platform::TMemoryStream*>(&Stream) : nullptr,
      Mode == tomRead ? dynamic_cast<TTiffMappedFile*>(&Stream) : nullptr});
  TIFFOpenOptions* options = ::TIFFOpenOptionsAlloc();
  if (options == nullptr) return TiffHandle();
  ::TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  ::TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  TIFF* handle = ::TIFFClientOpenExt("", ModeText(Mode), client.get(), TiffStreamRead,
                                     TiffStreamWrite, TiffStreamSeek, TiffStreamClose,
                                     TiffStreamSize, TiffStreamMap, TiffStreamUnmap, options);
  ::TIFFOpenOptionsFree(options);
  if (handle == nullptr) {
    // A refused open is reported by the caller as "TIFFOpen"; a stream failure during it
    // (a write error on the header) is the better message.
    if (client->kept) std::rethrow_exception(client->kept);
    return TiffHandle();
  }
  client.release();
  return TiffHandle(handle);
}

int32_t TiffDirectoryCount(TIFF* handle) {
  ZiDIru::TIFFSetDirectory(handle, 0);
  int32_t count = 1;
  while (ZiDIru::TIFFReadDirectory(handle) != 0) ++count;
  return count;
}

void TIFFClose(TIFF* handle) {
  TiffClient* client = ClientOf(::TIFFClientdata(handle));
  ::TIFFClose(handle);
  std::exception_ptr kept = std::exchange(client->kept, nullptr);
  delete client;
  if (kept) std::rethrow_exception(kept);
}

void RaiseTagError(const char* accessor, uint32_t Tag) {
  RaiseTiffError(std::string(accessor) + ": Tag = " + std::to_string(Tag));
}

void RaiseKeptStreamError(TIFF* handle) {
  TiffClient* client = ClientOf(::TIFFClientdata(handle));
  if (client->kept) std::rethrow_exception(std::exchange(client->kept, nullptr));
}

int TIFFSetIntField(TIFF* handle, uint32_t Tag, int32_t Value) {
  int result = ::TIFFSetField(handle, Tag, Value);
  RaiseKeptStreamError(handle);
  if (result == 0) RaiseTagError("TIFFSetIntField", Tag);
  return result;
}

int TIFFSetFloatField(TIFF* handle, uint32_t Tag, float Value) {
  int result = ::TIFFSetField(handle, Tag, static_cast<double>(Value));
  RaiseKeptStreamError(handle);
  if (result == 0) RaiseTagError("TIFFSetFloatField", Tag);
  return result;
}

int TIFFSetField(TIFF* handle, uint32_t Tag, const void* Value) {
  int result = ::TIFFSetField(handle, Tag, Value);
  RaiseKeptStreamError(handle);
  if (result == 0) RaiseTagError("TIFFSetField", Tag);
  return result;
}

int TIFFSetColormap(TIFF* handle, uint16_t* Red, uint16_t* Green, uint16_t* Blue) {
  int result = ::TIFFSetField(handle, TIFFTAG_COLORMAP, Red, Green, Blue);
  RaiseKeptStreamError(handle);
  if (result == 0) RaiseTiffError("TIFFSetColormap");
  return result;
}

// The forwarded calls: libtiff's result unchanged, after any stream failure has been raised.
template <typename R>
static R Forwarded(TIFF* handle, R result) {
  RaiseKeptStreamError(handle);
  return result;
}

int TIFFSetDirectory(TIFF* handle, tdir_t N) {
  return Forwarded(handle, ::TIFFSetDirectory(handle, N));
}

int TIFFReadDirectory(TIFF* handle) { return Forwarded(handle, ::TIFFReadDirectory(handle)); }

int TIFFIsTiled(TIFF* handle) { return ::TIFFIsTiled(handle); }

tmsize_t TIFFScanlineSize(TIFF* handle) { return ::TIFFScanlineSize(handle); }

tmsize_t TIFFStripSize(TIFF* handle) { return ::TIFFStripSize(handle); }

uint32_t TIFFComputeStrip(TIFF* handle, uint32_t Row, uint16_t Sample) {
  return ::TIFFComputeStrip(handle, Row, Sample);
}

tmsize_t TIFFReadEncodedStrip(TIFF* handle, uint32_t Strip, void* Buffer, tmsize_t Size) {
  return Forwarded(handle, ::TIFFReadEncodedStrip(handle, Strip, Buffer, Size));
}

int TIFFReadScanline(TIFF* handle, void* Buffer, uint32_t Row, uint16_t Sample) {
  return Forwarded(handle, ::TIFFReadScanline(handle, Buffer, Row, Sample));
}

int TIFFReadRGBAImage(TIFF* handle, uint32_t Width, uint32_t Height, uint32_t* Raster,
                      int StopOnError) {
  return Forwarded(handle, ::TIFFReadRGBAImage(handle, Width, Height, Raster, StopOnError));
}

int TIFFWriteScanline(TIFF* handle, void* Buffer, uint32_t Row, uint16_t Sample) {
  return Forwarded(handle, ::TIFFWriteScanline(handle, Buffer, Row, Sample));
}

int TIFFFlush(TIFF* handle) { return Forwarded(handle, ::TIFFFlush(handle)); }

}  // namespace ZiDIru
