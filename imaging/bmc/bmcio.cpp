// bmcio.cpp: the codec library's default I/O operations, over a platform stream handle.
//
// The library raises nothing, so every exception of the stream ends here: a failed read or seek
// answers -1, and a write the stream could not take whole answers the short count, which the
// codecs report as "can't write file".
#include <new>

#include "Classes.h"
#include "bmc.h"

using platform::TStream;

namespace {

TStream* stream_of(BmcHandle handle) { return static_cast<TStream*>(handle); }

uint16_t file_mode(int flags) {
  if (flags & kBmcCreateFlags) return platform::fmCreate;
  switch (flags & 3) {
    case 1:
      return platform::fmOpenWrite;
    case 2:
      return platform::fmOpenReadWrite;
    default:
      return platform::fmOpenRead;
  }
}

}  // namespace

BmcHandle bmc_default_open(const char* file_name, int flags) {
  if (!file_name) return nullptr;
  try {
    TStream* stream = new platform::TFileStream(file_name, file_mode(flags));
    return stream;
  } catch (...) {
    return nullptr;
  }
}

BmcHandle bmc_default_create(const char* file_name, int flags) {
  return bmc_default_open(file_name, flags | kBmcCreateFlags);
}

int bmc_default_close(BmcHandle handle) {
  if (!handle) return -1;
  delete stream_of(handle);
  return 0;
}

int64_t bmc_default_seek(BmcHandle handle, int64_t offset, int origin) {
  if (!handle) return -1;
  platform::TSeekOrigin from = origin == 0   ? platform::TSeekOrigin::soBeginning
                               : origin == 2 ? platform::TSeekOrigin::soEnd
                                             : platform::TSeekOrigin::soCurrent;
  try {
    return stream_of(handle)->Seek(offset, from);
  } catch (...) {
    return -1;
  }
}

int64_t bmc_default_read(BmcHandle handle, void* buffer, int64_t count) {
  if (!handle || !buffer || count < 0) return -1;
  if (count == 0) return 0;
  try {
    return stream_of(handle)->Read(buffer, count);
  } catch (...) {
    return -1;
  }
}

int64_t bmc_default_write(BmcHandle handle, const void* buffer, int64_t count) {
  if (!handle || !buffer || count < 0) return -1;
  if (count == 0) return 0;
  try {
    return stream_of(handle)->Write(buffer, count);
  } catch (...) {
    // The stream could not take every byte (a full disk, memory running out): a short count.
    return 0;
  }
}
