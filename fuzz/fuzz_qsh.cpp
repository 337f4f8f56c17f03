// Fuzz target of the QSH reader: arbitrary bytes through bitmapLoad from a memory-backed file;
// what loads is written as run-length and as plain TGA to a memory stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qsh2tga.h"

using namespace qsh2tga;

namespace {

// Writing a picture costs time in proportion to its pixels; the writer's paths are all exercised
// by small pictures, so very large ones are only loaded.
constexpr uint64_t kMaxPixelsToWrite = uint64_t(1) << 22;

void writeTga(const Bitmap* b, bool compress, int depth) {
  char* memory = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&memory, &size);
  if (!stream) return;
  KeloFile* out = new KeloRawFile("fuzz.tga", stream);
  if (!out) {
    std::fclose(stream);
  } else if (!targaWrite(b, out, compress, false, depth)) {
    std::abort();  // a memory stream does not fail
  }
  std::free(memory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = memBegin();
  (void)started;
  if (size == 0) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  auto* in = new KeloBufferedFile("fuzz.qsh", stream);
  if (!in) {
    std::fclose(stream);
    return 0;
  }
  if (!in->Refill(true) || in->AtEnd()) {
    delete in;
    return 0;
  }
  Bitmap* b = nullptr;
  if (bitmapLoad(&b, in)) {
    if (uint64_t(b->width) * uint64_t(b->height) <= kMaxPixelsToWrite) {
      writeTga(b, true, size % 2 ? 24 : 16);
      writeTga(b, false, 32);
    }
    bitmapFree(b);
  }
  fileClose(in);
  return 0;
}
