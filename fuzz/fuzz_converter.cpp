// Fuzz target of the converter's other readers: arbitrary bytes through both TGA readers
// (targaLoad, into a format chosen by the input's length, and targaLoad16) and through
// bitmapLoadInto, into a small picture of its own. Every outcome must be a success or a
// failure result, never a crash, a leak or an access outside a buffer.
#include <cstdint>
#include <cstdio>

#include "qsh2tga.h"

using namespace qsh2tga;

namespace {

// A read-only file over the fuzzer's bytes, primed like the converter primes its input; none
// when it cannot be had or holds nothing.
KeloBufferedFile* OpenBytes(const uint8_t* data, size_t size) {
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return nullptr;
  auto* in = new KeloBufferedFile("fuzz.bin", stream);
  if (!in->Refill(true) || in->AtEnd()) {
    delete in;
    return nullptr;
  }
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = memBegin();
  (void)started;
  if (size == 0) return 0;
  const int format = static_cast<int>(size % 8);

  if (KeloBufferedFile* in = OpenBytes(data, size)) {
    Bitmap* b = nullptr;
    if (targaLoad(&b, in, format)) bitmapFree(b);
    fileClose(in);
  }
  if (KeloBufferedFile* in = OpenBytes(data, size)) {
    Bitmap* b = nullptr;
    if (targaLoad16(&b, in)) bitmapFree(b);
    fileClose(in);
  }
  if (KeloBufferedFile* in = OpenBytes(data, size)) {
    // The picture may be smaller or of another format than the file's header says: the reader
    // must keep to the picture it was given.
    Bitmap* into = nullptr;
    if (bitmapCreateCleared(&into, format, 37 + format, 21)) {
      if (format <= 2 && paletteCreate(&into->palette))
        for (int i = 0; i < 16; ++i) paletteSetEntry(into->palette, i, Color{0, 0, 0, 0});
      if (format > 2 || into->palette) (void)bitmapLoadInto(into, in);
      bitmapFree(into);
    }
    fileClose(in);
  }
  return 0;
}
